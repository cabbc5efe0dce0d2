/*
 * Puts a back button, a heading, an optional new-chat button and a list pane under one another,
 * with one constructor for both kinds. The kind is fixed at construction and decides the
 * delegate's style, the empty texts and whether m_newChat exists. showFolder() serves a folder
 * view and showTag() a tag view: each records the subject, sets the heading and narrows the model,
 * to which setSearch() also passes its text. Icons are set only in setPalette(), so the view has
 * none until that has run.
 */
#include "ui/sidebar/sidebarchatsview.h"

#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/chatrowdelegate.h"
#include "ui/sidebar/sidebarlistpane.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

// The delegate's initialiser dereferences m_model, so m_model has to stay declared before
// m_delegate.
SidebarChatsView::SidebarChatsView(Kind kind, const AppStore &store, ChatSearchIndex &index,
                                   QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_model(new ChatListModel(store, index, this))
    , m_delegate(new ChatRowDelegate(*m_model,
                                     kind == Kind::Folder ? ChatRowDelegate::Style::Folder
                                                          : ChatRowDelegate::Style::Tag,
                                     this))
    , m_back(new QPushButton(QStringLiteral("Back"), this))
    , m_icon(new QLabel(this))
    , m_heading(new QLabel(this)) {
    m_back->setObjectName(QStringLiteral("sidebarBack"));
    m_back->setProperty("variant", QStringLiteral("ghost"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    // Maximum stops the button at its size hint; the stretch beside it in the layout takes the
    // rest of the width.
    m_back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_heading->setObjectName(QStringLiteral("sidebarViewHeading"));
    // A label guesses the format by default, so a folder or tag name that looks like HTML would be
    // rendered as rich text.
    m_heading->setTextFormat(Qt::PlainText);
    m_icon->setFixedSize(16, 16);

    // Made without a parent, because the pane adopts it in its constructor.
    auto *list = new SidebarListView;
    list->setObjectName(kind == Kind::Folder ? QStringLiteral("folderChats")
                                             : QStringLiteral("tagChats"));
    list->setModel(m_model);
    list->setRowDelegate(m_delegate);
    m_pane = new SidebarListPane(list, this);
    // follow() connects to the model the list has at that moment, so it has to come after
    // setModel().
    m_pane->follow();
    if (kind == Kind::Folder)
        m_pane->setEmptyText(QStringLiteral("No chats in this folder"),
                             QStringLiteral("Create a new chat to get started"));
    else
        m_pane->setEmptyText(QStringLiteral("No prompts with this tag"),
                             QStringLiteral("Tag some versions to see them here"));

    auto *title = new QHBoxLayout;
    title->setContentsMargins(8, 0, 8, 0);
    title->setSpacing(8);
    title->addWidget(m_icon);
    title->addWidget(m_heading, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    auto *back = new QHBoxLayout;
    back->setContentsMargins(4, 0, 8, 0);
    back->addWidget(m_back);
    back->addStretch(1);
    layout->addLayout(back);
    layout->addLayout(title);
    // In a tag view m_newChat stays null, and newChatButton() returns null with it.
    if (kind == Kind::Folder) {
        // Named before any folder is shown: a screen reader walks hidden pages too.
        m_newChat = new QPushButton(QStringLiteral("New chat"), this);
        m_newChat->setAccessibleName(m_newChat->text());
        m_newChat->setObjectName(QStringLiteral("newChatInFolder"));
        m_newChat->setProperty("variant", QStringLiteral("outline"));
        auto *button = new QHBoxLayout;
        button->setContentsMargins(8, 0, 8, 0);
        button->addWidget(m_newChat);
        layout->addLayout(button);
        connect(m_newChat, &QPushButton::clicked, this, &SidebarChatsView::newChatRequested);
    }
    layout->addWidget(m_pane, 1);
    connect(m_back, &QPushButton::clicked, this, &SidebarChatsView::backRequested);
}

SidebarListView *SidebarChatsView::list() const {
    return m_pane->list();
}

void SidebarChatsView::showFolder(const Folder &folder) {
    m_subjectId = folder.id;
    m_heading->setText(folder.name);
    m_heading->setAccessibleName(folder.name);
    // The button exists only in a folder view, so calling this on a tag view would dereference a
    // null pointer.
    m_newChat->setText(QStringLiteral("New chat in ") + folder.name);
    m_newChat->setAccessibleName(m_newChat->text());
    // The filter is copied and only its folder replaced, which keeps whatever else is set in it.
    ChatListFilter filter = m_model->filter();
    filter.folderId = folder.id;
    m_model->setFilter(filter);
}

void SidebarChatsView::showTag(const Tag &tag) {
    m_subjectId = tag.id;
    m_heading->setText(QStringLiteral("Tag: ") + tag.name);
    // Taken from the label, so the spoken name includes the "Tag: " prefix just as the visible one
    // does.
    m_heading->setAccessibleName(m_heading->text());
    m_model->setTag(tag.id);
}

void SidebarChatsView::setSearch(const QString &applied) {
    m_model->setSearch(applied);
}

void SidebarChatsView::setPalette(const ThemePalette &palette) {
    m_delegate->setPalette(palette);
    const QColor icon = palette.sidebarForeground;
    m_back->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-left")), icon));
    m_icon->setPixmap(SvgIcons::pixmap(
        SvgIcons::lucide(m_kind == Kind::Folder ? QStringLiteral("folder") : QStringLiteral("tag")),
        icon, 16, devicePixelRatioF()));
    if (m_newChat)
        m_newChat->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("plus")), icon));
    // The rows are painted by the delegate rather than by widgets of their own, so the viewport is
    // asked to repaint them in the new colours.
    list()->viewport()->update();
}

} // namespace quilltide
