#pragma once

#include "preferences/Shortcut.h"
#include "support/SettingsFile.h"

#include <functional>

namespace Tessary {

// The dictation shortcut in the user defaults, under "dictationShortcut": the
// portable text of the combination ("Ctrl+Alt+Space"). The older form, bytes
// of a JSON object with key code, modifiers and label, is still read; the
// next save replaces it with the text.
struct ShortcutStore {
    // What the keyboard of this computer says about a stored shortcut; each
    // left empty asks nothing (any known key exists, characters sit where an
    // ANSI keyboard has them).
    struct Keyboard {
        std::function<bool(quint32 keyCode)> hasKey;
        Shortcut::CharacterKey characterKey;
    };

    SettingsFile defaults;
    QString key;

    explicit ShortcutStore(SettingsFile defaults);

    // The stored shortcut, or Ctrl+Alt+Space when nothing usable is stored
    // (nor one whose key the keyboard does not have). A fallback never
    // rewrites what is stored.
    Shortcut load(const Keyboard &keyboard = {}) const;
    // Replaces the stored shortcut; usability is the caller's business.
    void save(const Shortcut &shortcut) const;
};

} // namespace Tessary
