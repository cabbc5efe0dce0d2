/*
 * A popup with two pages, the list of tags and the creation form. The list is rebuilt whole by
 * setTags(): one row for each tag, a rule if there are tags, and the create entry last. Each row
 * carries its kind as item data, which the delegate reads to paint it and choose() reads to act on
 * it. The menu changes no selection itself; it emits toggled() or createRequested() and shows the
 * new state when its owner calls setTags() again.
 */
#include "ui/tags/tagpickermenu.h"

#include "ui/sidebar/tagchippainter.h"
#include "ui/tags/tagcreateform.h"
#include "ui/widgets/svgicons.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kMaxListHeight = 240;
constexpr int kIcon = 14;

// The roles start at Qt::UserRole so that they do not collide with Qt's own, such as the check
// state that is also stored on tag rows.
enum Role { TagIdRole = Qt::UserRole, KindRole, TagRole };
enum class Kind { Tag, Separator, Create };

// A row without KindRole would read as 0, which is Kind::Tag, so every row has to set it.
Kind kindOf(const QModelIndex &index) {
    return static_cast<Kind>(index.data(KindRole).toInt());
}

// Tag entries as chips with a check mark at the right while selected; a rule; the create entry
// with its plus sign.
class TagMenuDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by TagPickerMenu::setPalette(); the view does not notice a change here and has to be
    // repainted by the caller.
    ThemePalette palette;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const Kind kind = kindOf(index);
        if (kind == Kind::Separator) {
            painter->fillRect(
                QRect(option.rect.left(), option.rect.center().y(), option.rect.width(), 1),
                palette.border);
            return;
        }
        const bool active = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        if (active) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.accent);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 4, 4);
            painter->restore();
        }
        const QColor text = active ? palette.accentForeground : palette.popoverForeground;
        // Icons are rendered at the device's pixel ratio so that they stay sharp on scaled
        // screens.
        const qreal ratio = painter->device()->devicePixelRatioF();
        // Centres the icon: in a 30 pixel row starting at 0 the centre is 14, so the icon covers 7
        // to 20.
        const int iconTop = option.rect.center().y() - kIcon / 2;
        if (kind == Kind::Create) {
            painter->drawPixmap(
                option.rect.left() + 8, iconTop,
                SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("plus")), text, kIcon, ratio));
            painter->save();
            painter->setPen(text);
            painter->drawText(option.rect.adjusted(8 + kIcon + 8, 0, -8, 0),
                              Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const Tag tag = index.data(TagRole).value<Tag>();
        const QFont font = TagChipPainter::font(option.font);
        QSize size = TagChipPainter::sizeFor(tag, font);
        // Room is kept for the check mark whether or not it is drawn, so a chip keeps its width
        // when toggled. In a row 232 wide the chip gets at most 194 pixels and ends at 201, while
        // the check mark starts at 209.
        size.setWidth(std::min(size.width(), option.rect.width() - 16 - kIcon - 8));
        TagChipPainter::paint(
            painter,
            QRect(QPoint(option.rect.left() + 8, option.rect.center().y() - size.height() / 2),
                  size),
            tag, palette, font);
        if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            painter->drawPixmap(
                option.rect.right() - 8 - kIcon, iconTop,
                SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("check")), text, kIcon, ratio));
    }

    // fitList() adds these heights up, so a change here also changes how many rows fit before the
    // list scrolls.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {option.rect.width(), kindOf(index) == Kind::Separator ? 9 : 30};
    }

    // The entries are chosen by the menu itself, not by a check box of the view's own.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override {
        return false;
    }
};

} // namespace

// The label, list and form are created without a parent; adding them to the layout and the page
// stack below gives them one. The order of the two addWidget() calls on m_pages fixes the page
// numbers, 0 for the list and 1 for the form.
TagPickerMenu::TagPickerMenu(QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_pages(new QStackedWidget(this))
    , m_selectLabel(new QLabel(QStringLiteral("Select Tags")))
    , m_list(new QListWidget)
    , m_form(new TagCreateForm) {
    setObjectName(QStringLiteral("tagMenu"));
    setAccessibleName(QStringLiteral("Tags"));
    setFixedWidth(kWidth);
    m_selectLabel->setObjectName(QStringLiteral("tagMenuLabel"));
    m_list->setObjectName(QStringLiteral("tagMenuList"));
    m_list->setAccessibleName(QStringLiteral("Select Tags"));
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // setPalette() casts the list's delegate back to this type, so no other kind may be installed.
    m_list->setItemDelegate(new TagMenuDelegate(m_list));
    m_list->installEventFilter(this);

    auto *listPage = new QWidget;
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(4, 4, 4, 4);
    listLayout->setSpacing(2);
    listLayout->addWidget(m_selectLabel);
    listLayout->addWidget(m_list);
    m_pages->addWidget(listPage);
    m_pages->addWidget(m_form);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_list, &QListWidget::itemClicked, this, &TagPickerMenu::choose);
    connect(m_form, &TagCreateForm::createRequested, this, &TagPickerMenu::createRequested);
    // Cancelling returns to the list with the menu still open, whereas dismissing closes it. Both
    // go back to the list page first.
    connect(m_form, &TagCreateForm::cancelled, this, [this] {
        showList();
        m_list->setFocus(Qt::PopupFocusReason);
    });
    connect(m_form, &TagCreateForm::dismissed, this, [this] {
        showList();
        hide();
    });
    // Even an empty menu gets its create entry, so createRow() is valid from the start.
    setTags({}, {});
}

// The current row is read first because clearing loses it, and it is restored by position, so the
// keyboard cursor stays put while tags are toggled. It falls back to 0 if the row no longer exists
// or is now the rule: with three tags the create entry is row 4, but after a fourth is added row 4
// is the rule.
void TagPickerMenu::setTags(const QList<Tag> &tags, const QSet<QString> &selectedIds) {
    const int current = m_list->currentRow();
    m_list->clear();
    for (const Tag &tag : tags) {
        auto *item = new QListWidgetItem(tag.name, m_list);
        item->setData(KindRole, static_cast<int>(Kind::Tag));
        item->setData(TagIdRole, tag.id);
        item->setData(TagRole, QVariant::fromValue(tag));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(selectedIds.contains(tag.id) ? Qt::Checked : Qt::Unchecked);
    }
    if (!tags.isEmpty()) {
        auto *rule = new QListWidgetItem(m_list);
        rule->setData(KindRole, static_cast<int>(Kind::Separator));
        // Without flags the rule cannot be selected or clicked, and the arrow keys pass over it.
        rule->setFlags(Qt::NoItemFlags);
    }
    auto *create = new QListWidgetItem(QStringLiteral("Create New Tag"), m_list);
    create->setData(KindRole, static_cast<int>(Kind::Create));
    m_selectLabel->setVisible(!tags.isEmpty());
    const int row = current >= 0 && current < m_list->count() &&
                            m_list->item(current)->flags() != Qt::NoItemFlags
                        ? current
                        : 0;
    m_list->setCurrentRow(row);
    fitList();
}

void TagPickerMenu::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    static_cast<TagMenuDelegate *>(m_list->itemDelegate())->palette = palette;
    m_form->setPalette(palette);
    m_list->viewport()->update();
}

// Opens 4 pixels below the anchor, or above it if the bottom would leave the screen. With a 32
// pixel anchor at 700, a menu 250 high and a screen ending at 899, 736 + 250 is too far, so the
// menu goes to 700 - 250 - 4 = 446. The page and size are settled first because height() is used
// for this.
void TagPickerMenu::popUnder(QWidget *anchor) {
    showList();
    m_list->setCurrentRow(0);
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        if (at.y() + height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        // std::clamp needs a lower bound no greater than the upper one; the inner max keeps that
        // true when the menu is wider than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(at);
    show();
    m_list->setFocus(Qt::PopupFocusReason);
}

void TagPickerMenu::showList() {
    showPage(0);
}

void TagPickerMenu::showForm() {
    showPage(1);
    m_form->focusName();
}

void TagPickerMenu::showPage(int page) {
    // The menu takes the height of the page shown, not of the tallest one.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == page ? QSizePolicy::Preferred
                                                                            : QSizePolicy::Ignored);
    m_pages->setCurrentIndex(page);
    m_pages->adjustSize();
    adjustSize();
}

bool TagPickerMenu::showsForm() const {
    return m_pages->currentIndex() == 1;
}

int TagPickerMenu::createRow() const {
    return m_list->count() - 1;
}

// Handles the choosing keys before the list does, so that Space and Return act on the current row
// as a click would. Other keys, such as the arrows, go on to the list.
bool TagPickerMenu::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            choose(m_list->currentItem());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TagPickerMenu::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Going back to the list before hiding means that a half-finished form is not the page
        // left behind.
        showList();
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TagPickerMenu::choose(QListWidgetItem *item) {
    if (!item)
        return;
    switch (static_cast<Kind>(item->data(KindRole).toInt())) {
    case Kind::Tag:
        // The owner may answer this signal by calling setTags(), which deletes all the items, so
        // `item` must not be used after it.
        Q_EMIT toggled(item->data(TagIdRole).toString());
        break;
    case Kind::Create:
        showForm();
        break;
    case Kind::Separator:
        break;
    }
}

// Makes the list just as high as its rows, up to the limit. Six tags with the rule and the create
// entry need 6 * 30 + 9 + 30 = 219 pixels plus the frame; seven need 249, so the list stops at 240
// and scrolls. While hidden the menu is not resized here, as popUnder() does that on opening.
void TagPickerMenu::fitList() {
    int height = 0;
    for (int row = 0; row < m_list->count(); ++row)
        height += m_list->sizeHintForRow(row);
    m_list->setFixedHeight(std::min(kMaxListHeight, height + 2 * m_list->frameWidth()));
    if (isVisible())
        adjustSize();
}

} // namespace quilltide
