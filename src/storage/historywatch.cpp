/*
 * Each timer tick starts a coroutine that compares the database's data version with the last one
 * handled and, if they differ, asks the store to add chats. Ticks that arrive while m_checking is
 * set are skipped, so two checks do not overlap. After each co_await, a QPointer tells whether the
 * object still exists before members are used.
 */
#include "storage/historywatch.h"

#include "host/error.h"
#include "host/logging.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"

#include <QPointer>

namespace quilltide {

HistoryWatch::HistoryWatch(AppStore &store, HistoryDatabase &database, int intervalMs,
                           QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_database(database) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_checking)
            check();
    });
}

void HistoryWatch::start() {
    m_timer.start();
}

void HistoryWatch::stop() {
    m_timer.stop();
}

QCoro::Task<> HistoryWatch::check() {
    QPointer<HistoryWatch> self(this);
    m_checking = true;
    qint64 version = 0;
    try {
        version = co_await m_database.dataVersion();
    } catch (const Error &error) {
        qCWarning(lcStore).noquote()
            << "Failed to check the history for changes:" << error.message();
        if (self)
            m_checking = false;
        co_return;
    }
    if (!self)
        co_return;
    // The first look also catches what was stored between the history's load and now.
    const bool changed = !m_seenVersion || *m_seenVersion != version;
    // Leaving before m_seenVersion is assigned keeps the change pending: with 5 seen and 6 read,
    // the next tick still finds a difference.
    if (changed && !m_store.state().historyLoaded) {
        m_checking = false;
        co_return; // the load will read it; look again next time
    }
    // Set before the add is awaited, so a commit arriving meanwhile still differs at the next
    // tick.
    m_seenVersion = version;
    if (changed) {
        const int added = co_await m_store.addChatsStoredElsewhere();
        if (!self)
            co_return;
        if (added > 0)
            Q_EMIT chatsAdded(added);
    }
    m_checking = false;
}

} // namespace quilltide
