/*
 * Answers window-list and activation requests as coroutines over one shared connection.
 * connection() opens it on first need, replaces it after a failure and waits for the globals;
 * toplevels() and activate() then send a sync of their own, so that they judge an up-to-date list.
 * Waiting is done by polling with a time limit, which leaves the event loop free to read the very
 * events waited for. Callers hold their own shared_ptr, since another call may replace or drop
 * m_connection during a wait.
 */
#include "host/wayland/waylandtoplevelservice.h"

#include "host/logging.h"
#include "host/nextsignal.h"
#include "host/wayland/foreigntoplevelconnection.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace quilltide {

namespace {

using namespace std::chrono_literals;

// The timer lives in the coroutine's frame and so survives until its timeout resumes it.
QCoro::Task<> pause(std::chrono::milliseconds duration) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->start(duration);
    co_await nextSignal(timer.get(), &QTimer::timeout);
}

// Polls `done` until it holds, the connection fails or `limit` has passed.
QCoro::Task<bool> waitUntil(std::shared_ptr<ForeignToplevelConnection> connection,
                            std::function<bool()> done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the limit, so one that already holds succeeds even with a
    // limit of zero. The wait can overrun by about a tick: with 25 ms, the checks fall near 0, 10,
    // 20 and 30 ms, and the last one gives up.
    while (!done()) {
        if (!connection->isUsable() || clock.elapsed() >= limit.count())
            co_return false;
        auto tick = pause(10ms);
        co_await std::move(tick);
    }
    co_return true;
}

QCoro::Task<bool> answered(std::shared_ptr<ForeignToplevelConnection> connection,
                           quint64 syncNumber, std::chrono::milliseconds limit) {
    // Taken before the pointer is moved away. It stays valid in the lambda because waitUntil()
    // holds the shared_ptr while it polls.
    ForeignToplevelConnection *raw = connection.get();
    // Every task is made before it is awaited: gcc 12 destroys temporaries inside a co_await
    // expression twice.
    auto wait = waitUntil(
        std::move(connection), [raw, syncNumber] { return raw->hasAnswered(syncNumber); }, limit);
    co_return co_await std::move(wait);
}

// The result points into `list`, so it must not be used after that list is gone or changed.
const Toplevel *findToplevel(const QList<Toplevel> &list, const QString &id) {
    for (const Toplevel &toplevel : list) {
        if (toplevel.id == id)
            return &toplevel;
    }
    return nullptr;
}

} // namespace

WaylandToplevelService::WaylandToplevelService(QByteArray displayName)
    : WaylandToplevelService(std::move(displayName), Limits()) {}

WaylandToplevelService::WaylandToplevelService(QByteArray displayName, Limits limits)
    : m_displayName(std::move(displayName))
    , m_limits(limits) {}

WaylandToplevelService::~WaylandToplevelService() = default;

QCoro::Task<std::shared_ptr<ForeignToplevelConnection>> WaylandToplevelService::connection() {
    if (m_notOffered)
        co_return std::shared_ptr<ForeignToplevelConnection>();
    // The growing count becomes the new connection's generation, so after a reconnect an old "1.4"
    // cannot match the window "2.4". A connection that was merely slow to answer is kept, and the
    // next call waits on it again.
    if (!m_connection || !m_connection->isUsable())
        m_connection = std::make_shared<ForeignToplevelConnection>(m_displayName, ++m_connections);
    std::shared_ptr<ForeignToplevelConnection> connection = m_connection;
    if (!connection->isUsable())
        co_return std::shared_ptr<ForeignToplevelConnection>();
    auto greeted = answered(connection, connection->registrySync(), m_limits.answer);
    if (!co_await std::move(greeted)) {
        qCInfo(lcHost) << "The compositor did not answer the window-list connection in time";
        co_return std::shared_ptr<ForeignToplevelConnection>();
    }
    // m_notOffered makes later calls return at once. It is set only if this is still the current
    // connection, as another call may have replaced it during the wait.
    if (!connection->offersToplevels()) {
        // GNOME, KDE and others without the protocol: asking again would not change that.
        if (connection == m_connection) {
            m_notOffered = true;
            m_connection.reset();
        }
        co_return std::shared_ptr<ForeignToplevelConnection>();
    }
    co_return connection;
}

// nullopt means that the list could not be had; an empty list means that the compositor answered
// and no window is described.
QCoro::Task<std::optional<QList<Toplevel>>> WaylandToplevelService::toplevels() {
    auto open = this->connection();
    std::shared_ptr<ForeignToplevelConnection> connection = co_await std::move(open);
    if (!connection)
        co_return std::nullopt;
    // Everything the compositor announced before this question has been read once it answers.
    auto fresh = answered(connection, connection->sync(), m_limits.answer);
    if (!co_await std::move(fresh))
        co_return std::nullopt;
    co_return connection->toplevels();
}

// Closed covers any id missing from the fresh list, including one from an earlier connection.
// NotShown stands for no usable connection, no answer in time, no seat, or a window that did not
// become active within the limit.
QCoro::Task<ToplevelActivation> WaylandToplevelService::activate(QString id) {
    auto open = this->connection();
    std::shared_ptr<ForeignToplevelConnection> connection = co_await std::move(open);
    if (!connection)
        co_return ToplevelActivation::NotShown;
    auto fresh = answered(connection, connection->sync(), m_limits.answer);
    if (!co_await std::move(fresh))
        co_return ToplevelActivation::NotShown;
    const QList<Toplevel> before = connection->toplevels();
    const Toplevel *target = findToplevel(before, id);
    if (!target)
        co_return ToplevelActivation::Closed;
    if (target->activated)
        co_return ToplevelActivation::Activated;
    if (!connection->activate(id))
        co_return ToplevelActivation::NotShown;
    ForeignToplevelConnection *raw = connection.get();
    // A window that disappears also counts as settled, which ends the wait early instead of
    // running into the limit.
    std::function<bool()> settledNow = [raw, id] {
        const QList<Toplevel> now = raw->toplevels();
        const Toplevel *toplevel = findToplevel(now, id);
        return !toplevel || toplevel->activated;
    };
    auto settle = waitUntil(connection, std::move(settledNow), m_limits.activation);
    if (!co_await std::move(settle))
        co_return ToplevelActivation::NotShown;
    // The wait succeeds for either outcome, so a last look tells them apart: still listed means
    // activated, missing means closed.
    co_return findToplevel(connection->toplevels(), id) ? ToplevelActivation::Activated
                                                        : ToplevelActivation::Closed;
}

} // namespace quilltide
