/*
 * Declares the widget that stacks the sidebar's sections and gives its owner access to the parts.
 * The owner passes in the store, search index and flags, forwards search text and theme changes
 * through the setters, and connects to lists, buttons and menu actions through the accessors. The
 * private update methods react to the store, the prompt model and the search state, so callers
 * need not invoke them.
 */
#pragma once

#include "ui/theme/themepalette.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace quilltide {

class AppStore;
class ChatListModel;
class ChatRowDelegate;
class ChatSearchIndex;
class FolderListModel;
class FolderRowDelegate;
class SectionFlags;
class SidebarListPane;
class SidebarListView;
class SidebarSection;
class SkillListModel;
class SkillRowDelegate;
class TagChipDelegate;
class TagListModel;

// The sidebar's main view: the Projects, Tags, Bookmarks and Skills sections over "Your
// Prompts", all chats grouped by day. Tags and Skills show only while there are any.
class SidebarMainView final : public QWidget {
    Q_OBJECT
public:
    // The store and the flags are used after construction, by reference, so both must outlive the
    // view.
    SidebarMainView(const AppStore &store, ChatSearchIndex &index, SectionFlags &flags,
                    QWidget *parent = nullptr);

    void setSearch(const QString &applied);
    // Whether the search field holds any text (it picks the empty texts).
    void setSearchTyped(bool typed);
    // Passes the colours on to the delegates and sections and repaints the lists.
    void setPalette(const ThemePalette &palette);

    SidebarSection *projects() const { return m_projects; }
    SidebarSection *tags() const { return m_tags; }
    SidebarSection *bookmarks() const { return m_bookmarks; }
    SidebarSection *skills() const { return m_skills; }
    // The view connects nothing to this button's click; acting on it is up to the code that
    // fetches it here. The same holds for manageTagsAction.
    QToolButton *newFolderButton() const { return m_newFolder; }
    // The Tags header's menu, from its "Tag options" button or a right click on the header.
    QToolButton *tagsMenuButton() const { return m_tagsMenuButton; }
    QMenu *tagsMenu() const { return m_tagsMenu; }
    QAction *manageTagsAction() const { return m_manageTags; }
    void openTagsMenu(const QPoint &globalPos);
    SidebarListPane *folderPane() const { return m_folderPane; }
    SidebarListPane *bookmarkPane() const { return m_bookmarkPane; }
    SidebarListPane *promptPane() const { return m_promptPane; }
    // This goes through the pane, whose class is only declared here, so the body has to be in the
    // source file, as with the bookmark and prompt lists.
    SidebarListView *folderList() const;
    SidebarListView *tagList() const { return m_tagList; }
    SidebarListView *bookmarkList() const;
    SidebarListView *skillList() const { return m_skillList; }
    SidebarListView *promptList() const;
    FolderListModel *folderModel() const { return m_folderModel; }
    ChatListModel *bookmarkModel() const { return m_bookmarkModel; }
    ChatListModel *promptModel() const { return m_promptModel; }
    SkillListModel *skillModel() const { return m_skillModel; }
    TagListModel *tagModel() const { return m_tagModel; }

private:
    void updateSections();
    void updatePromptEmptyText();

    const AppStore &m_store;
    // Keep the models above the delegates: members are initialised in this order, and some
    // delegates are built from a reference to their model.
    FolderListModel *m_folderModel;
    TagListModel *m_tagModel;
    ChatListModel *m_bookmarkModel;
    SkillListModel *m_skillModel;
    ChatListModel *m_promptModel;
    FolderRowDelegate *m_folderDelegate;
    TagChipDelegate *m_tagDelegate;
    ChatRowDelegate *m_bookmarkDelegate;
    SkillRowDelegate *m_skillDelegate;
    ChatRowDelegate *m_promptDelegate;
    SidebarListPane *m_folderPane;
    SidebarListView *m_tagList;
    SidebarListPane *m_bookmarkPane;
    SidebarListView *m_skillList;
    SidebarListPane *m_promptPane;
    SidebarSection *m_projects;
    SidebarSection *m_tags;
    SidebarSection *m_bookmarks;
    SidebarSection *m_skills;
    QToolButton *m_newFolder;
    QToolButton *m_tagsMenuButton;
    QMenu *m_tagsMenu;
    QAction *m_manageTags;
    QWidget *m_tagsRule;
    QWidget *m_skillsRule;
    QLabel *m_promptsLabel;
    // Starts false, so the constructor picks the text for an empty history.
    bool m_searchTyped = false;
};

} // namespace quilltide
