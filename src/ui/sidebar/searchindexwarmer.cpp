/*
 * Runs a zero-interval timer that first syncs the index with the store's history and then calls
 * prepare() once per timeout until it returns false. A history change clears m_synced and starts
 * the timer, so a change in the middle of a run begins again with a sync.
 */
#include "ui/sidebar/searchindexwarmer.h"

#include "storage/appstore.h"
#include "ui/sidebar/chatsearchindex.h"

#include <QTimer>

namespace quilltide {

SearchIndexWarmer::SearchIndexWarmer(const AppStore &store, ChatSearchIndex &index, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_index(index)
    , m_timer(new QTimer(this)) {
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &SearchIndexWarmer::step);
    connect(&store, &AppStore::historyChanged, this, [this] {
        m_synced = false;
        m_timer->start();
    });
}

bool SearchIndexWarmer::isWarm() const {
    return !m_timer->isActive();
}

void SearchIndexWarmer::step() {
    // A search meanwhile synced the index again: that is harmless, the rows still match.
    if (!m_synced) {
        m_index.sync(m_store.state().history, true);
        m_synced = true;
        // The sync has a turn to itself; the first slice waits for the next timeout.
        return;
    }
    if (!m_index.prepare(kSlice)) {
        m_timer->stop();
        Q_EMIT warmed();
    }
}

} // namespace quilltide
