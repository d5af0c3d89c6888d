#pragma once

#include "platform/HotKey.h"
#include "preferences/Shortcut.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessary {

// The application's two global hot keys: the dictation shortcut, whose press
// and release drive a dictation (`dictation`'s edges), and Escape, which
// cancels it and is taken from other applications only while a dictation is
// under way (also with the dictation keys still held). Main thread only.
class HotKeyBindings {
public:
    HotKeyBindings(HotKey::Edges dictation, std::function<void()> cancel);

    // The preferences controller's `register` operation: drops the current
    // dictation hot key first (so re-registering the same shortcut starts from
    // a clean slate), then, given a shortcut, grabs it. True when it is held,
    // or when none was asked for.
    bool registerDictation(const std::optional<Shortcut> &shortcut);

    // Called on every phase change with active = (the phase is not idle).
    // Escape is grabbed on the first active call (a refusal is silent and
    // retried on the next one) and released on the first inactive call.
    void setEscapeActive(bool active);

    const HotKey *dictationHotKey() const { return m_dictation.get(); }
    const HotKey *escapeHotKey() const { return m_escape.get(); }

private:
    HotKey::Edges m_edges;
    std::function<void()> m_cancel;
    std::unique_ptr<HotKey> m_dictation;
    std::unique_ptr<HotKey> m_escape;
};

} // namespace Tessary
