#pragma once

class QProcess;

namespace Tessary::ToolProcesses {

// The analysis tool's runs while they last, so that they end with the
// application instead of running on under init: each run is a process group
// of its own, asked by the kernel to die with the application should it end
// without quitting (a crash, SIGKILL). Main thread only.

// In the child, between fork and exec: a process group of its own, SIGKILL
// when the application dies, and the tool made the subreaper of what it
// starts (orphans are handed to it, not to init). Async-signal-safe.
void enterOwnGroup();

// Keeps a started tool's process in the list for as long as it lives.
class Registration {
public:
    explicit Registration(QProcess *process);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    QProcess *process;
};

// Kills a started run with its whole process tree at once: its group, and
// its descendants that left the group (setsid), found through /proc.
void end(QProcess *process);

// end() for every listed run. For the application's way out.
void endAll();

} // namespace Tessary::ToolProcesses
