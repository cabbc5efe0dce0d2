#pragma once

#include <QObject>

class QTimer;

namespace quilltide {

class AppStore;
class ChatSearchIndex;

// Makes the search index's texts a slice at a time while the event loop is idle after every
// change of the history, so that the first search after the history load is as quick as later
// ones.
class SearchIndexWarmer final : public QObject {
    Q_OBJECT
public:
    SearchIndexWarmer(const AppStore &store, ChatSearchIndex &index, QObject *parent = nullptr);

    // Whether every chat's text is made.
    bool isWarm() const;

    // Chats whose texts one idle turn makes.
    static constexpr qsizetype kSlice = 200;

Q_SIGNALS:
    void warmed();

private:
    void step();

    const AppStore &m_store;
    ChatSearchIndex &m_index;
    QTimer *m_timer;
    bool m_synced = false;
};

} // namespace quilltide
