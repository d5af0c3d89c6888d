#pragma once

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessary {

// The desktop's "reduce motion" wish, read once at start: the environment
// variable TESSARY_REDUCE_MOTION (1 or 0) when set, else the XSETTINGS value
// Gtk/EnableAnimations of the X session, else GNOME's
// org.gnome.desktop.interface enable-animations; off when none is readable.
// The QML singleton `Motion` of Tessary.Identity exposes it as `reduced`.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced CONSTANT)
public:
    explicit Motion(QObject *parent = nullptr);

    bool reduced() const { return m_reduced; }

    static bool readReduced();
    // Gtk/EnableAnimations from the bytes of an _XSETTINGS_SETTINGS property;
    // absent when the blob is malformed or lacks that setting.
    static std::optional<bool> enableAnimationsFromXSettings(const QByteArray &settings);

private:
    bool m_reduced = false;
};

} // namespace Tessary
