/*
 * Turns an XKB keymap into answers about which key and modifiers type a character, and makes
 * copies of it that type extra characters. Both factories compile through a libxkbcommon context
 * and end in one helper that either builds the object or frees the context. The constructor then
 * derives the marked text, the spare keycodes and the Shift and AltGr masks, on which the later
 * lookups rest. The character table is built on the first lookup and rebuilt when another layout
 * is asked for. Adding characters edits the stored text and compiles it anew, so the existing
 * keymap stays as it was.
 */
#include "platform/wayland/WaylandKeymap.h"

#include "platform/KeyboardBackend.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace {

// Replaces the name of the keycodes section; compositors keep section names
// when they pass a keymap on.
constexpr const char* kOwnSectionName = "zettik-virtual-keyboard";
constexpr const char* kKeycodesSection = "xkb_keycodes \"";
constexpr const char* kSymbolsSection = "xkb_symbols";

QByteArray keymapText(xkb_keymap* keymap)
{
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    QByteArray copy(text);
    // The library returns a malloc'ed string that the caller owns, so it is freed here, after the
    // copy is made.
    std::free(text);
    return copy;
}

// Swaps only what stands between the quotes of the section name. A text whose keycodes section has
// no quoted name comes back unchanged, and isOwnText() then does not recognize it.
QByteArray markedAsOwn(QByteArray text)
{
    const int start = text.indexOf(kKeycodesSection);
    if (start < 0)
        return text;
    const int nameStart = start + int(qstrlen(kKeycodesSection));
    const int nameEnd = text.indexOf('"', nameStart);
    if (nameEnd < 0)
        return text;
    return text.replace(nameStart, nameEnd - nameStart, kOwnSectionName);
}

// The modifiers a key sets while held, as the keymap's own actions say.
unsigned heldMask(xkb_keymap* keymap, int keycode)
{
    if (keycode <= 0)
        return 0;
    xkb_state* state = xkb_state_new(keymap);
    if (!state)
        return 0;
    // The state is new, so the mask read next comes from this one key alone.
    xkb_state_update_key(state, xkb_keycode_t(keycode), XKB_KEY_DOWN);
    const unsigned mask = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
    xkb_state_unref(state);
    return mask;
}

} // namespace

std::unique_ptr<WaylandKeymap> WaylandKeymap::fromNames(const QByteArray& layout, const QByteArray& variant)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_rule_names names{};
    names.layout = layout.isEmpty() ? nullptr : layout.constData();
    names.variant = variant.isEmpty() ? nullptr : variant.constData();
    return compiled(context, xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::unique_ptr<WaylandKeymap> WaylandKeymap::fromText(const QByteArray& text)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    return compiled(context, xkb_keymap_new_from_buffer(context, text.constData(), size_t(text.size()),
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// Takes over one reference of `context` and of `keymap`.
std::unique_ptr<WaylandKeymap> WaylandKeymap::compiled(xkb_context* context, xkb_keymap* keymap)
{
    // No object exists yet to own the context, so it has to be released here.
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<WaylandKeymap>(new WaylandKeymap(context, keymap));
}

WaylandKeymap::WaylandKeymap(xkb_context* context, xkb_keymap* keymap)
    : m_context(context), m_keymap(keymap), m_text(markedAsOwn(keymapText(keymap)))
{
    // Spare keys need a name because withBindings() addresses them by name in the symbols section.
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap); keycode <= xkb_keymap_max_keycode(keymap); ++keycode) {
        if (xkb_keymap_key_get_name(keymap, keycode) && xkb_keymap_num_layouts_for_key(keymap, keycode) == 0)
            m_spare << int(keycode);
    }
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    // The index is a bit position: index 0 gives mask 1. The invalid index must not reach the
    // shift, as it exceeds the width of the type.
    m_shiftMask = shift == XKB_MOD_INVALID ? 0 : 1u << shift;
    // The modifier behind AltGr differs between keymaps, so it is found by pressing the key.
    // Without such a key the keycode is 0, the mask is 0, and the AltGr combinations are left out.
    m_altGrMask = heldMask(keymap, keycodeForKeysym(XKB_KEY_ISO_Level3_Shift));
}

WaylandKeymap::~WaylandKeymap()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool WaylandKeymap::isOwnText(const QByteArray& text)
{
    // The closing quote is part of the search, so a longer name that merely begins with the mark
    // does not match.
    return text.contains(QByteArray(kKeycodesSection) + kOwnSectionName + '"');
}

int WaylandKeymap::layoutCount() const
{
    return int(xkb_keymap_num_layouts(m_keymap));
}

// What a receiving program decodes for each key under each modifier
// combination a character may need, the fewest modifiers first: the same
// computation it makes itself, so a character found here arrives as itself.
void WaylandKeymap::buildCharTable(int layout)
{
    m_chars.clear();
    m_tableLayout = layout;
    struct Combination
    {
        unsigned mask;
        int modifiers;
    };
    QVector<Combination> combinations = {{0, 0}};
    if (m_shiftMask)
        combinations << Combination{m_shiftMask, KeyModifier::Shift};
    if (m_altGrMask) {
        combinations << Combination{m_altGrMask, KeyModifier::AltGr};
        if (m_shiftMask)
            combinations << Combination{m_shiftMask | m_altGrMask, KeyModifier::Shift | KeyModifier::AltGr};
    }
    // A modifier key types nothing, and pressing it would change the
    // modifiers the combination stands for.
    const xkb_keycode_t first = xkb_keymap_min_keycode(m_keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    // Indexed directly by keycode, hence one element more than the highest keycode.
    QVector<bool> modifierKey(int(last) + 1, false);
    for (xkb_keycode_t keycode = first; keycode <= last; ++keycode)
        modifierKey[int(keycode)] = heldMask(m_keymap, int(keycode)) != 0;
    xkb_state* state = xkb_state_new(m_keymap);
    if (!state)
        return;
    for (const Combination& combination : combinations) {
        // Each call replaces the whole modifier state, so one state serves all combinations. The
        // layout goes in as the locked one, and no modifier is locked, so Caps Lock plays no part.
        xkb_state_update_mask(state, combination.mask, 0, 0, 0, 0, xkb_layout_index_t(layout));
        for (xkb_keycode_t keycode = first; keycode <= last; ++keycode) {
            if (modifierKey.at(int(keycode)))
                continue;
            const char32_t ch = xkb_state_key_get_utf32(state, keycode);
            // The first find stays: fewest modifiers, then lowest keycode. Space, typed both plain
            // and with Shift, keeps its plain entry. Keys that yield no single character, such as
            // dead keys, give 0.
            if (ch != 0 && !m_chars.contains(ch))
                m_chars.insert(ch, Key{int(keycode), combination.modifiers});
        }
    }
    xkb_state_unref(state);
}

WaylandKeymap::Key WaylandKeymap::keyForChar(char32_t ch, int layout)
{
    // The table's layout starts at -1, so the first lookup in layout 0 builds it.
    if (layout != m_tableLayout)
        buildCharTable(layout);
    // Line feed and carriage return are both the Return key.
    return m_chars.value(ch == '\n' ? U'\r' : ch);
}

int WaylandKeymap::keycodeForKeysym(unsigned keysym) const
{
    // Level is the outer loop, so a first-level match on a high keycode beats a second-level match
    // on a low one.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= xkb_keymap_max_keycode(m_keymap);
             ++keycode) {
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(m_keymap, keycode);
            for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, level, &syms);
                if (count == 1 && syms[0] == keysym)
                    return int(keycode);
            }
        }
    }
    return 0;
}

std::unique_ptr<WaylandKeymap> WaylandKeymap::withBindings(const QHash<int, char32_t>& bindings) const
{
    QByteArray text = m_text;
    // The new key lines go right below the section's opening line. The text already carries the
    // mark, so the derived keymap is recognized as own too.
    const int section = text.indexOf(kSymbolsSection);
    const int body = section < 0 ? -1 : text.indexOf('\n', section);
    if (body < 0)
        return nullptr;
    QByteArray keys;
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
        const char* name = xkb_keymap_key_get_name(m_keymap, xkb_keycode_t(it.key()));
        // Characters without a named symbol still work: U+1F600 becomes keysym 0x101F600, written
        // as U1F600. A character with no keysym is skipped and the other bindings are still made.
        const xkb_keysym_t keysym = xkb_utf32_to_keysym(uint32_t(it.value()));
        char symName[64] = {};
        if (!name || keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, symName, sizeof symName) <= 0)
            continue;
        // One level only: no held modifier can turn it into another character.
        keys += "\tkey <" + QByteArray(name) + "> { [ " + QByteArray(symName) + " ] };\n";
    }
    text.insert(body + 1, keys);
    // compiled() takes over one reference, while this object keeps its own. Without the extra one
    // the context would be released once too often.
    xkb_context_ref(m_context);
    return compiled(m_context, xkb_keymap_new_from_buffer(m_context, text.constData(), size_t(text.size()),
                                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}
