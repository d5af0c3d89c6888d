// tessary-desktop-entry EXECUTABLE SCHEME: prints the desktop entry of an
// installation whose application is EXECUTABLE and whose sign-in callback
// comes on SCHEME. Run at install time (app/CMakeLists.txt), so the entry
// installed and the one a build tree registers have one writer.
#include "shell/DesktopEntry.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: tessary-desktop-entry EXECUTABLE SCHEME\n", stderr);
        return 2;
    }
    const QByteArray entry = Tessary::DesktopEntry::contents(arguments.at(1), arguments.at(2)).toUtf8();
    return std::fwrite(entry.constData(), 1, size_t(entry.size()), stdout) == size_t(entry.size()) ? 0 : 1;
}
