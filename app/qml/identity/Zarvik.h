#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// The words the identity gives the accessibility tree.
struct ZarvikCopy {
    Q_GADGET
    QML_VALUE_TYPE(zarvikCopy)
    Q_PROPERTY(QString appName READ appName CONSTANT)
public:
    static QString appName() { return QStringLiteral("Tessary"); }
};

// The overlay's sizes, in points: the panel and the island it holds, the
// notch the island grows from, and the frame of what the island shows. One
// home for the C++ that places, measures and lays out (Zarvik::units()) and
// for the views (Zarvik.units in QML).
struct ZarvikUnits {
    Q_GADGET
    QML_VALUE_TYPE(zarvikUnits)
    Q_PROPERTY(int panelSide MEMBER panelSide CONSTANT FINAL)
    Q_PROPERTY(qreal islandWidth MEMBER islandWidth CONSTANT FINAL)
    Q_PROPERTY(qreal islandShoulder MEMBER islandShoulder CONSTANT FINAL)
    Q_PROPERTY(qreal islandRadius MEMBER islandRadius CONSTANT FINAL)
    Q_PROPERTY(qreal notchWidth MEMBER notchWidth CONSTANT FINAL)
    Q_PROPERTY(qreal initialNotchHeight MEMBER initialNotchHeight CONSTANT FINAL)
    Q_PROPERTY(qreal contentSideMargin MEMBER contentSideMargin CONSTANT FINAL)
    Q_PROPERTY(qreal contentTopMargin MEMBER contentTopMargin CONSTANT FINAL)
    Q_PROPERTY(qreal contentBottomMargin MEMBER contentBottomMargin CONSTANT FINAL)
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing CONSTANT FINAL)
    Q_PROPERTY(qreal headerSpacing MEMBER headerSpacing CONSTANT FINAL)
    Q_PROPERTY(qreal sparkSize MEMBER sparkSize CONSTANT FINAL)
    Q_PROPERTY(qreal statusDot MEMBER statusDot CONSTANT FINAL)
    Q_PROPERTY(qreal keycapsLineGap MEMBER keycapsLineGap CONSTANT FINAL)
public:
    // The panel is a square this wide and high, its top edge on the screen's top edge.
    int panelSide = 560;
    // The island's width when open; its content is laid out this wide.
    qreal islandWidth = 460;
    // The island's outline: the shoulders flaring from the top edge, the
    // radius of the bottom corners.
    qreal islandShoulder = 8;
    qreal islandRadius = 22;
    // The notch before the first measurement, and the width of the area that
    // stands for it on screens without a camera housing.
    qreal notchWidth = 190;
    qreal initialNotchHeight = 32;
    // What the island shows: inset from its sides, top and bottom, its
    // entries (the header, then the phase's content) this far apart.
    qreal contentSideMargin = 28;
    qreal contentTopMargin = 12;
    qreal contentBottomMargin = 20;
    qreal contentSpacing = 16;
    // The header row: the mascot, the status word in dots this size, a
    // flexible space and (while listening) the shortcut's key caps, this far
    // apart; caps on a line of their own sit this close under the row.
    qreal headerSpacing = 12;
    qreal sparkSize = 34;
    qreal statusDot = 2.6;
    qreal keycapsLineGap = 4;
};

// How a ZarvikButton is painted for its two switches and its state: the fill
// and label colours of the four rows, and the whole button's opacity.
struct ZarvikButtonStyle {
    bool prominent = false;
    bool darkBackground = false;

    QColor fill() const;
    QColor label() const;
    static qreal opacity(bool enabled, bool pressed);
};

// The application's design tokens: four colours, the display name given to
// accessibility, the two type families, the overlay's sizes and the
// registration of the bundled fonts. Plain static functions for C++; the QML singleton `Zarvik` of the
// Tessary.Identity module exposes the same values. Main thread.
class Zarvik : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor bleu READ bleu CONSTANT)
    Q_PROPERTY(QColor encre READ encre CONSTANT)
    Q_PROPERTY(QColor grisClair READ grisClair CONSTANT)
    Q_PROPERTY(QColor bleuTresClair READ bleuTresClair CONSTANT)
    Q_PROPERTY(Tessary::ZarvikCopy Copy READ copy CONSTANT)
    Q_PROPERTY(QString displayFamily READ displayFamily CONSTANT)
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
    Q_PROPERTY(Tessary::ZarvikUnits units READ units CONSTANT FINAL)
public:
    using Copy = ZarvikCopy;

    explicit Zarvik(QObject *parent = nullptr);

    static QColor bleu();
    static QColor encre();
    static QColor grisClair();
    static QColor bleuTresClair();
    static ZarvikCopy copy() { return {}; }
    // "Unbounded": headings and large titles, used bold.
    static QString displayFamily() { return QStringLiteral("Unbounded"); }
    // "Inter": body text, labels and buttons.
    static QString textFamily() { return QStringLiteral("Inter"); }
    static constexpr ZarvikUnits units() { return {}; }

    // Registers the bundled fonts for this process only, "Unbounded" then
    // "Inter", from the first of `folders` that holds a family's files
    // (<Family>-<Weight>.ttf or .otf). A missing family is skipped silently.
    // Returns the families registered, in order.
    static QStringList registerFonts(const QStringList &folders);
    // The same over the build tree's fonts folder, then the installed one.
    Q_INVOKABLE static QStringList registerFonts();
    static QStringList fontFolders();

    Q_INVOKABLE static QColor buttonFill(bool prominent, bool darkBackground);
    Q_INVOKABLE static QColor buttonLabel(bool prominent, bool darkBackground);
    Q_INVOKABLE static qreal buttonOpacity(bool enabled, bool pressed);
};

} // namespace Tessary
