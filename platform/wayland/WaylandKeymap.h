#pragma once

#include <QByteArray>
#include <QHash>
#include <QVector>

#include <memory>

struct xkb_context;
struct xkb_keymap;

// One compiled keyboard layout as a Wayland client sees it, and the keys and
// modifiers that type each of its characters. The keymap that the virtual
// keyboard uploads is always one of these, so the characters found here are
// exactly the ones the receiving program decodes.
class WaylandKeymap
{
public:
    // XKB keycodes are the kernel's (evdev) key numbers plus this; the virtual
    // keyboard and the portal both take the kernel's.
    static constexpr int kEvdevOffset = 8;

    // A key that types a character: an XKB keycode and KeyModifier bits.
    struct Key
    {
        int keycode = 0;
        int modifiers = 0;
        bool found() const { return keycode > 0; }
    };

    // The layout named by the rules (empty parts: the XKB_DEFAULT_*
    // environment, then the library's defaults). Null when it does not compile.
    static std::unique_ptr<WaylandKeymap> fromNames(const QByteArray& layout = {}, const QByteArray& variant = {});
    // A keymap as a compositor sends it. Null when it does not compile.
    static std::unique_ptr<WaylandKeymap> fromText(const QByteArray& text);
    ~WaylandKeymap();
    WaylandKeymap(const WaylandKeymap&) = delete;
    WaylandKeymap& operator=(const WaylandKeymap&) = delete;

    xkb_keymap* keymap() const { return m_keymap; }
    // The text to upload. It carries a mark that tells it apart from the
    // keymaps of the user's own keyboards when the compositor echoes it.
    const QByteArray& text() const { return m_text; }
    static bool isOwnText(const QByteArray& text);
    int layoutCount() const;

    // The key with the fewest modifiers that types `ch` in `layout`, or none.
    Key keyForChar(char32_t ch, int layout);
    // The first keycode with `keysym` on its first level, then its second.
    int keycodeForKeysym(unsigned keysym) const;
    // Keycodes that have a name but no symbols: free to carry characters.
    const QVector<int>& spareKeycodes() const { return m_spare; }
    // This keymap with each spare keycode of `bindings` typing its character
    // alone, whatever modifiers are held. Null when it does not compile.
    std::unique_ptr<WaylandKeymap> withBindings(const QHash<int, char32_t>& bindings) const;

private:
    WaylandKeymap(xkb_context* context, xkb_keymap* keymap);
    static std::unique_ptr<WaylandKeymap> compiled(xkb_context* context, xkb_keymap* keymap);
    void buildCharTable(int layout);

    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    QByteArray m_text;
    QVector<int> m_spare;
    unsigned m_shiftMask = 0;
    unsigned m_altGrMask = 0;
    int m_tableLayout = -1;
    QHash<char32_t, Key> m_chars;
};
