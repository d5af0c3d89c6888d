#pragma once

#include <QMap>
#include <QString>

#include <cstdint>

namespace Tessary::PreferencesConstants {

// Hot-key modifier masks. Shortcuts keep these values whatever the platform;
// the hot-key layer translates them to the display server's modifiers.
namespace Modifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace Modifier

// Virtual key codes (the positional codes of an ANSI keyboard).
namespace KeyCode {
inline constexpr std::uint32_t escape = 53;
inline constexpr std::uint32_t space = 49;
} // namespace KeyCode

// Keys named by a word or a symbol rather than by their character.
const QMap<std::uint32_t, QString> &namedKeys();
// F1 … F12 by key code.
const QMap<std::uint32_t, QString> &functionKeys();
// The names of the named keys and function keys in Qt's portable key
// sequence text ("Space", "Return", "F5"), by key code.
const QMap<std::uint32_t, QString> &portableKeyNames();
// The character keys of an ANSI (US) keyboard: the character each types,
// upper-cased, by key code. The layout a stored shortcut falls back to when
// the keyboard in use cannot be asked.
const QMap<std::uint32_t, QString> &ansiCharacters();

} // namespace Tessary::PreferencesConstants
