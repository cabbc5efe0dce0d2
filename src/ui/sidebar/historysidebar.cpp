/*
 * Builds the sidebar column and routes what happens in it to the store, to signals or to dialogs.
 * Typed search text rests on a timer, becomes m_applied and goes to the page on show; m_view names
 * that page, and Folder or Tag implies that the page has been made. Row hits arrive with a model
 * index, are resolved to ids or record copies, and end in a view change, a store action, a signal
 * or a popup menu. Store signals come back through followFolders(), theme changes through
 * applyPalette(). The folder and tag pages and the dialogs are created on first use.
 */
#include "ui/sidebar/historysidebar.h"

#include "host/error.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "storage/appstore.h"
#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/chatsearchindex.h"
#include "ui/sidebar/clearhistorydialog.h"
#include "ui/sidebar/folderdialog.h"
#include "ui/sidebar/folderlistmodel.h"
#include "ui/sidebar/renamechatdialog.h"
#include "ui/sidebar/searchindexwarmer.h"
#include "ui/sidebar/sectionflags.h"
#include "ui/sidebar/settingsmenu.h"
#include "ui/sidebar/sidebarchatsview.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/sidebar/sidebarmainview.h"
#include "ui/sidebar/sidebartext.h"
#include "ui/sidebar/skilllistmodel.h"
#include "ui/sidebar/taglistmodel.h"
#include "ui/tags/taglibrarydialog.h"
#include "ui/theme/thememanager.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

namespace {

const QColor kStarColour(0xea, 0xb3, 0x08);

QPushButton *footerButton(const QString &text, const QString &name, QWidget *parent) {
    // "&" would mark a shortcut letter.
    auto *button =
        new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    button->setObjectName(name);
    // The accessible name keeps the single "&": the button text "AI Provider && Model" is drawn
    // with one, but a screen reader should be given the plain wording.
    button->setAccessibleName(text);
    button->setProperty("variant", QStringLiteral("ghost"));
    button->setProperty("align", QStringLiteral("left"));
    return button;
}

} // namespace

// Members are initialised in the order the header declares them, and some need earlier ones:
// m_searchIcon is a child of m_search, and m_main takes m_flags, m_index and m_views. Moving a
// declaration in the header can therefore hand an uninitialised pointer to a constructor here.
HistorySidebar::HistorySidebar(AppStore &store, HistoryDatabase *database, HostCommands &commands,
                               HostServices *host, ThemeManager &themes, LocalStorage &storage,
                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_database(database)
    , m_commands(commands)
    , m_host(host)
    , m_themes(themes)
    , m_flags(std::make_unique<SectionFlags>(storage))
    , m_index(std::make_unique<ChatSearchIndex>())
    , m_icon(new QLabel(this))
    , m_collapse(new QToolButton(this))
    , m_newChat(new QPushButton(QStringLiteral("New chat"), this))
    , m_search(new QLineEdit(this))
    , m_searchIcon(new QLabel(m_search))
    , m_searchTimer(new QTimer(this))
    , m_views(new QStackedWidget(this))
    , m_main(new SidebarMainView(store, *m_index, *m_flags, m_views))
    , m_provider(footerButton(QStringLiteral("AI Provider & Model"),
                              QStringLiteral("providerButton"), this))
    , m_settings(footerButton(QStringLiteral("Settings"), QStringLiteral("settingsButton"), this))
    , m_settingsMenu(new SettingsMenu(store, this)) {
    setObjectName(QStringLiteral("historySidebar"));
    setAccessibleName(QStringLiteral("History"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);

    // Header: icon and name, "New chat", the search field.
    m_icon->setObjectName(QStringLiteral("sidebarAppIcon"));
    m_icon->setFixedSize(24, 24);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QStringLiteral("Quilltide"));
    auto *name = new QLabel(QStringLiteral("Quilltide"), this);
    name->setObjectName(QStringLiteral("sidebarAppName"));
    m_collapse->setObjectName(QStringLiteral("sidebarCollapse"));
    m_collapse->setAccessibleName(QStringLiteral("Hide sidebar"));
    m_collapse->setToolTip(QStringLiteral("Hide sidebar (Ctrl+B)"));
    m_collapse->setAutoRaise(true);
    m_collapse->setFixedSize(28, 28);
    m_collapse->setIconSize(QSize(16, 16));
    connect(m_collapse, &QToolButton::clicked, this, &HistorySidebar::collapseRequested);
    m_newChat->setObjectName(QStringLiteral("sidebarNewChat"));
    m_newChat->setAccessibleName(QStringLiteral("New chat"));
    m_newChat->setToolTip(QStringLiteral("New chat (Ctrl+N)"));
    m_newChat->setProperty("variant", QStringLiteral("outline"));
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search chats"));
    m_search->setAccessibleName(QStringLiteral("Search chats"));
    m_search->setToolTip(QStringLiteral("Search chats (Ctrl+F or Ctrl+K)"));
    // The magnifier is a picture in the field, not a control.
    m_searchIcon->setObjectName(QStringLiteral("searchIcon"));
    m_searchIcon->setFixedSize(16, 16);
    m_searchIcon->move(9, 0);
    // Typed text starts to the right of the magnifier, which lies over the field and takes no
    // space in its layout.
    m_search->setTextMargins(22, 0, 0, 0);
    m_search->installEventFilter(this);
    m_clearSearch = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setText(QStringLiteral("Clear search"));
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    m_clearSearch->setVisible(false);
    // QLineEdit makes its own tool button for the trailing action and offers no accessor for it,
    // so the button is looked up as a child. This has to come after addAction(), which creates it.
    for (QToolButton *button : m_search->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Clear search"));
    // The first search after the history load finds the index made.
    auto *warmer = new SearchIndexWarmer(store, *m_index, this);
    // Reading a large history leaves the allocator with free pages between the records it
    // keeps; once the loaded history is indexed they are handed back, once per run.
    connect(warmer, &SearchIndexWarmer::warmed, this, [this, warmer] {
        // An index warmed before the history has loaded does not count. The connection is kept in
        // that case, so that a later signal can still release the memory.
        if (!m_store.state().historyLoaded)
            return;
        disconnect(warmer, &SearchIndexWarmer::warmed, this, nullptr);
        if (m_host && m_host->hasProcess())
            m_host->process().releaseFreedMemory();
    });
    m_provider->setToolTip(QStringLiteral("AI Provider & Model (Ctrl+,)"));
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);

    // The folder and tag views follow when first opened: the first frame shows the main view.
    m_views->addWidget(m_main);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(8);
    brand->addWidget(m_icon);
    brand->addWidget(name, 1);
    brand->addWidget(m_collapse);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(12, 12, 12, 8);
    header->setSpacing(8);
    header->addLayout(brand);
    header->addWidget(m_newChat);
    header->addWidget(m_search);
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(8, 6, 8, 8);
    footer->setSpacing(2);
    footer->addWidget(m_provider);
    footer->addWidget(m_settings);
    auto *footerFrame = new QFrame(this);
    footerFrame->setObjectName(QStringLiteral("sidebarFooter"));
    footerFrame->setLayout(footer);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_views, 1);
    layout->addWidget(footerFrame);

    // Search: the applied text follows the typed one once it has rested.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        m_main->setSearchTyped(!text.isEmpty());
        m_searchTimer->start();
    });
    // Clearing goes through textChanged like typing, so the old search stays applied until the
    // timer runs out.
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_searchTimer, &QTimer::timeout, this, &HistorySidebar::applySearch);
    connect(m_newChat, &QPushButton::clicked, this, &HistorySidebar::startNewChat);

    // Lists.
    for (SidebarListView *list : {m_main->promptList(), m_main->bookmarkList()}) {
        connect(list, &SidebarListView::rowHit, this, &HistorySidebar::onChatHit);
        connect(list, &SidebarListView::contextMenuWanted, this, &HistorySidebar::onChatContext);
    }
    connect(m_main->folderList(), &SidebarListView::rowHit, this, &HistorySidebar::onFolderHit);
    // A context menu request is passed on as a hit on "More", so the right button and the row's
    // button open the same menu from one piece of code. The skill list below does likewise.
    connect(m_main->folderList(), &SidebarListView::contextMenuWanted, this,
            [this](const QModelIndex &index, const QPoint &at) {
                onFolderHit(index, RowHit{RowHit::Target::More, {}, {}, {}}, at);
            });
    connect(m_main->skillList(), &SidebarListView::rowHit, this, &HistorySidebar::onSkillHit);
    connect(m_main->skillList(), &SidebarListView::contextMenuWanted, this,
            [this](const QModelIndex &index, const QPoint &at) {
                onSkillHit(index, RowHit{RowHit::Target::More, {}, {}, {}}, at);
            });
    connect(m_main->tagList(), &SidebarListView::rowHit, this,
            [this](const QModelIndex &index, const RowHit &) {
                showTag(index.data(TagListModel::TagIdRole).toString());
            });
    connect(m_main->newFolderButton(), &QToolButton::clicked, this,
            [this] { folderDialog()->openCreate(); });
    connect(m_main->manageTagsAction(), &QAction::triggered, this, [this] {
        if (!m_tagLibrary)
            m_tagLibrary = new TagLibraryDialog(m_store, window());
        m_tagLibrary->open();
    });
    // Both signals end in one handler, which looks at m_view to decide whether folders or tags
    // matter.
    connect(&store, &AppStore::foldersChanged, this, &HistorySidebar::followFolders);
    connect(&store, &AppStore::tagsChanged, this, &HistorySidebar::followFolders);

    // Footer.
    connect(m_provider, &QPushButton::clicked, this, &HistorySidebar::providerSettingsRequested);
    connect(m_settings, &QPushButton::clicked, this, &HistorySidebar::openSettingsMenu);
    // The requests from here to the update check leave as signals of the sidebar, so a receiver
    // need not know the menu. Clearing the history and opening links are handled in this class
    // instead.
    connect(m_settingsMenu, &SettingsMenu::settingsRequested, this,
            &HistorySidebar::settingsDialogRequested);
    connect(m_settingsMenu, &SettingsMenu::themeRequested, this,
            &HistorySidebar::themeDialogRequested);
    connect(m_settingsMenu, &SettingsMenu::templatesRequested, this,
            &HistorySidebar::templateManagerRequested);
    connect(m_settingsMenu, &SettingsMenu::analyticsRequested, this,
            &HistorySidebar::analyticsRequested);
    connect(m_settingsMenu, &SettingsMenu::exportHistoryRequested, this,
            &HistorySidebar::historyExportRequested);
    connect(m_settingsMenu, &SettingsMenu::updateCheckRequested, this,
            &HistorySidebar::updateCheckRequested);
    connect(m_settingsMenu, &SettingsMenu::clearHistoryRequested, this,
            [this] { clearHistoryDialog()->open(); });
    connect(m_settingsMenu, &SettingsMenu::linkRequested, this,
            [this](const QUrl &url, const QString &failureLine) { openLink(url, failureLine); });

    connect(&themes, &ThemeManager::effectiveThemeChanged, this, &HistorySidebar::applyPalette);
    // The signal reports later changes of theme only, so the first colours are set by hand. The
    // call stands last because it touches the clear action, the main view and the settings menu,
    // which must exist by then.
    applyPalette();
}

HistorySidebar::~HistorySidebar() {
    // The dialogs belong to the window, which outlives the store they act on.
    delete m_folderDialog.data();
    // These are QPointers: a dialog that was never opened, or that has already gone with its
    // window, reads as null, and deleting null does nothing.
    delete m_renameDialog.data();
    delete m_clearDialog.data();
    delete m_tagLibrary.data();
}

// The version is asked for on the first show rather than in the constructor. m_shown keeps a
// sidebar that is hidden and shown again from asking a second time.
void HistorySidebar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        askVersion();
    }
}

bool HistorySidebar::eventFilter(QObject *watched, QEvent *event) {
    // The magnifier stays centred in the field at any height.
    if (watched == m_search && event->type() == QEvent::Resize)
        m_searchIcon->move(9, (m_search->height() - m_searchIcon->height()) / 2);
    return QWidget::eventFilter(watched, event);
}

// Fetches the version for the settings menu and falls back to "Unknown" when the command throws an
// Error. The sidebar may be destroyed while the command is pending, so a QPointer taken before the
// wait decides whether m_settingsMenu may still be touched.
QCoro::Task<> HistorySidebar::askVersion() {
    QPointer<HistorySidebar> self(this);
    QString version;
    try {
        version = co_await m_commands.invoke(QStringLiteral("get_app_version"));
    } catch (const Error &) {
        version = QStringLiteral("Unknown");
    }
    if (self)
        m_settingsMenu->setVersionText(version);
}

// Both arguments are taken by value because the coroutine can outlive the signal call that
// supplied them. After the wait it uses nothing but these copies, so unlike askVersion() it needs
// no check that the sidebar still exists.
QCoro::Task<> HistorySidebar::openLink(QUrl url, QString failureLine) {
    try {
        // Thrown inside the try block so that a missing host is logged in the same way as a link
        // that fails to open.
        if (!m_host)
            throw Error(QStringLiteral("Not running inside the host"));
        co_await m_host->urlOpener().openUrl(url);
    } catch (const Error &error) {
        qCCritical(lcUi).noquote() << failureLine << error.message();
    }
}

// Creates the page without switching to it; m_view and the stack's current page change in
// showFolder(). Code that reads m_folderView directly relies on m_view being Folder, or tests the
// pointer first.
SidebarChatsView *HistorySidebar::folderView() {
    if (!m_folderView)
        m_folderView = makeChatsView(SidebarChatsView::Kind::Folder);
    return m_folderView;
}

SidebarChatsView *HistorySidebar::tagView() {
    if (!m_tagView)
        m_tagView = makeChatsView(SidebarChatsView::Kind::Tag);
    return m_tagView;
}

SidebarChatsView *HistorySidebar::makeChatsView(SidebarChatsView::Kind kind) {
    // Made in the stack it stays in: a widget that moves is styled again.
    auto *view = new SidebarChatsView(kind, m_store, *m_index, m_views);
    m_views->addWidget(view);
    // applyPalette() reaches only the pages that exist when the theme changes, so a page made
    // later has to be given the current palette here.
    view->setPalette(m_themes.palette());
    connect(view->list(), &SidebarListView::rowHit, this, &HistorySidebar::onChatHit);
    connect(view->list(), &SidebarListView::contextMenuWanted, this,
            &HistorySidebar::onChatContext);
    connect(view, &SidebarChatsView::backRequested, this, &HistorySidebar::showMain);
    // startNewChat() files the chat by the folder on show, so the request is connected for the
    // folder page alone.
    if (kind == SidebarChatsView::Kind::Folder)
        connect(view, &SidebarChatsView::newChatRequested, this, &HistorySidebar::startNewChat);
    return view;
}

// Returns a reference, so the main view, which has no subject, needs a string that outlives the
// call: the static empty one. The other two cases dereference their page without a test, since
// m_view takes those values only in showFolder() and showTag(), which also make the page.
const QString &HistorySidebar::chosenId() const {
    static const QString none;
    switch (m_view) {
    case View::Folder:
        return m_folderView->subjectId();
    case View::Tag:
        return m_tagView->subjectId();
    case View::Main:
        break;
    }
    return none;
}

// The main view is updated even while hidden, because showMain() does not pass the search on. A
// hidden folder or tag page is skipped: it receives m_applied when it is next opened.
void HistorySidebar::applySearch() {
    m_applied = m_search->text();
    m_main->setSearch(m_applied);
    if (m_view == View::Folder)
        m_folderView->setSearch(m_applied);
    if (m_view == View::Tag)
        m_tagView->setSearch(m_applied);
}

void HistorySidebar::showMain() {
    m_view = View::Main;
    m_views->setCurrentWidget(m_main);
}

// The page gets the applied search before its folder, and becomes current last, when its contents
// are set. Text still waiting for the timer is not lost: applySearch() finds m_view already at
// Folder and updates this page.
void HistorySidebar::showFolder(const Folder &folder) {
    m_view = View::Folder;
    folderView()->setSearch(m_applied);
    m_folderView->showFolder(folder);
    m_views->setCurrentWidget(m_folderView);
}

// Callers know a tag by its id, so the record is looked up first. For an id that is not in the
// store nothing changes, and the present view stays.
void HistorySidebar::showTag(const QString &tagId) {
    for (const Tag &tag : m_store.state().tags) {
        if (tag.id != tagId)
            continue;
        m_view = View::Tag;
        tagView()->setSearch(m_applied);
        m_tagView->showTag(tag);
        m_views->setCurrentWidget(m_tagView);
        return;
    }
}

void HistorySidebar::followFolders() {
    // The folder or tag on show may have been renamed or deleted.
    if (m_view == View::Folder) {
        for (const Folder &folder : m_store.state().folders) {
            if (folder.id == m_folderView->subjectId()) {
                // The signal also comes for changes to other folders, so the page is filled again
                // only when its heading no longer matches. If "Work" becomes "Office", the heading
                // differs and showFolder() runs; if another folder is renamed, nothing happens.
                if (m_folderView->heading()->text() != folder.name)
                    m_folderView->showFolder(folder);
                return;
            }
        }
        // Reached when the loop found no folder with the shown id, which means it was deleted; the
        // page would otherwise stay on a folder that no longer exists. The tag branch ends in the
        // same way.
        showMain();
    } else if (m_view == View::Tag) {
        for (const Tag &tag : m_store.state().tags)
            if (tag.id == m_tagView->subjectId())
                return;
        showMain();
    }
}

void HistorySidebar::startNewChat() {
    // From a folder's view the next chat is filed in that folder.
    if (m_view == View::Folder)
        m_store.selectFolder(m_folderView->subjectId());
    Q_EMIT newChatRequested();
}

// The icons are images drawn in a fixed colour, so a new theme means making them again; a style
// sheet cannot recolour them. The folder and tag pages are tested first because they may not have
// been opened yet.
void HistorySidebar::applyPalette() {
    const ThemePalette &palette = m_themes.palette();
    const QColor icon = palette.sidebarForeground;
    m_icon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("sparkles")),
                                       palette.primaryForeground, 14, devicePixelRatioF()));
    m_newChat->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("square-pen")), icon));
    m_collapse->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("panel-left-close")), icon));
    m_searchIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("search")),
                                             palette.mutedForeground, 14, devicePixelRatioF()));
    m_clearSearch->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("x")), palette.mutedForeground));
    m_provider->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("bot")), icon));
    m_settings->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("settings")), icon));
    m_main->setPalette(palette);
    if (m_folderView)
        m_folderView->setPalette(palette);
    if (m_tagView)
        m_tagView->setPalette(palette);
    m_settingsMenu->setPalette(palette);
}

TagLibraryDialog *HistorySidebar::tagLibrary() const {
    return m_tagLibrary;
}

// The dialog's parent is window() at the time of first use, not at construction, when the sidebar
// may not yet sit in its final window. Should that window destroy the dialog, the QPointer turns
// null and the next call makes a new one. The two dialogs below work alike.
FolderDialog *HistorySidebar::folderDialog() {
    if (!m_folderDialog)
        m_folderDialog = new FolderDialog(m_store, m_database, window());
    return m_folderDialog;
}

RenameChatDialog *HistorySidebar::renameDialog() {
    if (!m_renameDialog)
        m_renameDialog = new RenameChatDialog(m_store, window());
    return m_renameDialog;
}

ClearHistoryDialog *HistorySidebar::clearHistoryDialog() {
    if (!m_clearDialog)
        m_clearDialog = new ClearHistoryDialog(m_store, window());
    return m_clearDialog;
}

// The menu opens above the button, so its height must be known beforehand: populate() comes before
// sizeHint(). With a menu 200 high, the top is placed at -204 relative to the button, and the menu
// ends 4 pixels above it.
void HistorySidebar::openSettingsMenu() {
    m_settingsMenu->populate();
    const QSize size = m_settingsMenu->sizeHint();
    m_settingsMenu->popup(m_settings->mapToGlobal(QPoint(0, -size.height() - 4)));
}

// Places the menu to the right of the anchor with the bottom edges level. For an anchor of 40 by
// 40 and a menu 200 high, the corner lies at (44, -160), so the menu ends at 40, the anchor's own
// bottom.
void HistorySidebar::openSettingsMenuBeside(QWidget *anchor) {
    m_settingsMenu->populate();
    const QSize size = m_settingsMenu->sizeHint();
    m_settingsMenu->popup(
        anchor->mapToGlobal(QPoint(anchor->width() + 4, anchor->height() - size.height())));
}

// Keeps at most one current row menu. The previous one goes through deleteLater(), since this can
// run while that menu is still handling an event. A closed menu deletes itself, and m_rowMenu, a
// QPointer, then turns null, so rowMenu() does not return a dangling pointer.
QMenu *HistorySidebar::freshMenu() {
    if (m_rowMenu)
        m_rowMenu->deleteLater();
    m_rowMenu = new QMenu(this);
    m_rowMenu->setObjectName(QStringLiteral("sidebarRowMenu"));
    m_rowMenu->setAttribute(Qt::WA_DeleteOnClose);
    return m_rowMenu;
}

// Returns null, with no menu opened, when the store has no such chat. popup() does not wait for a
// choice, so the actions run after this function has returned. They therefore capture the id and
// not the chat pointer, whose record may have changed or gone by then.
QMenu *HistorySidebar::openChatMenu(const QString &chatId, const QPoint &globalPos) {
    const HistoryItem *chat = m_store.getHistoryItem(chatId);
    if (!chat)
        return nullptr;
    const ThemePalette &palette = m_themes.palette();
    const QColor icon = palette.popoverForeground;
    QMenu *menu = freshMenu();
    menu->setAccessibleName(QStringLiteral("More"));
    const bool bookmarked = chat->isBookmarked;
    const QString star = SvgIcons::lucide(QStringLiteral("star"));
    menu->addAction(bookmarked ? SvgIcons::filledIcon(star, kStarColour)
                               : SvgIcons::icon(star, icon),
                    bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark"),
                    this, [this, chatId] { m_store.toggleBookmark(chatId); });
    // The title is read now and handed to the rename dialog as it was when the menu opened.
    const QString title = SidebarText::fullChatTitle(*chat);
    menu->addAction(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("pencil")), icon),
                    QStringLiteral("Rename"), this,
                    [this, chatId, title] { renameDialog()->openFor(chatId, title); });
    QMenu *move =
        menu->addMenu(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("arrow-right-left")), icon),
                      QStringLiteral("Move to Project"));
    const QIcon folderIcon = SvgIcons::icon(SvgIcons::lucide(QStringLiteral("folder")), icon);
    for (const Folder &folder : m_store.state().folders) {
        if (folder.isDefault)
            continue;
        // folderId is optional, and an empty optional equals no id, so a chat without a folder
        // gets no tick.
        const bool here = chat->folderId == folder.id;
        // QMenu draws the text after a tab in the shortcut column, so "Work\t✓" shows the name on
        // the left and the tick at the right edge.
        QAction *action =
            move->addAction(folderIcon, here ? folder.name + QStringLiteral("\t✓") : folder.name);
        action->setData(folder.id);
        // The folder's id is copied into the lambda, because the loop variable refers to the
        // store's list and must not be used once the menu is open.
        connect(action, &QAction::triggered, this,
                [this, chatId, id = folder.id] { m_store.moveHistoryToFolder(chatId, id); });
    }
    // This test has to come before the separator and "Remove from project" are added, which would
    // make the submenu non-empty. The two cases exclude each other: a chat can be in a project
    // only if there is one to list.
    if (move->isEmpty())
        move->addAction(QStringLiteral("No projects available"))->setEnabled(false);
    // A chat in a project can go back where new chats go, without deleting the project.
    const Folder *home = m_store.getDefaultFolder();
    // Copied for the same reason as the folder ids above. Without a default folder it is an empty
    // string, and that is what the action passes on.
    const QString homeId = home ? home->id : QString();
    // Asks whether the chat's folder is among the store's projects, not merely whether folderId is
    // set. A chat in the default folder, or with an id that matches no folder, is not offered the
    // removal.
    const bool inProject = std::any_of(
        m_store.state().folders.cbegin(), m_store.state().folders.cend(),
        [chat](const Folder &folder) { return !folder.isDefault && chat->folderId == folder.id; });
    if (inProject) {
        move->addSeparator();
        move->addAction(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("undo-2")), icon),
                        QStringLiteral("Remove from project"), this,
                        [this, chatId, homeId] { m_store.moveHistoryToFolder(chatId, homeId); });
    }
    menu->addSeparator();
    menu->addAction(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("trash-2")), palette.destructive),
        QStringLiteral("Delete"), this, [this, chatId] { m_store.deleteHistoryItem(chatId); });
    menu->popup(globalPos);
    return menu;
}

// Serves the chat lists of all the pages, so the model is taken from the index and not from a
// member. An invalid index has no model, the cast gives null, and the hit is ignored.
void HistorySidebar::onChatHit(const QModelIndex &index, const RowHit &hit,
                               const QPoint &globalPos) {
    const auto *model = qobject_cast<const ChatListModel *>(index.model());
    const HistoryItem *chat = model ? model->chatAt(index.row()) : nullptr;
    if (!chat)
        return;
    // A copy, because toggling or deleting changes the store's history, and the chat pointer must
    // not be relied on after that.
    const QString chatId = chat->id;
    switch (hit.target) {
    case RowHit::Target::Row:
        Q_EMIT openChatRequested(chatId);
        break;
    case RowHit::Target::More:
        openChatMenu(chatId, globalPos);
        break;
    case RowHit::Target::Star:
        m_store.toggleBookmark(chatId);
        break;
    case RowHit::Target::Delete:
        m_store.deleteHistoryItem(chatId);
        break;
    case RowHit::Target::Tag:
        showTag(hit.tagId);
        break;
    case RowHit::Target::None:
        break;
    }
}

// The model decides which menu a chat gets: the prompt list opens the full one, the tag page none,
// the bookmark list only the bookmark entry, and the folder page that entry and "Delete".
void HistorySidebar::onChatContext(const QModelIndex &index, const QPoint &globalPos) {
    const auto *model = qobject_cast<const ChatListModel *>(index.model());
    const HistoryItem *chat = model ? model->chatAt(index.row()) : nullptr;
    if (!chat)
        return;
    if (model == m_main->promptModel()) {
        openChatMenu(chat->id, globalPos);
        return;
    }
    // The tag page is created late, so the pointer is tested before its model is compared; the
    // folder page is treated the same way below.
    if (m_tagView && model == m_tagView->model())
        return;
    // The hover buttons of the other lists, for the keyboard and the right button.
    const QString chatId = chat->id;
    QMenu *menu = freshMenu();
    menu->addAction(chat->isBookmarked ? QStringLiteral("Remove bookmark")
                                       : QStringLiteral("Bookmark"),
                    this, [this, chatId] { m_store.toggleBookmark(chatId); });
    if (m_folderView && model == m_folderView->model())
        menu->addAction(QStringLiteral("Delete"), this,
                        [this, chatId] { m_store.deleteHistoryItem(chatId); });
    menu->popup(globalPos);
}

void HistorySidebar::onFolderHit(const QModelIndex &index, const RowHit &hit,
                                 const QPoint &globalPos) {
    if (!index.isValid())
        return;
    // A copy and not a reference: the menu's actions need the record later, and
    // FolderListModel::refresh() may have replaced its list by then. In showFolder() too, the
    // record stays valid whatever the model does meanwhile.
    const Folder folder = m_main->folderModel()->folderAt(index.row());
    if (hit.target == RowHit::Target::Row) {
        showFolder(folder);
        return;
    }
    // Other targets, such as a hit on no part of the row, end here without a menu.
    if (hit.target != RowHit::Target::More)
        return;
    const ThemePalette &palette = m_themes.palette();
    QMenu *menu = freshMenu();
    menu->setAccessibleName(QStringLiteral("More"));
    menu->addAction(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("pencil")), palette.popoverForeground),
        QStringLiteral("Rename"), this, [this, folder] { folderDialog()->openRename(folder); });
    menu->addAction(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("trash-2")), palette.destructive),
        QStringLiteral("Delete"), this, [this, folder] { folderDialog()->openDelete(folder); });
    menu->popup(globalPos);
}

// A click on the row leaves as a signal with the skill's id; "More" opens a menu whose actions go
// to the store. An invalid index matches neither case and is dropped before skillAt() is called.
void HistorySidebar::onSkillHit(const QModelIndex &index, const RowHit &hit,
                                const QPoint &globalPos) {
    if (index.isValid() && hit.target == RowHit::Target::Row) {
        Q_EMIT openSkillRequested(m_main->skillModel()->skillAt(index.row()).id);
        return;
    }
    if (!index.isValid() || hit.target != RowHit::Target::More)
        return;
    // The reference serves only while the menu is being built. The actions capture skillId, a
    // copy, since the skill may have left the model's list by the time one is chosen.
    const Skill &skill = m_main->skillModel()->skillAt(index.row());
    const QString skillId = skill.id;
    const ThemePalette &palette = m_themes.palette();
    QMenu *menu = freshMenu();
    menu->setAccessibleName(QStringLiteral("More"));
    menu->addAction(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("star")), palette.popoverForeground),
        skill.isBookmarked ? QStringLiteral("Unbookmark") : QStringLiteral("Bookmark"), this,
        [this, skillId] { m_store.toggleSkillBookmark(skillId); });
    menu->addSeparator();
    menu->addAction(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("trash-2")), palette.destructive),
        QStringLiteral("Delete"), this, [this, skillId] { deleteSkill(skillId); });
    menu->popup(globalPos);
}

// The id is taken by value so that it lives in the coroutine while the store works; the menu that
// supplied it is closed by then. An Error is caught and logged here because the menu action drops
// the returned task, so no caller would see it.
QCoro::Task<> HistorySidebar::deleteSkill(QString skillId) {
    try {
        co_await m_store.deleteSkill(skillId);
    } catch (const Error &error) {
        qCCritical(lcUi).noquote() << "Failed to delete skill:" << error.message();
    }
}

} // namespace quilltide
