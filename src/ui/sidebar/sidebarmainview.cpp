/*
 * Builds the sidebar's stacked sections and keeps them in step with the store, the search and the
 * theme. Each list gets its own model and delegate through listFor, then goes into a section, or
 * below the heading for the prompts, in some cases wrapped in a pane that supplies an empty text.
 * Store signals lead to updateSections, which shows or hides Tags and Skills, while search state
 * leads to updatePromptEmptyText. The open state of three sections is read from SectionFlags and
 * written back when it changes.
 */
#include "ui/sidebar/sidebarmainview.h"

#include "storage/appstore.h"
#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/chatrowdelegate.h"
#include "ui/sidebar/folderlistmodel.h"
#include "ui/sidebar/folderrowdelegate.h"
#include "ui/sidebar/sectionflags.h"
#include "ui/sidebar/sidebarlistpane.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/sidebar/sidebarsection.h"
#include "ui/sidebar/skilllistmodel.h"
#include "ui/sidebar/skillrowdelegate.h"
#include "ui/sidebar/tagchipdelegate.h"
#include "ui/sidebar/taglistmodel.h"
#include "ui/widgets/svgicons.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

QFrame *rule(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("sidebarRule"));
    line->setFixedHeight(1);
    return line;
}

// The order of calls matters: setRowDelegate connects to the model already set, and
// setMaximumContentHeight then does the first real fit, using that delegate. A maxHeight of 0
// leaves the height to the layout. The list has no parent yet; the caller hands it to a pane or a
// section.
SidebarListView *listFor(QAbstractItemModel *model, SidebarRowDelegate *delegate,
                         const QString &name, int maxHeight) {
    auto *list = new SidebarListView;
    list->setObjectName(name);
    list->setAccessibleName(name);
    list->setModel(model);
    list->setRowDelegate(delegate);
    list->setMaximumContentHeight(maxHeight);
    return list;
}

} // namespace

// The tag and chat delegates take references to their models, so those models have to be
// initialised first. The member order in the header ensures this, not the order written here.
SidebarMainView::SidebarMainView(const AppStore &store, ChatSearchIndex &index, SectionFlags &flags,
                                 QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_folderModel(new FolderListModel(store, this))
    , m_tagModel(new TagListModel(store, this))
    , m_bookmarkModel(new ChatListModel(store, index, this))
    , m_skillModel(new SkillListModel(store, this))
    , m_promptModel(new ChatListModel(store, index, this))
    , m_folderDelegate(new FolderRowDelegate(this))
    , m_tagDelegate(new TagChipDelegate(*m_tagModel, this))
    , m_bookmarkDelegate(
          new ChatRowDelegate(*m_bookmarkModel, ChatRowDelegate::Style::Bookmark, this))
    , m_skillDelegate(new SkillRowDelegate(this))
    , m_promptDelegate(new ChatRowDelegate(*m_promptModel, ChatRowDelegate::Style::Main, this)) {
    // Bookmarks and prompts use the same model class; this filter is what reduces the first to a
    // flat list of bookmarked chats.
    ChatListFilter bookmarked;
    bookmarked.bookmarkedOnly = true;
    bookmarked.grouped = false;
    m_bookmarkModel->setFilter(bookmarked);

    m_folderPane = new SidebarListPane(
        listFor(m_folderModel, m_folderDelegate, QStringLiteral("Projects"), 140));
    m_folderPane->setEmptyText(QStringLiteral("No folders yet"));
    // The pane can follow the list here because listFor has already given it a model.
    m_folderPane->follow();
    m_projects = new SidebarSection(QStringLiteral("Projects"), m_folderPane, this);
    m_newFolder =
        m_projects->addAction(QStringLiteral("folder-plus"), QStringLiteral("New Folder"));
    m_newFolder->setObjectName(QStringLiteral("newFolder"));

    // The tag list goes into its section without a pane, since updateSections hides the whole
    // section when there are no tags and an empty text would not be seen.
    m_tagList = listFor(m_tagModel, m_tagDelegate, QStringLiteral("Tags"), 100);
    m_tagList->setFlow(QListView::LeftToRight);
    m_tagList->setWrapping(true);
    m_tagList->setResizeMode(QListView::Adjust);
    // The fit inside listFor still measured one chip per row. Setting the same limit again, now
    // that flow and wrapping are in place, measures the chips as wrapped lines.
    m_tagList->setMaximumContentHeight(100);
    m_tags = new SidebarSection(QStringLiteral("Tags"), m_tagList, this);
    m_tags->setIcon(QStringLiteral("tag"));
    m_tagsMenuButton =
        m_tags->addAction(QStringLiteral("ellipsis-vertical"), QStringLiteral("Tag options"));
    m_tagsMenuButton->setObjectName(QStringLiteral("tagsMenuButton"));
    m_tagsMenu = new QMenu(this);
    m_tagsMenu->setObjectName(QStringLiteral("tagsMenu"));
    m_tagsMenu->setAccessibleName(QStringLiteral("Tag options"));
    m_manageTags = m_tagsMenu->addAction(QStringLiteral("Manage tags\u2026"));
    m_manageTags->setObjectName(QStringLiteral("manageTags"));
    connect(m_tagsMenuButton, &QToolButton::clicked, this, [this] {
        // The button's lower left corner is the anchor, so the menu drops down from it.
        openTagsMenu(m_tagsMenuButton->mapToGlobal(QPoint(0, m_tagsMenuButton->height())));
    });
    // Without this policy the header would not emit customContextMenuRequested, and a right click
    // would not reach the menu.
    m_tags->headerButton()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tags->headerButton(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { openTagsMenu(m_tags->headerButton()->mapToGlobal(at)); });

    m_bookmarkPane = new SidebarListPane(
        listFor(m_bookmarkModel, m_bookmarkDelegate, QStringLiteral("Bookmarks"), 120));
    m_bookmarkPane->setEmptyText(QStringLiteral("No bookmarks yet"));
    m_bookmarkPane->follow();
    m_bookmarks = new SidebarSection(QStringLiteral("Bookmarks"), m_bookmarkPane, this);
    m_bookmarks->setIcon(QStringLiteral("star"), QColor(0xea, 0xb3, 0x08));

    m_skillList = listFor(m_skillModel, m_skillDelegate, QStringLiteral("Skills"), 140);
    m_skills = new SidebarSection(QStringLiteral("Skills"), m_skillList, this);
    m_skills->setIcon(QStringLiteral("puzzle"));

    // A limit of 0 turns off self-sizing, so this list takes the space that the stretch factor of
    // 1 gives its pane below and scrolls within it.
    auto *prompts = listFor(m_promptModel, m_promptDelegate, QStringLiteral("Your Prompts"), 0);
    m_promptPane = new SidebarListPane(prompts, this);
    m_promptPane->follow();
    m_promptsLabel = new QLabel(QStringLiteral("Your Prompts"), this);
    m_promptsLabel->setObjectName(QStringLiteral("sidebarHeading"));
    m_promptsLabel->setBuddy(prompts);

    // These two lines are kept as members because they vanish together with their sections. With
    // no tags and no skills the order becomes Projects, line, Bookmarks, line, prompts, with no
    // two lines in a row.
    m_tagsRule = rule(this);
    m_skillsRule = rule(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_projects);
    layout->addWidget(m_tagsRule);
    layout->addWidget(m_tags);
    layout->addWidget(rule(this));
    layout->addWidget(m_bookmarks);
    layout->addWidget(m_skillsRule);
    layout->addWidget(m_skills);
    layout->addWidget(rule(this));
    auto *heading = new QVBoxLayout;
    heading->setContentsMargins(12, 4, 12, 0);
    heading->addWidget(m_promptsLabel);
    layout->addLayout(heading);
    layout->addWidget(m_promptPane, 1);

    // The remembered sections open as they were left; the Skills section always opens.
    using Section = SectionFlags::Section;
    const QList<QPair<SidebarSection *, Section>> remembered{{m_projects, Section::Projects},
                                                             {m_tags, Section::Tags},
                                                             {m_bookmarks, Section::Bookmarks}};
    for (const auto &[section, which] : remembered) {
        // The stored state is applied before the connection is made, so restoring a section does
        // not write the flag back. The lambda holds flags by reference, so the flags must outlive
        // this view.
        section->setOpen(flags.isOpen(which));
        connect(section, &SidebarSection::openChanged, this,
                [&flags, which](bool open) { flags.setOpen(which, open); });
    }

    connect(&store, &AppStore::tagsChanged, this, &SidebarMainView::updateSections);
    connect(&store, &AppStore::skillsChanged, this, &SidebarMainView::updateSections);
    connect(m_promptModel, &QAbstractItemModel::modelReset, this,
            &SidebarMainView::updatePromptEmptyText);
    // The signals above report later changes, so the first state has to be set by hand.
    updateSections();
    updatePromptEmptyText();
}

SidebarListView *SidebarMainView::folderList() const {
    return m_folderPane->list();
}

SidebarListView *SidebarMainView::bookmarkList() const {
    return m_bookmarkPane->list();
}

SidebarListView *SidebarMainView::promptList() const {
    return m_promptPane->list();
}

void SidebarMainView::setSearch(const QString &applied) {
    // Only the prompt list is searched; the bookmarks keep their own filter.
    m_promptModel->setSearch(applied);
}

void SidebarMainView::setSearchTyped(bool typed) {
    // This is kept apart from setSearch so that the empty text can change with the typing, whether
    // or not the model has been reset for the new search.
    m_searchTyped = typed;
    updatePromptEmptyText();
}

void SidebarMainView::openTagsMenu(const QPoint &globalPos) {
    m_tagsMenu->popup(globalPos);
}

void SidebarMainView::setPalette(const ThemePalette &palette) {
    m_manageTags->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("pencil")), palette.popoverForeground));
    // The delegates are pointers to different classes, so the list's type is spelled out; a plain
    // braced list could not deduce a common one.
    for (SidebarRowDelegate *delegate : std::initializer_list<SidebarRowDelegate *>{
             m_folderDelegate, m_tagDelegate, m_bookmarkDelegate, m_skillDelegate,
             m_promptDelegate})
        delegate->setPalette(palette);
    for (SidebarSection *section : {m_projects, m_tags, m_bookmarks, m_skills})
        section->setPalette(palette);
    // Giving a delegate new colours does not repaint anything, so the views are updated last, once
    // the delegates have the palette.
    for (SidebarListView *list :
         {folderList(), m_tagList, bookmarkList(), m_skillList, promptList()})
        list->viewport()->update();
}

void SidebarMainView::updateSections() {
    // The counts come from the store rather than from the models, so the result does not depend on
    // which of them handles the store's signal first.
    const int tags = static_cast<int>(m_store.state().tags.size());
    const int skills = static_cast<int>(m_store.state().savedSkills.size());
    m_tags->setCount(tags);
    m_tags->setVisible(tags > 0);
    m_tagsRule->setVisible(tags > 0);
    m_skills->setCount(skills);
    m_skills->setVisible(skills > 0);
    m_skillsRule->setVisible(skills > 0);
}

void SidebarMainView::updatePromptEmptyText() {
    if (m_searchTyped)
        m_promptPane->setEmptyText(QStringLiteral("No results"),
                                   QStringLiteral("Try a different search"));
    else
        m_promptPane->setEmptyText(QStringLiteral("No history yet"),
                                   QStringLiteral("Start refining prompts to build history"));
}

} // namespace quilltide
