/*
 * Shows the templates in groups inside the window of the widget it opens under, and reports the
 * chosen id. setTemplates() has to run before popUnder(), since it builds the rows and fixes the
 * height used for placing. While the list is open, an application-wide event filter closes it on a
 * press or focus change elsewhere in the window, and hideEvent() takes that filter away again.
 * Rows carry their id, group and flags as item data, which the delegate, the hover card and the
 * pinned heading read back.
 */
#include "ui/templates/templatepickerpopup.h"

#include "refine/templatecategory.h"
#include "ui/templates/templatehovercard.h"
#include "ui/widgets/hoverintent.h"
#include "ui/widgets/svgicons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kWidth = 300;
constexpr int kInfoSize = 14;

// HeaderRole marks the group headings. GroupRole is set on headings and entries alike, so
// updateSticky() can read the group from whichever row is at the top.
enum Role {
    IdRole = Qt::UserRole,
    HeaderRole,
    InfoRole,
    GroupRole,
};

// Group labels drawn small and muted; entries followed by the info mark when described.
class TemplateItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Both are set by TemplatePickerPopup::setPalette(), which also asks for the repaint.
    QIcon info;
    QColor muted;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (index.data(HeaderRole).toBool()) {
            // The painter is shared by all rows, so the font and pen set for a heading must not
            // leak into the next one.
            painter->save();
            QFont font = option.font;
            font.setPixelSize(12);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(muted);
            painter->drawText(option.rect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(InfoRole).toBool())
            return;
        // The option passed in has no text yet; initStyleOption() fills in the text and font of
        // this row, which the width is measured from.
        QStyleOptionViewItem textOption = option;
        initStyleOption(&textOption, index);
        const int textWidth = textOption.fontMetrics.horizontalAdvance(textOption.text);
        // The mark follows the name but stays inside the row. In a row from 0 to 289, a name 100
        // wide puts it at 114; a name 280 wide would give 294, so it stops at 269.
        const int x =
            std::min(option.rect.left() + 8 + textWidth + 6, option.rect.right() - kInfoSize - 6);
        const QRect mark(x, option.rect.center().y() - kInfoSize / 2, kInfoSize, kInfoSize);
        info.paint(painter, mark);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The numbers are minimum heights, so a larger font can still make a row taller.
        size.setHeight(std::max(size.height(), index.data(HeaderRole).toBool() ? 28 : 32));
        return size;
    }
};

} // namespace

TemplatePickerPopup::TemplatePickerPopup()
    : m_list(new QListWidget(this))
    , m_sticky(new QLabel(m_list))
    , m_card(new TemplateHoverCard)
    , m_hover(new HoverIntent(this)) {
    setObjectName(QStringLiteral("templatePopup"));
    setAccessibleName(QStringLiteral("Prompt templates"));
    m_list->setObjectName(QStringLiteral("templateList"));
    m_list->setAccessibleName(QStringLiteral("Prompt templates"));
    // Without tracking, itemEntered would come only while a mouse button is held down.
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by pixels lets a heading stop partway under the pinned one, which updateSticky()
    // needs for its gradual push.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setItemDelegate(new TemplateItemDelegate(m_list));
    m_list->viewport()->installEventFilter(this);
    // The pinned heading is a child of the list, not of its viewport, so scrolling does not carry
    // it along. Presses pass through to the row below it.
    m_sticky->setObjectName(QStringLiteral("stickyHeader"));
    m_sticky->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sticky->setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_list);
    setFixedWidth(kWidth);

    connect(m_list, &QListWidget::itemClicked, this, &TemplatePickerPopup::choose);
    connect(m_list, &QListWidget::itemActivated, this, &TemplatePickerPopup::choose);
    connect(m_list, &QListWidget::itemEntered, this, [this](QListWidgetItem *item) {
        if (item->data(HeaderRole).toBool())
            m_hover->leave();
        else
            m_hover->enter(item->data(IdRole).toString());
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TemplatePickerPopup::updateSticky);
    connect(m_hover, &HoverIntent::openRequested, this, &TemplatePickerPopup::openCard);
    connect(m_hover, &HoverIntent::closeRequested, this, [this] {
        if (m_card)
            m_card->hide();
    });
}

// Once popUnder() has made the window its parent, the card no longer goes with the list by itself.
// If the window destroyed it first, the pointer is null and the delete does nothing.
TemplatePickerPopup::~TemplatePickerPopup() {
    // The card lives in the window beside the list.
    delete m_card.data();
}

TemplateHoverCard *TemplatePickerPopup::hoverCard() const {
    return m_card;
}

void TemplatePickerPopup::setTemplates(const QList<SystemPrompt> &templates,
                                       const QString &selectedId) {
    // Kept for openCard(), because the items hold only the id and name of a template, not its
    // description.
    m_templates = templates;
    m_list->clear();
    for (const auto &[category, members] : TemplateCategory::group(templates)) {
        auto *header = new QListWidgetItem(category.label, m_list);
        // Without flags a heading can be neither selected nor reached with the arrow keys.
        header->setFlags(Qt::NoItemFlags);
        header->setData(HeaderRole, true);
        header->setData(GroupRole, category.label);
        for (const SystemPrompt &prompt : members) {
            auto *entry = new QListWidgetItem(prompt.name, m_list);
            entry->setData(IdRole, prompt.id);
            entry->setData(GroupRole, category.label);
            const bool described = prompt.description && !prompt.description->isEmpty();
            entry->setData(InfoRole, described);
            entry->setData(Qt::AccessibleTextRole,
                           described ? prompt.name + QStringLiteral(", has description")
                                     : prompt.name);
            if (prompt.id == selectedId)
                m_list->setCurrentItem(entry);
        }
    }
    int contentHeight = 0;
    for (int row = 0; row < m_list->count(); ++row)
        contentHeight += m_list->sizeHintForRow(row);
    // The 8 is the layout's margin of 4 above and below, so the whole popup stays within
    // kMaxHeight. Two headings of 28 and five entries of 32 make 216 plus the frame; a longer list
    // scrolls.
    m_list->setFixedHeight(std::min(kMaxHeight - 8, contentHeight + 2 * m_list->frameWidth()));
    adjustSize();
    updateSticky();
}

void TemplatePickerPopup::setPalette(const ThemePalette &palette) {
    m_infoIcon = SvgIcons::icon(SvgIcons::lucide(QStringLiteral("info")), palette.mutedForeground);
    // The cast holds because the constructor installed this delegate type; changing the delegate
    // there means changing this too.
    auto *delegate = static_cast<TemplateItemDelegate *>(m_list->itemDelegate());
    delegate->info = m_infoIcon;
    delegate->muted = palette.mutedForeground;
    m_list->viewport()->update();
}

void TemplatePickerPopup::popUnder(QWidget *anchor) {
    m_anchor = anchor;
    QWidget *window = anchor->window();
    // Positions below are in window coordinates, so list and card must be children of the anchor's
    // window. setParent() hides a widget, which is why show() comes later.
    if (parentWidget() != window) {
        setParent(window);
        if (m_card)
            m_card->setParent(window);
    }
    // With a window 600 high, an anchor at 500 that is 30 high and a list of 200, the place below
    // is 534 and would end at 734. The list then goes above, at 500 - 200 - 4 = 296.
    QPoint at = anchor->mapTo(window, QPoint(0, anchor->height() + 4));
    if (at.y() + height() > window->height())
        at.setY(std::max(0, anchor->mapTo(window, QPoint(0, 0)).y() - height() - 4));
    // The inner max keeps the upper bound from dropping below 0 when the list is wider than the
    // window; std::clamp needs its bounds in order.
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - width())));
    move(at);
    show();
    raise();
    // On the application the filter sees presses and focus changes of every widget. hideEvent()
    // removes it, so it costs nothing while the list is closed.
    qApp->installEventFilter(this);
    m_list->setFocus();
    if (QListWidgetItem *current = m_list->currentItem())
        m_list->scrollToItem(current, QAbstractItemView::PositionAtCenter);
    updateSticky();
}

QString TemplatePickerPopup::stickyLabel() const {
    return m_sticky->isVisible() ? m_sticky->text() : QString();
}

// Serves two installations: the one on the application, which matters only while the list is open,
// and the lasting one on the list's viewport.
bool TemplatePickerPopup::eventFilter(QObject *watched, QEvent *event) {
    if (isVisible() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const bool inside = widget == this || isAncestorOf(widget);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!inside && widget->window() == window()) {
                // Except on the anchor, the press still goes on to its widget, so one click both
                // closes the list and acts where it landed.
                hide();
                // A click on the picker itself only closes the list.
                if (m_anchor && (widget == m_anchor || m_anchor->isAncestorOf(widget)))
                    return true;
            }
            break;
        case QEvent::FocusIn:
            if (!inside && widget->window() == window())
                hide();
            break;
        default:
            break;
        }
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::Leave)
            m_hover->leave();
        else if (event->type() == QEvent::Resize)
            updateSticky();
    }
    return QFrame::eventFilter(watched, event);
}

// Every way of closing ends here, whether by choice, Escape, a press outside or lost focus, so the
// cleanup is done once for all of them.
void TemplatePickerPopup::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    qApp->removeEventFilter(this);
    m_hover->closeNow();
    if (m_card)
        m_card->hide();
    // Focus goes back to the anchor only if it is still in the list or nowhere. When the user
    // moved it to another field, it stays there.
    if (m_anchor && (!QApplication::focusWidget() || isAncestorOf(QApplication::focusWidget())))
        m_anchor->setFocus();
}

void TemplatePickerPopup::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TemplatePickerPopup::choose(QListWidgetItem *item) {
    if (!item || item->data(HeaderRole).toBool())
        return;
    // The id is copied first, as a receiver may refill the list and so delete the item. Hiding
    // before the signal also gives the focus back before the receiver acts.
    const QString id = item->data(IdRole).toString();
    hide();
    Q_EMIT templateChosen(id);
}

void TemplatePickerPopup::openCard(const QString &id) {
    if (!m_card)
        return;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(IdRole).toString() != id)
            continue;
        for (const SystemPrompt &prompt : std::as_const(m_templates)) {
            if (prompt.id != id)
                continue;
            // Filling the card also resizes it, so this must come before its width and height are
            // used below.
            m_card->setTemplate(prompt, item->data(GroupRole).toString());
            // Beside the list, to the right; to the left when the window ends first.
            QWidget *window = parentWidget();
            const QRect rect = m_list->visualItemRect(item);
            // A list from 400 to 699 puts the card at 705. If the card is 300 wide and the window
            // 900, it would end at 1005, so it moves to 400 - 6 - 300 = 94.
            int x = geometry().right() + 6;
            if (x + m_card->width() > window->width())
                x = std::max(0, geometry().left() - 6 - m_card->width());
            int y = m_list->viewport()->mapTo(window, rect.topLeft()).y();
            // Level with its row, but moved up as far as needed to end inside the window.
            y = std::clamp(y, 0, std::max(0, window->height() - m_card->height()));
            m_card->move(x, y);
            m_card->show();
            m_card->raise();
            return;
        }
    }
}

void TemplatePickerPopup::updateSticky() {
    // The row under the viewport's top corner, be it a heading or an entry, names the group to
    // pin.
    const QModelIndex top = m_list->indexAt(QPoint(1, 1));
    if (!top.isValid() || m_list->count() == 0) {
        m_sticky->hide();
        return;
    }
    m_sticky->setText(top.data(GroupRole).toString());
    const QRect viewport = m_list->viewport()->geometry();
    // Row 0 is a heading whenever the list has rows, so this is the height of a heading.
    const int height = m_list->sizeHintForRow(0);
    // The next group's heading pushes this one up as it arrives, so the two never overlap.
    int offset = 0;
    for (int row = top.row() + 1; row < m_list->count(); ++row) {
        const QRect rect = m_list->visualItemRect(m_list->item(row));
        // Rows from here on start below the pinned heading and cannot touch it.
        if (rect.top() >= height)
            break;
        if (m_list->item(row)->data(HeaderRole).toBool()) {
            // With a height of 28 and the next heading at 10, the offset is -18: the label moves
            // up by 18 and the mask leaves its lower 10 pixels showing.
            offset = std::min(0, rect.top() - height);
            break;
        }
    }
    m_sticky->setGeometry(viewport.left(), viewport.top() + offset, viewport.width(), height);
    // Only the part inside the list shows.
    m_sticky->setMask(QRegion(0, -offset, viewport.width(), height + offset));
    m_sticky->show();
    m_sticky->raise();
}

} // namespace quilltide
