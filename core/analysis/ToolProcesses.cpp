#include "analysis/ToolProcesses.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMultiHash>
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace Tessary::ToolProcesses {

namespace {

QList<QProcess *> &running()
{
    static QList<QProcess *> processes;
    return processes;
}

// Every live process below `root`, from the parents /proc names.
QList<pid_t> descendantsOf(pid_t root)
{
    QMultiHash<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name ends at the last ')'.
        const QByteArray line = stat.readAll();
        // The name may itself hold spaces or ')'. For "42 (a) b) S 7" the cut after the last ')'
        // leaves "S 7": the state, then the parent 7.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2 || fields.at(0) == "Z")
            continue;
        children.insert(pid_t(fields.at(1).toInt()), pid);
    }
    QList<pid_t> found, parents{root};
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeLast();
        for (const pid_t child : children.values(parent)) {
            found.append(child);
            parents.append(child);
        }
    }
    return found;
}

} // namespace

void enterOwnGroup()
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Kept through exec: a descendant whose parent exits (a daemon's double
    // fork) is handed to the tool instead of init, so it stays in the tree
    // that end() walks.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Only the pointer is kept, so a Registration must be destroyed before its QProcess.
Registration::Registration(QProcess *process) : process(process) { running().append(process); }

Registration::~Registration() { running().removeOne(process); }

void end(QProcess *process)
{
    const pid_t pid = pid_t(process->processId());
    if (pid <= 0)
        return;
    // Listed before the kill: a child that left the group is found while
    // its parent still holds it.
    const QList<pid_t> below = descendantsOf(pid);
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    for (const pid_t child : below)
        ::kill(child, SIGKILL);
}

void endAll()
{
    for (QProcess *process : std::as_const(running()))
        end(process);
}

} // namespace Tessary::ToolProcesses
