#pragma once

#include "overlay/NotchGeometry.h"

#include <QObject>
#include <QSizeF>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// The island's observable state, shared by the panel that hosts it and the
// island view that draws it: whether it is open, the notch it grows from, and
// how far its opening has come (`progress`, moved by a spring on open() and an
// ease-in on close(), set at once by setExpanded()). `shown` is true while the
// panel is on screen: views run no animation of their own otherwise. Main
// thread only.
class NotchState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panel or the snapshot renderer")
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged FINAL)
    Q_PROPERTY(QSizeF notch READ notch WRITE setNotch NOTIFY notchChanged FINAL)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged FINAL)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)
    // The open island's height, reported by the island view.
    Q_PROPERTY(qreal islandHeight READ islandHeight WRITE setIslandHeight NOTIFY islandHeightChanged FINAL)
    // The look of the island at the current progress (see Notch::look).
    Q_PROPERTY(qreal scaleX READ scaleX NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal scaleY READ scaleY NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal contentOpacity READ contentOpacity NOTIFY lookChanged FINAL)
    Q_PROPERTY(qreal islandOpacity READ islandOpacity NOTIFY lookChanged FINAL)
public:
    explicit NotchState(QObject *parent = nullptr);

    bool expanded() const { return m_expanded; }
    QSizeF notch() const { return m_notch; }
    qreal progress() const { return m_progress; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool shown() const { return m_shown; }
    qreal islandHeight() const { return m_islandHeight; }
    IslandLook look() const { return Notch::look(m_progress, m_notch, m_reduceMotion); }
    qreal scaleX() const { return look().scaleX; }
    qreal scaleY() const { return look().scaleY; }
    qreal contentOpacity() const { return look().contentOpacity; }
    qreal islandOpacity() const { return look().opacity; }
    bool isAnimating() const { return m_motion.state() == QAbstractAnimation::Running; }

    void setNotch(const QSizeF &notch);
    void setReduceMotion(bool on);
    void setShown(bool shown);
    void setIslandHeight(qreal height);

    // Without animation.
    void setExpanded(bool expanded);
    // Expands with the spring, from wherever the island is.
    void open();
    // Collapses with the ease-in.
    void close();

Q_SIGNALS:
    void expandedChanged();
    void notchChanged();
    void progressChanged();
    void reduceMotionChanged();
    void shownChanged();
    void islandHeightChanged();
    void lookChanged();
    // The opening or closing animation came to rest.
    void settled();

private:
    void setProgress(qreal progress);
    void step();

    bool m_expanded = false;
    QSizeF m_notch{Zarvik::units().notchWidth, Zarvik::units().initialNotchHeight};
    qreal m_progress = 0;
    bool m_reduceMotion = false;
    bool m_shown = false;
    qreal m_islandHeight = 0;
    // Drives the motion in time; the curve itself is the spring or the ease-in.
    QVariantAnimation m_motion;
    qreal m_from = 0;
};

} // namespace Tessary
