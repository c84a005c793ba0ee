#include "platform/x11/X11Keysyms.h"

#include "platform/KeyboardBackend.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7f;
constexpr char32_t kFirstAfterC1 = 0xa0;
constexpr char32_t kLastLatin1 = 0xff;
constexpr char32_t kFirstSurrogate = 0xd800;
constexpr char32_t kLastSurrogate = 0xdfff;
constexpr char32_t kLastCodePoint = 0x10ffff;
constexpr unsigned long kUnicodeKeysymBase = 0x01000000;

struct LegacyKeysym
{
    char32_t codePoint;
    unsigned long keysym;
};

// From the X protocol's keysym table (keysymdef.h), sorted by code point.
constexpr LegacyKeysym kLegacyKeysyms[] = {
    {0x0100, 0x03c0}, // Amacron
    {0x0101, 0x03e0}, // amacron
    {0x0102, 0x01c3}, // Abreve
    {0x0103, 0x01e3}, // abreve
    {0x0104, 0x01a1}, // Aogonek
    {0x0105, 0x01b1}, // aogonek
    {0x0106, 0x01c6}, // Cacute
    {0x0107, 0x01e6}, // cacute
    {0x0108, 0x02c6}, // Ccircumflex
    {0x0109, 0x02e6}, // ccircumflex
    {0x010a, 0x02c5}, // Cabovedot
    {0x010b, 0x02e5}, // cabovedot
    {0x010c, 0x01c8}, // Ccaron
    {0x010d, 0x01e8}, // ccaron
    {0x010e, 0x01cf}, // Dcaron
    {0x010f, 0x01ef}, // dcaron
    {0x0110, 0x01d0}, // Dstroke
    {0x0111, 0x01f0}, // dstroke
    {0x0112, 0x03aa}, // Emacron
    {0x0113, 0x03ba}, // emacron
    {0x0116, 0x03cc}, // Eabovedot
    {0x0117, 0x03ec}, // eabovedot
    {0x0118, 0x01ca}, // Eogonek
    {0x0119, 0x01ea}, // eogonek
    {0x011a, 0x01cc}, // Ecaron
    {0x011b, 0x01ec}, // ecaron
    {0x011c, 0x02d8}, // Gcircumflex
    {0x011d, 0x02f8}, // gcircumflex
    {0x011e, 0x02ab}, // Gbreve
    {0x011f, 0x02bb}, // gbreve
    {0x0120, 0x02d5}, // Gabovedot
    {0x0121, 0x02f5}, // gabovedot
    {0x0122, 0x03ab}, // Gcedilla
    {0x0123, 0x03bb}, // gcedilla
    {0x0124, 0x02a6}, // Hcircumflex
    {0x0125, 0x02b6}, // hcircumflex
    {0x0126, 0x02a1}, // Hstroke
    {0x0127, 0x02b1}, // hstroke
    {0x0128, 0x03a5}, // Itilde
    {0x0129, 0x03b5}, // itilde
    {0x012a, 0x03cf}, // Imacron
    {0x012b, 0x03ef}, // imacron
    {0x012e, 0x03c7}, // Iogonek
    {0x012f, 0x03e7}, // iogonek
    {0x0130, 0x02a9}, // Iabovedot
    {0x0131, 0x02b9}, // idotless
    {0x0134, 0x02ac}, // Jcircumflex
    {0x0135, 0x02bc}, // jcircumflex
    {0x0136, 0x03d3}, // Kcedilla
    {0x0137, 0x03f3}, // kcedilla
    {0x0138, 0x03a2}, // kra
    {0x0139, 0x01c5}, // Lacute
    {0x013a, 0x01e5}, // lacute
    {0x013b, 0x03a6}, // Lcedilla
    {0x013c, 0x03b6}, // lcedilla
    {0x013d, 0x01a5}, // Lcaron
    {0x013e, 0x01b5}, // lcaron
    {0x0141, 0x01a3}, // Lstroke
    {0x0142, 0x01b3}, // lstroke
    {0x0143, 0x01d1}, // Nacute
    {0x0144, 0x01f1}, // nacute
    {0x0145, 0x03d1}, // Ncedilla
    {0x0146, 0x03f1}, // ncedilla
    {0x0147, 0x01d2}, // Ncaron
    {0x0148, 0x01f2}, // ncaron
    {0x014a, 0x03bd}, // ENG
    {0x014b, 0x03bf}, // eng
    {0x014c, 0x03d2}, // Omacron
    {0x014d, 0x03f2}, // omacron
    {0x0150, 0x01d5}, // Odoubleacute
    {0x0151, 0x01f5}, // odoubleacute
    {0x0152, 0x13bc}, // OE
    {0x0153, 0x13bd}, // oe
    {0x0154, 0x01c0}, // Racute
    {0x0155, 0x01e0}, // racute
    {0x0156, 0x03a3}, // Rcedilla
    {0x0157, 0x03b3}, // rcedilla
    {0x0158, 0x01d8}, // Rcaron
    {0x0159, 0x01f8}, // rcaron
    {0x015a, 0x01a6}, // Sacute
    {0x015b, 0x01b6}, // sacute
    {0x015c, 0x02de}, // Scircumflex
    {0x015d, 0x02fe}, // scircumflex
    {0x015e, 0x01aa}, // Scedilla
    {0x015f, 0x01ba}, // scedilla
    {0x0160, 0x01a9}, // Scaron
    {0x0161, 0x01b9}, // scaron
    {0x0162, 0x01de}, // Tcedilla
    {0x0163, 0x01fe}, // tcedilla
    {0x0164, 0x01ab}, // Tcaron
    {0x0165, 0x01bb}, // tcaron
    {0x0166, 0x03ac}, // Tslash
    {0x0167, 0x03bc}, // tslash
    {0x0168, 0x03dd}, // Utilde
    {0x0169, 0x03fd}, // utilde
    {0x016a, 0x03de}, // Umacron
    {0x016b, 0x03fe}, // umacron
    {0x016c, 0x02dd}, // Ubreve
    {0x016d, 0x02fd}, // ubreve
    {0x016e, 0x01d9}, // Uring
    {0x016f, 0x01f9}, // uring
    {0x0170, 0x01db}, // Udoubleacute
    {0x0171, 0x01fb}, // udoubleacute
    {0x0172, 0x03d9}, // Uogonek
    {0x0173, 0x03f9}, // uogonek
    {0x0178, 0x13be}, // Ydiaeresis
    {0x0179, 0x01ac}, // Zacute
    {0x017a, 0x01bc}, // zacute
    {0x017b, 0x01af}, // Zabovedot
    {0x017c, 0x01bf}, // zabovedot
    {0x017d, 0x01ae}, // Zcaron
    {0x017e, 0x01be}, // zcaron
    {0x20ac, 0x20ac}, // EuroSign
};

bool isPrintable(char32_t ch)
{
    if (ch < kFirstPrintable || (ch >= kDelete && ch < kFirstAfterC1))
        return false;
    return ch <= kLastCodePoint && (ch < kFirstSurrogate || ch > kLastSurrogate);
}

} // namespace

unsigned long legacyKeysym(char32_t ch)
{
    // Latin-1 keysyms carry the character's own code.
    if (ch <= kLastLatin1)
        return isPrintable(ch) ? ch : 0;
    const auto it = std::lower_bound(std::begin(kLegacyKeysyms), std::end(kLegacyKeysyms), ch,
                                     [](const LegacyKeysym& entry, char32_t c) { return entry.codePoint < c; });
    return it != std::end(kLegacyKeysyms) && it->codePoint == ch ? it->keysym : 0;
}

unsigned long unicodeKeysym(char32_t ch)
{
    return isPrintable(ch) ? kUnicodeKeysymBase + ch : 0;
}

unsigned long keysymForVirtualKey(int key)
{
    if (key >= VirtualKey::F1 && key < VirtualKey::F1 + 12)
        return XK_F1 + (key - VirtualKey::F1);
    if (key >= VirtualKey::Numpad0 && key < VirtualKey::Numpad0 + 10)
        return XK_KP_0 + (key - VirtualKey::Numpad0);
    switch (key) {
    case VirtualKey::Backspace:
        return XK_BackSpace;
    case VirtualKey::Tab:
        return XK_Tab;
    case VirtualKey::Return:
        return XK_Return;
    case VirtualKey::Shift:
        return XK_Shift_L;
    case VirtualKey::Control:
    case VirtualKey::ControlLeft:
        return XK_Control_L;
    case VirtualKey::ControlRight:
        return XK_Control_R;
    case VirtualKey::Alt:
        return XK_Alt_L;
    case VirtualKey::AltGr:
        return XK_ISO_Level3_Shift;
    case VirtualKey::Escape:
        return XK_Escape;
    case VirtualKey::PageUp:
        return XK_Prior;
    case VirtualKey::PageDown:
        return XK_Next;
    case VirtualKey::End:
        return XK_End;
    case VirtualKey::Home:
        return XK_Home;
    case VirtualKey::Left:
        return XK_Left;
    case VirtualKey::Up:
        return XK_Up;
    case VirtualKey::Right:
        return XK_Right;
    case VirtualKey::Down:
        return XK_Down;
    case VirtualKey::Insert:
        return XK_Insert;
    case VirtualKey::Delete:
        return XK_Delete;
    default:
        return 0;
    }
}
