#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace quilltide {

// Awaits the next emission of `signal` from `sender`. The coroutine resumes from the event
// loop, never inside the emission, so it may freely delete the sender once it runs again.
// (QCoro 0.8's own signal awaiter resumes inside the emission and frees memory it still uses.)
template <typename Sender, typename Signal> class NextSignal {
public:
    NextSignal(Sender *sender, Signal signal)
        : m_sender(sender)
        , m_signal(signal) {}

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            m_sender.data(), m_signal, QCoreApplication::instance(),
            [connection, handle](auto &&...) {
                QObject::disconnect(*connection);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

    void await_resume() const noexcept {}

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
};

template <typename Sender, typename Signal>
NextSignal<Sender, Signal> nextSignal(Sender *sender, Signal signal) {
    return NextSignal<Sender, Signal>(sender, signal);
}

} // namespace quilltide
