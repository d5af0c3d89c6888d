#pragma once

namespace Tessary::Launcher {

// The whole `tessary` process: reads the command line, then forwards to a
// running instance, runs a headless mode, or runs the tray application.
int run(int argc, char **argv);

} // namespace Tessary::Launcher
