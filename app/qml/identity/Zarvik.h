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
// accessibility, the two type families and the registration of the bundled
// fonts. Plain static functions for C++; the QML singleton `Zarvik` of the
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
