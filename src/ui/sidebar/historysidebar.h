#pragma once

#include "model/records.h"
#include "ui/sidebar/sidebarchatsview.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTimer;

namespace quilltide {

class AppStore;
class ChatSearchIndex;
class ClearHistoryDialog;
class TagLibraryDialog;
class FolderDialog;
class HistoryDatabase;
class HostCommands;
class LocalStorage;
class RenameChatDialog;
class SectionFlags;
class SettingsMenu;
class SidebarMainView;
class ThemeManager;
class HostServices;
struct RowHit;

// The window's left column: where earlier chats are found again (by day, by folder, by tag,
// bookmarked, by search), the folders are kept, and the application's menu lives. It holds no
// records: it reads the store and changes it only through the store's actions.
class HistorySidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kSearchDelayMs = 300;

    enum class View { Main, Folder, Tag };

    // `host` and `database` are null outside the host; links then fail and are logged.
    HistorySidebar(AppStore &store, HistoryDatabase *database, HostCommands &commands,
                   HostServices *host, ThemeManager &themes, LocalStorage &storage,
                   QWidget *parent = nullptr);
    ~HistorySidebar() override;

    View view() const { return m_view; }
    void showMain();
    void showFolder(const Folder &folder);
    void showTag(const QString &tagId);

    // The chosen folder or tag of the folder or tag view.
    const QString &chosenId() const;
    const QString &appliedSearch() const { return m_applied; }

    QLineEdit *searchField() const { return m_search; }
    QPushButton *newChatButton() const { return m_newChat; }
    QPushButton *providerButton() const { return m_provider; }
    QPushButton *settingsButton() const { return m_settings; }
    QToolButton *collapseButton() const { return m_collapse; }
    SettingsMenu *settingsMenu() const { return m_settingsMenu; }
    SidebarMainView *mainView() const { return m_main; }
    // Made the first time a folder or tag is opened (or one is asked for here).
    SidebarChatsView *folderView();
    SidebarChatsView *tagView();
    FolderDialog *folderDialog();
    RenameChatDialog *renameDialog();
    ClearHistoryDialog *clearHistoryDialog();
    // The "Manage tags…" dialog once opened; nullptr before.
    TagLibraryDialog *tagLibrary() const;
    // The row menu opened last ("More" or the context menu), while it exists.
    QMenu *rowMenu() const { return m_rowMenu; }

    // The "More" menu of a chat of "Your Prompts".
    QMenu *openChatMenu(const QString &chatId, const QPoint &globalPos);
    void openSettingsMenu();
    // The same menu beside another button (the folded sidebar's).
    void openSettingsMenuBeside(QWidget *anchor);

Q_SIGNALS:
    void openChatRequested(const QString &chatId);
    // A click on a saved skill: show it in the skill generator.
    void openSkillRequested(const QString &skillId);
    void newChatRequested();
    // "Hide sidebar" in its header.
    void collapseRequested();
    void providerSettingsRequested();
    void settingsDialogRequested();
    void themeDialogRequested();
    void templateManagerRequested();
    void analyticsRequested();
    void historyExportRequested();
    void updateCheckRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SidebarChatsView *makeChatsView(SidebarChatsView::Kind kind);
    void applySearch();
    void applyPalette();
    void startNewChat();
    void followFolders();
    void onChatHit(const QModelIndex &index, const RowHit &hit, const QPoint &globalPos);
    void onChatContext(const QModelIndex &index, const QPoint &globalPos);
    void onFolderHit(const QModelIndex &index, const RowHit &hit, const QPoint &globalPos);
    void onSkillHit(const QModelIndex &index, const RowHit &hit, const QPoint &globalPos);
    QMenu *freshMenu();
    QCoro::Task<> askVersion();
    QCoro::Task<> openLink(QUrl url, QString failureLine);
    QCoro::Task<> deleteSkill(QString skillId);

    AppStore &m_store;
    HistoryDatabase *m_database;
    HostCommands &m_commands;
    HostServices *m_host;
    ThemeManager &m_themes;
    std::unique_ptr<SectionFlags> m_flags;
    std::unique_ptr<ChatSearchIndex> m_index;
    View m_view = View::Main;
    QString m_applied;
    QLabel *m_icon;
    QToolButton *m_collapse;
    QPushButton *m_newChat;
    QLineEdit *m_search;
    QLabel *m_searchIcon;
    QAction *m_clearSearch;
    QTimer *m_searchTimer;
    QStackedWidget *m_views;
    SidebarMainView *m_main;
    SidebarChatsView *m_folderView = nullptr;
    SidebarChatsView *m_tagView = nullptr;
    QPushButton *m_provider;
    QPushButton *m_settings;
    SettingsMenu *m_settingsMenu;
    QPointer<FolderDialog> m_folderDialog;
    QPointer<RenameChatDialog> m_renameDialog;
    QPointer<ClearHistoryDialog> m_clearDialog;
    QPointer<TagLibraryDialog> m_tagLibrary;
    QPointer<QMenu> m_rowMenu;
    bool m_shown = false;
};

} // namespace quilltide
