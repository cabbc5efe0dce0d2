/*
 * Turns pointer reports into delayed open and close signals with two single-shot timers. enter()
 * cancels a pending close and arms the opening; leave() cancels a pending opening and arms the
 * close if a card is open.
 */
#include "ui/widgets/hoverintent.h"

namespace quilltide {

HoverIntent::HoverIntent(QObject *parent)
    : QObject(parent) {
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(kOpenDelay);
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseDelay);
    connect(&m_openTimer, &QTimer::timeout, this, [this] {
        m_open = true;
        m_openKey = m_pendingKey;
        Q_EMIT openRequested(m_openKey);
    });
    connect(&m_closeTimer, &QTimer::timeout, this, &HoverIntent::closeNow);
}

void HoverIntent::enter(const QString &key) {
    m_closeTimer.stop();
    if (m_open && key == m_openKey) {
        m_openTimer.stop();
        return;
    }
    // Restarting the delay for each target means that a pointer sweeping over several opens only
    // the one it rests on.
    m_pendingKey = key;
    m_openTimer.start();
}

void HoverIntent::leave() {
    m_openTimer.stop();
    if (m_open)
        m_closeTimer.start();
}

void HoverIntent::holdOpen() {
    m_closeTimer.stop();
}

void HoverIntent::closeNow() {
    m_openTimer.stop();
    m_closeTimer.stop();
    if (!m_open)
        return;
    // Cleared before the signal, so its slots already find the card closed.
    m_open = false;
    m_openKey.clear();
    Q_EMIT closeRequested();
}

} // namespace quilltide
