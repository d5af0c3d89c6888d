/*
 * Supplies the identity's colours, button styling and bundled fonts to C++ and QML. The button
 * functions callable from QML build a `ZarvikButtonStyle` from their switches and delegate to it,
 * so both sides share one set of rules. Font registration goes through the families in order and
 * tries the folders for each until one yields a loadable file.
 */
#include "Zarvik.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace Tessary {

namespace {

QColor srgb(int red, int green, int blue)
{
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0));
}

QColor white(qreal opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

Zarvik::Zarvik(QObject *parent) : QObject(parent) {}

QColor Zarvik::bleu()
{
    static const QColor colour = srgb(9, 59, 114);
    return colour;
}

QColor Zarvik::encre()
{
    static const QColor colour = srgb(10, 26, 47);
    return colour;
}

QColor Zarvik::grisClair()
{
    static const QColor colour = srgb(238, 238, 242);
    return colour;
}

QColor Zarvik::bleuTresClair()
{
    static const QColor colour = srgb(238, 243, 250);
    return colour;
}

QStringList Zarvik::fontFolders()
{
    // The build tree's fonts, else the installed ones found from the
    // executable's own place (an installation may live under any prefix).
    return {QStringLiteral(TESSARY_FONTS_DIR_BUILD),
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TESSARY_FONTS_FROM_BINARY))};
}

QStringList Zarvik::registerFonts()
{
    return registerFonts(fontFolders());
}

QStringList Zarvik::registerFonts(const QStringList &folders)
{
    QStringList registered;
    for (const QString &family : {displayFamily(), textFamily()}) {
        for (const QString &folder : folders) {
            const QDir dir(folder);
            // The hyphen keeps longer family names out: `Inter-*.ttf` matches Inter-Bold.ttf but
            // not InterDisplay-Bold.ttf. A folder that does not exist gives an empty list.
            const QStringList files = dir.entryList({family + QStringLiteral("-*.ttf"), family + QStringLiteral("-*.otf")},
                                                    QDir::Files, QDir::Name);
            bool any = false;
            // The call stands left of `||` so that every weight is loaded; with `any` first,
            // loading would stop after one success. A failed load returns -1.
            for (const QString &file : files)
                any = QFontDatabase::addApplicationFont(dir.filePath(file)) >= 0 || any;
            if (any) {
                registered << family;
                // Later folders are skipped once a file has loaded, so a family never mixes two
                // folders.
                break;
            }
        }
    }
    return registered;
}

QColor ZarvikButtonStyle::fill() const
{
    if (darkBackground)
        return prominent ? Zarvik::bleuTresClair() : white(0.14);
    if (prominent)
        return Zarvik::bleu();
    QColor colour = Zarvik::bleu();
    colour.setAlphaF(0.08f);
    return colour;
}

QColor ZarvikButtonStyle::label() const
{
    // Equal switches mean a pale or faintly tinted fill, which takes blue text; prominent on light
    // and plain on dark take white.
    return darkBackground == prominent ? Zarvik::bleu() : QColor(Qt::white);
}

qreal ZarvikButtonStyle::opacity(bool enabled, bool pressed)
{
    // Disabled wins over pressed.
    if (!enabled)
        return 0.45;
    return pressed ? 0.85 : 1.0;
}

QColor Zarvik::buttonFill(bool prominent, bool darkBackground)
{
    return ZarvikButtonStyle{prominent, darkBackground}.fill();
}

QColor Zarvik::buttonLabel(bool prominent, bool darkBackground)
{
    return ZarvikButtonStyle{prominent, darkBackground}.label();
}

qreal Zarvik::buttonOpacity(bool enabled, bool pressed)
{
    return ZarvikButtonStyle::opacity(enabled, pressed);
}

} // namespace Tessary
