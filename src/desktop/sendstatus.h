#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quilltide {

class DesktopSender;

// The status line under the send control: the message of the last send and whether it
// went through, cleared a fixed time after it was shown. Every shown message starts its own
// clearing timer and a later send does not cancel an earlier timer, so a quick second message goes
// when the first one's time is up.
class SendStatus final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDisplayTime{3000};

    explicit SendStatus(QObject *parent = nullptr);
    // For tests that cannot wait the full time.
    SendStatus(std::chrono::milliseconds displayTime, QObject *parent = nullptr);

    const QString &message() const { return m_message; }
    // Whether the shown message reports a send that went through.
    bool succeeded() const { return m_succeeded; }
    std::chrono::milliseconds displayTime() const { return m_displayTime; }

    void show(const QString &message, bool succeeded = true);
    void clear();

    // What pressing "Send to App" does: nothing for blank text; otherwise clears the status,
    // sends the untrimmed text and shows the answer. A send that fails without an answer
    // (a failed clipboard write) is logged and shows nothing.
    QCoro::Task<> send(const DesktopSender &sender, QString text, QString targetId);

Q_SIGNALS:
    // succeeded() already holds the new message's outcome.
    void messageChanged(const QString &message);

private:
    void setMessage(const QString &message, bool succeeded);

    std::chrono::milliseconds m_displayTime;
    QString m_message;
    bool m_succeeded = true;
};

} // namespace quilltide
