#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

class AppStore;
class HistoryDatabase;

// Notices chats that another process stored in the shared database file (`quilltide refine`,
// the MCP server, an import) while the window runs, and has the store add them. SQLite's data
// version, asked on a timer, changes only when another connection commits, so an idle check
// costs one tiny query and reads no chat.
class HistoryWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 2000;

    HistoryWatch(AppStore &store, HistoryDatabase &database, int intervalMs = kDefaultIntervalMs,
                 QObject *parent = nullptr);

    void start();
    void stop();

Q_SIGNALS:
    // The store added `count` chats stored elsewhere.
    void chatsAdded(int count);

private:
    QCoro::Task<> check();

    AppStore &m_store;
    HistoryDatabase &m_database;
    QTimer m_timer;
    std::optional<qint64> m_seenVersion;
    bool m_checking = false;
};

} // namespace quilltide
