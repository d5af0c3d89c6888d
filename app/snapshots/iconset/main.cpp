// tessary-iconset FOLDER: draws the application icon and writes the desktop
// theme's copies FOLDER/tessary-<n>.png (n = 48, 64, 128, 256, 512).
// scripts/icons runs it when the identity changes; the copies are kept in
// app/resources/icons/.
#include "IconSnapshot.h"
#include "RenderHarness.h"
#include "Zarvik.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("Utilisation : tessary-iconset DOSSIER\n", stderr);
        return 2;
    }
    Tessary::Zarvik::registerFonts();
    const QImage icon = Tessary::IconSnapshot::image();
    if (icon.isNull()) {
        std::fputs("tessary-iconset : l’icône n’a pas pu être dessinée.\n", stderr);
        return 1;
    }
    const QDir folder(arguments.at(1));
    QDir().mkpath(folder.path());
    for (const int side : Tessary::IconSnapshot::themeSizes) {
        const QString path = folder.filePath(QStringLiteral("tessary-%1.png").arg(side));
        if (!Tessary::RenderHarness::writePng(Tessary::IconSnapshot::scaled(icon, side), path)) {
            std::fprintf(stderr, "tessary-iconset : impossible d’écrire %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
