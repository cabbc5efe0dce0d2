/*
 * Fades a label in and out through an opacity effect, driven by an endless animation that
 * setActive() starts and stops together with the label's visibility.
 */
#include "ui/widgets/pulsingbadge.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace quilltide {

PulsingBadge::PulsingBadge(const QString &text, QWidget *parent)
    : QLabel(text, parent) {
    setObjectName(QStringLiteral("streamingBadge"));
    setAccessibleName(text);
    auto *opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity);
    m_pulse = new QPropertyAnimation(opacity, "opacity", this);
    m_pulse->setDuration(1000);
    // Down to 0.4 at half a second and back to full, so one loop runs into the next without a
    // jump.
    m_pulse->setKeyValueAt(0.0, 1.0);
    m_pulse->setKeyValueAt(0.5, 0.4);
    m_pulse->setKeyValueAt(1.0, 1.0);
    m_pulse->setLoopCount(-1);
    hide();
}

void PulsingBadge::setActive(bool active) {
    setVisible(active);
    if (active && m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
    else if (!active)
        m_pulse->stop();
}

} // namespace quilltide
