/*
 * Keeps one message with its outcome and runs a send that reports into it. Showing, clearing and
 * sending all change the two fields through setMessage, which is the one place that emits the
 * signal.
 */
#include "desktop/sendstatus.h"

#include "desktop/desktopsender.h"
#include "host/error.h"
#include "host/logging.h"

#include <QPointer>
#include <QTimer>

namespace quilltide {

SendStatus::SendStatus(QObject *parent)
    : SendStatus(kDisplayTime, parent) {}

SendStatus::SendStatus(std::chrono::milliseconds displayTime, QObject *parent)
    : QObject(parent)
    , m_displayTime(displayTime) {}

void SendStatus::show(const QString &message, bool succeeded) {
    setMessage(message, succeeded);
    QTimer::singleShot(m_displayTime, this, &SendStatus::clear);
}

void SendStatus::clear() {
    setMessage(QString(), true);
}

QCoro::Task<> SendStatus::send(const DesktopSender &sender, QString text, QString targetId) {
    if (text.trimmed().isEmpty())
        co_return;
    clear();
    // The object can be destroyed while the send is in flight, so the code after the co_await
    // reaches it through this pointer alone.
    QPointer<SendStatus> self(this);
    auto sending = sender.sendToTarget(std::move(text), std::move(targetId));
    try {
        const SendResult result = co_await std::move(sending);
        if (self)
            self->show(result.message, result.success);
    } catch (const Error &error) {
        qCWarning(lcDesktop).noquote() << "Send failed:" << error.message();
    }
}

void SendStatus::setMessage(const QString &message, bool succeeded) {
    // An unchanged pair emits nothing, as when a timer clears a line that is already empty.
    if (m_message == message && m_succeeded == succeeded)
        return;
    m_message = message;
    m_succeeded = succeeded;
    Q_EMIT messageChanged(m_message);
}

} // namespace quilltide
