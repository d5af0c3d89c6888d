#pragma once

#include "preferences/Shortcut.h"
#include "support/UserDefaults.h"

namespace Tessary {

// The dictation shortcut in the user defaults: bytes holding its UTF-8 JSON
// object under "dictationShortcut".
struct ShortcutStore {
    UserDefaults defaults;
    QString key;

    explicit ShortcutStore(UserDefaults defaults);

    // The stored shortcut, or Alt+Space when nothing usable is stored. A fallback
    // never rewrites what is stored.
    Shortcut load() const;
    // Replaces the stored shortcut; usability is the caller's business.
    void save(const Shortcut &shortcut) const;
};

} // namespace Tessary
