#pragma once

// The keysyms that stand for a character. X11 gave many characters beyond
// Latin-1 a keysym of its own long before Unicode keysyms existed, and
// keyboard layouts still use those; every client also understands the
// Unicode keysym 0x01000000 + code point.

// The legacy keysym of `ch`, or 0 when it has none. Known for Latin-1 and
// the characters of payment data beyond it: Latin Extended-A and the euro
// sign. Others are typed by their Unicode keysym, which clients treat alike.
unsigned long legacyKeysym(char32_t ch);

// The Unicode keysym of a printable character `ch`, or 0 for a control
// character or a value that is no character.
unsigned long unicodeKeysym(char32_t ch);

// The keysym of a virtual key, 0 for keys it has none. XKB keysyms have the
// same values, so the Wayland keyboards use it too.
unsigned long keysymForVirtualKey(int key);
