#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace quilltide {

// The timing of a hover card: it opens after the pointer has rested on a target for the open
// delay and closes the close delay after the pointer has left. Only one card is ever open;
// resting on another target moves it there once that target's delay has passed.
class HoverIntent final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kOpenDelay{200};
    static constexpr std::chrono::milliseconds kCloseDelay{100};

    explicit HoverIntent(QObject *parent = nullptr);

    // The pointer entered the target named `key`.
    void enter(const QString &key);
    // The pointer left the target (or the card).
    void leave();
    // The pointer is on the open card itself: keep it.
    void holdOpen();
    // Closes at once, without the delay.
    void closeNow();

    bool isOpen() const { return m_open; }
    const QString &openKey() const { return m_openKey; }

Q_SIGNALS:
    void openRequested(const QString &key);
    void closeRequested();

private:
    QTimer m_openTimer;
    QTimer m_closeTimer;
    QString m_pendingKey;
    QString m_openKey;
    bool m_open = false;
};

} // namespace quilltide
