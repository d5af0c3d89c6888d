#pragma once

#include <QString>

namespace Tessary::SidecarConstants {

// The engine's log: "moteur.log" in the per-user state folder
// ($XDG_STATE_HOME/tessary, by default ~/.local/state/tessary). Computed once.
const QString &logFile();

// The engine configuration looked for among the installed resources when the
// build information names none.
inline constexpr const char *defaultScriptName = "engine.json";

} // namespace Tessary::SidecarConstants
