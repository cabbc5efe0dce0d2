#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quilltide {

class AppStore;
class ChatListModel;
class ChatRowDelegate;
class ChatSearchIndex;
class SidebarListPane;
class SidebarListView;

// The chats of one folder or one tag, grouped by day, under a "Back" button and a heading.
// The folder view also offers "New chat in" the folder.
class SidebarChatsView final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Folder, Tag };

    SidebarChatsView(Kind kind, const AppStore &store, ChatSearchIndex &index,
                     QWidget *parent = nullptr);

    void showFolder(const Folder &folder);
    void showTag(const Tag &tag);
    void setSearch(const QString &applied);
    void setPalette(const ThemePalette &palette);

    Kind kind() const { return m_kind; }
    const QString &subjectId() const { return m_subjectId; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *newChatButton() const { return m_newChat; }
    QLabel *heading() const { return m_heading; }
    SidebarListPane *pane() const { return m_pane; }
    SidebarListView *list() const;
    ChatListModel *model() const { return m_model; }

Q_SIGNALS:
    void backRequested();
    void newChatRequested();

private:
    Kind m_kind;
    QString m_subjectId;
    ChatListModel *m_model;
    ChatRowDelegate *m_delegate;
    QPushButton *m_back;
    QLabel *m_icon;
    QLabel *m_heading;
    QPushButton *m_newChat = nullptr;
    SidebarListPane *m_pane;
};

} // namespace quilltide
