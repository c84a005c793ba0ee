/*
 * Stands in for a real keyboard: it answers layout queries from a table and writes down every call
 * instead of pressing keys or waiting. The constructor fills the table with letters, digits and
 * the punctuation below, and setCharKey() changes single entries afterwards. The overrides append
 * to one shared list, so the order of queries, key events and pauses can be checked; injected()
 * reduces it to the latter two.
 */
#include "support/RecordingKeyboardBackend.h"

namespace {

constexpr quintptr kUsLayout = 0x0409;
// Scan codes only need to be recognisable in the record.
constexpr int kScanCodeOffset = 0x1000;

// Virtual keys of the US layout's punctuation keys.
constexpr int kVkSpace = 0x20;
constexpr int kVkOem1 = 0xBA; // ;:
constexpr int kVkOemPlus = 0xBB;
constexpr int kVkOemComma = 0xBC;
constexpr int kVkOemMinus = 0xBD;
constexpr int kVkOemPeriod = 0xBE;
constexpr int kVkOem2 = 0xBF; // /?
constexpr int kVkOem7 = 0xDE; // '"

struct Punctuation
{
    char ch;
    int key;
    int modifiers;
};

// One key can serve two characters, told apart by Shift alone, as with '=' and '+'. The digit keys
// have the character codes of their digits, hence '1' for '!'.
constexpr Punctuation kPunctuation[] = {
    {' ', kVkSpace, 0},
    {'.', kVkOemPeriod, 0},
    {',', kVkOemComma, 0},
    {'-', kVkOemMinus, 0},
    {'=', kVkOemPlus, 0},
    {'+', kVkOemPlus, KeyModifier::Shift},
    {'>', kVkOemPeriod, KeyModifier::Shift},
    {'<', kVkOemComma, KeyModifier::Shift},
    {';', kVkOem1, 0},
    {':', kVkOem1, KeyModifier::Shift},
    {'/', kVkOem2, 0},
    {'?', kVkOem2, KeyModifier::Shift},
    {'\'', kVkOem7, 0},
    {'"', kVkOem7, KeyModifier::Shift},
    {'!', '1', KeyModifier::Shift},
    {'@', '2', KeyModifier::Shift},
    {'\t', VirtualKey::Tab, 0},
    {'\r', VirtualKey::Return, 0},
};

} // namespace

RecordingKeyboardBackend::RecordingKeyboardBackend()
{
    for (char c = 'a'; c <= 'z'; ++c) {
        // A letter's key code is its upper-case character code, so 'c' and 'C' both map to 67 and
        // differ only in Shift.
        const int key = c - 'a' + 'A';
        m_layout.insert(uint(c), CharKey{key, 0});
        m_layout.insert(uint(key), CharKey{key, KeyModifier::Shift});
    }
    for (char c = '0'; c <= '9'; ++c)
        m_layout.insert(uint(c), CharKey{c, 0});
    for (const Punctuation& p : kPunctuation)
        m_layout.insert(uint(uchar(p.ch)), CharKey{p.key, p.modifiers});
}

quintptr RecordingKeyboardBackend::currentLayout()
{
    m_calls << QStringLiteral("layout");
    return kUsLayout;
}

KeyboardBackend::CharKey RecordingKeyboardBackend::keyForChar(char32_t ch, quintptr)
{
    m_calls << QStringLiteral("char %1").arg(uint(ch));
    // A character missing from the table yields a default-constructed CharKey.
    return m_layout.value(uint(ch));
}

int RecordingKeyboardBackend::scanCode(int key)
{
    m_calls << QStringLiteral("scan %1").arg(key);
    // Key 65 gives 4161, which cannot be mistaken for the key code itself.
    return key + kScanCodeOffset;
}

void RecordingKeyboardBackend::sendKey(int key, int, bool down)
{
    // The second argument is not recorded, so a test sees only direction and key, as in "down 65".
    m_calls << QStringLiteral("%1 %2").arg(down ? "down" : "up").arg(key);
}

void RecordingKeyboardBackend::pause(int ms)
{
    m_calls << QStringLiteral("pause %1").arg(ms);
}

void RecordingKeyboardBackend::setCharKey(char32_t ch, int key, int modifiers)
{
    // A negative key takes the character out of the layout, to test text it cannot type.
    if (key < 0)
        m_layout.remove(uint(ch));
    else
        m_layout.insert(uint(ch), CharKey{key, modifiers});
}

QStringList RecordingKeyboardBackend::injected() const
{
    QStringList result;
    for (const QString& call : m_calls) {
        // Matches by prefix, which leaves out the "layout", "char" and "scan" queries.
        if (call.startsWith(QLatin1String("down")) || call.startsWith(QLatin1String("up")) ||
            call.startsWith(QLatin1String("pause")))
            result << call;
    }
    return result;
}
