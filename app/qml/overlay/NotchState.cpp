/*
 * Moves one progress value between collapsed and open and announces what depends on it. open() and
 * close() record the current progress and start m_motion, whose ticks reach step(), where the
 * spring or the ease-in gives the next value. When the time runs out, the finished handler sets
 * the exact end value before settled() is emitted.
 */
#include "overlay/NotchState.h"

#include "overlay/OverlayConstants.h"

#include <cmath>

namespace Tessary {

NotchState::NotchState(QObject *parent)
    : QObject(parent)
{
    // The animation only measures time: 0 → 1 linearly over its duration.
    m_motion.setStartValue(0.0);
    m_motion.setEndValue(1.0);
    connect(&m_motion, &QVariantAnimation::valueChanged, this, &NotchState::step);
    // A motion cut short by stop() does not finish, so it emits no settled().
    connect(&m_motion, &QVariantAnimation::finished, this, [this] {
        setProgress(m_expanded ? 1.0 : 0.0);
        Q_EMIT settled();
    });
    connect(this, &NotchState::notchChanged, this, &NotchState::lookChanged);
    connect(this, &NotchState::reduceMotionChanged, this, &NotchState::lookChanged);
}

void NotchState::setNotch(const QSizeF &notch)
{
    if (m_notch == notch)
        return;
    m_notch = notch;
    Q_EMIT notchChanged();
}

void NotchState::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
}

void NotchState::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // Hiding freezes progress where it stands; a later open() or close() continues from there.
    if (!shown)
        m_motion.stop();
    Q_EMIT shownChanged();
}

void NotchState::setIslandHeight(qreal height)
{
    if (qFuzzyCompare(m_islandHeight, height))
        return;
    m_islandHeight = height;
    Q_EMIT islandHeightChanged();
}

void NotchState::setProgress(qreal progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    Q_EMIT lookChanged();
}

void NotchState::setExpanded(bool expanded)
{
    // A motion left running would overwrite the value set below at its next tick.
    m_motion.stop();
    if (m_expanded != expanded) {
        m_expanded = expanded;
        Q_EMIT expandedChanged();
    }
    setProgress(expanded ? 1.0 : 0.0);
}

void NotchState::open()
{
    m_motion.stop();
    // Reopening at 0.4 during a close starts the spring from 0.4, so the island does not jump.
    m_from = m_progress;
    if (!m_expanded) {
        m_expanded = true;
        Q_EMIT expandedChanged();
    }
    // Rounded up so the time is never shorter than the settling time: about 647.98 ms becomes 648.
    m_motion.setDuration(int(std::ceil(Notch::springDuration() * 1000)));
    m_motion.start();
}

void NotchState::close()
{
    m_motion.stop();
    m_from = m_progress;
    if (m_expanded) {
        m_expanded = false;
        Q_EMIT expandedChanged();
    }
    m_motion.setDuration(int(OverlayConstants::Motion::closeDuration.count()));
    m_motion.start();
}

void NotchState::step()
{
    const double seconds = m_motion.currentTime() / 1000.0;
    // The spring takes elapsed seconds, the ease-in the 0 to 1 value. Closing from 0.5 with an
    // eased value of 0.2 gives 0.5 × 0.8 = 0.4.
    if (m_expanded)
        setProgress(Notch::spring(seconds, m_from));
    else
        setProgress(m_from * (1 - Notch::easeIn(m_motion.currentValue().toDouble())));
}

} // namespace Tessary
