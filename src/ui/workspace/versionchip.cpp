/*
 * Shows one version as a compact row of buttons and badges and turns clicks, keys and pointer
 * moves into signals that carry the chip's index. setEntry stores the version and decides which
 * badges are visible; updateLook then draws the icons from that entry, the palette, the hover flag
 * and the keyboard focus. A change to any of these has to end in updateLook, or the icons stay as
 * they were. The chip changes no version itself: that is left to the receivers of its signals.
 */
#include "ui/workspace/versionchip.h"

#include "ui/widgets/svgicons.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace quilltide {

namespace {

constexpr int kIcon = 12;

// A rerun gives an empty string, which setEntry takes as the sign to hide the change badge.
QString changeTitle(ChangeType type) {
    switch (type) {
    case ChangeType::input:
        return QStringLiteral("Input changed");
    case ChangeType::framework:
        return QStringLiteral("Framework changed");
    case ChangeType::both:
        return QStringLiteral("Input & framework changed");
    case ChangeType::rerun:
        break;
    }
    return QString();
}

QString changeIcon(ChangeType type) {
    switch (type) {
    case ChangeType::input:
        return QStringLiteral("pencil");
    case ChangeType::framework:
        return QStringLiteral("layout-template");
    case ChangeType::both:
        return QStringLiteral("shuffle");
    case ChangeType::rerun:
        break;
    }
    return QString();
}

// The amber of the chart colours: the light theme's fourth, the dark theme's third.
QColor starColor(const ThemePalette &palette) {
    return palette.theme == EffectiveTheme::Dark ? palette.chart[2] : palette.chart[3];
}

// Starts hidden, so a badge takes no room in the row until setEntry shows it.
QLabel *badge(const char *objectName, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFixedSize(kIcon, kIcon);
    label->hide();
    return label;
}

} // namespace

VersionChip::VersionChip(QWidget *parent)
    : QFrame(parent)
    , m_select(new QToolButton(this))
    , m_star(badge("versionStar", this))
    , m_change(badge("versionChangeBadge", this))
    , m_compressed(badge("versionCompressedBadge", this))
    , m_tag(new QToolButton(this))
    , m_delete(new QToolButton(this)) {
    setObjectName(QStringLiteral("versionChip"));
    m_select->setObjectName(QStringLiteral("versionChipButton"));
    m_select->setAutoRaise(true);
    m_tag->setObjectName(QStringLiteral("versionTag"));
    m_tag->setAutoRaise(true);
    m_tag->setIconSize(QSize(kIcon, kIcon));
    m_tag->setFixedSize(kIcon + 6, kIcon + 6);
    m_tag->setFocusPolicy(Qt::TabFocus);
    m_delete->setObjectName(QStringLiteral("versionDelete"));
    m_delete->setAutoRaise(true);
    m_delete->setIconSize(QSize(kIcon, kIcon));
    m_delete->setFixedSize(kIcon + 6, kIcon + 6);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    layout->addWidget(m_select);
    layout->addWidget(m_star);
    layout->addWidget(m_change);
    layout->addWidget(m_compressed);
    layout->addWidget(m_tag);
    layout->addWidget(m_delete);

    // Key events go to the button that has the focus, not to the chip around it, so the chip
    // watches its buttons to treat them as one control.
    m_select->installEventFilter(this);
    m_tag->installEventFilter(this);
    m_delete->installEventFilter(this);
    // The index is read when the click comes, not when the connection is made, so a chip reused
    // for another version reports its present place.
    connect(m_select, &QToolButton::clicked, this, [this] { Q_EMIT selectRequested(m_index); });
    connect(m_tag, &QToolButton::clicked, this, [this] { Q_EMIT tagsRequested(m_index); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_index); });
}

void VersionChip::setEntry(const VersionEntry &entry, int index, bool selected) {
    m_entry = entry;
    m_index = index;
    m_selected = selected;
    m_select->setText(entry.label);
    m_select->setAccessibleName(QStringLiteral("Version ") + entry.label);
    // setChecked does nothing on a button that is not checkable, so this comes first.
    m_select->setCheckable(true);
    m_select->setChecked(selected);

    const QString change = changeTitle(entry.changeType);
    m_change->setToolTip(change);
    m_change->setAccessibleName(change);
    m_change->setVisible(!change.isEmpty());
    m_compressed->setToolTip(entry.isCompressed ? QStringLiteral("Compressed version") : QString());
    m_compressed->setAccessibleName(m_compressed->toolTip());
    m_compressed->setVisible(entry.isCompressed);
    m_star->setVisible(entry.isBookmarked);
    m_star->setAccessibleName(entry.isBookmarked ? QStringLiteral("Bookmarked") : QString());

    const QString tagTitle =
        entry.tags.isEmpty() ? QStringLiteral("Add tags") : QStringLiteral("Manage tags");
    // VersionsBar::openMenu uses this tooltip as the text of its tag action, so a change here also
    // changes the menu.
    m_tag->setToolTip(tagTitle);
    m_tag->setAccessibleName(tagTitle);
    m_tag->setAccessibleDescription(QStringLiteral("Version ") + entry.label);

    const QString deleteTitle = index == 0 ? QStringLiteral("Cannot delete first version")
                                           : QStringLiteral("Delete version");
    m_delete->setToolTip(deleteTitle);
    m_delete->setAccessibleName(deleteTitle + QStringLiteral(" ") + entry.label);
    // v1's place answers a click but is never shown, so the keyboard does not stop there.
    m_delete->setFocusPolicy(index == 0 ? Qt::NoFocus : Qt::TabFocus);

    // Qt does not evaluate style sheet selectors again when a dynamic property changes, so the
    // chip and its button are repolished by hand. A property that was never set reads as false, so
    // a new chip that is not selected skips the work.
    if (property("selected").toBool() != selected) {
        setProperty("selected", selected);
        style()->unpolish(this);
        style()->polish(this);
        style()->unpolish(m_select);
        style()->polish(m_select);
    }
    updateLook();
}

void VersionChip::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    updateLook();
}

// isVisibleTo(this) tells what would show if the chip itself were shown, so the answer does not
// depend on the window being open.
QStringList VersionChip::decorations() const {
    QStringList shown;
    if (m_star->isVisibleTo(this))
        shown << QStringLiteral("star");
    if (m_change->isVisibleTo(this))
        shown << changeTypeToString(m_entry.changeType);
    if (m_compressed->isVisibleTo(this))
        shown << QStringLiteral("compressed");
    return shown;
}

QString VersionChip::changeBadgeTitle() const {
    return m_change->isVisibleTo(this) ? m_change->toolTip() : QString();
}

QString VersionChip::compressedBadgeTitle() const {
    return m_compressed->isVisibleTo(this) ? m_compressed->toolTip() : QString();
}

void VersionChip::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    updateLook();
    Q_EMIT hoverEntered(m_index);
}

void VersionChip::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    updateLook();
    Q_EMIT hoverLeft();
}

// Serves right clicks on the chip's own surface and its badges; those on the buttons are taken in
// eventFilter and do not get this far.
void VersionChip::contextMenuEvent(QContextMenuEvent *event) {
    Q_EMIT menuRequested(m_index, event->globalPos());
}

// Returning true keeps an event from the button. Focus changes only redraw the chip and then go on
// to the button, which still needs them.
bool VersionChip::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        updateLook();
    if (event->type() == QEvent::ContextMenu) {
        Q_EMIT menuRequested(m_index, static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad comes with KeypadModifier; if it were left in, that key would
        // count as modified and select nothing.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // The key itself may reach the widget before the platform turns it into a menu event.
        if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
            (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            auto *widget = static_cast<QWidget *>(watched);
            Q_EMIT menuRequested(m_index, widget->mapToGlobal(QPoint(0, widget->height())));
            return true;
        }
        if (modifiers)
            return QFrame::eventFilter(watched, event);
        // Left and Right are consumed because a button would otherwise use them for focus moves of
        // its own. Space is not listed, so it reaches the button and comes back as an ordinary
        // click.
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (watched == m_select)
                Q_EMIT selectRequested(m_index);
            else if (watched == m_tag)
                Q_EMIT tagsRequested(m_index);
            else
                Q_EMIT deleteRequested(m_index);
            return true;
        case Qt::Key_Delete:
            Q_EMIT deleteRequested(m_index);
            return true;
        case Qt::Key_Left:
            // There is no bounds check here: on the first chip this asks for a step to index -1,
            // which VersionsBar::focusChip clamps to 0.
            Q_EMIT stepRequested(m_index, -1);
            return true;
        case Qt::Key_Right:
            Q_EMIT stepRequested(m_index, 1);
            return true;
        case Qt::Key_Home:
            Q_EMIT edgeRequested(false);
            return true;
        case Qt::Key_End:
            Q_EMIT edgeRequested(true);
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// The tag and delete buttons lose their icon but not their place, so the chip does not change
// width under the pointer. For example, an untagged chip at index 1 shows neither icon at rest and
// both when hovered, while an untagged one at index 0 shows only the tag.
void VersionChip::updateLook() {
    const QColor color = m_selected ? m_palette.primaryForeground : m_palette.foreground;
    const qreal ratio = devicePixelRatioF();
    m_star->setPixmap(
        QIcon(SvgIcons::filledIcon(SvgIcons::lucide(QStringLiteral("star")), starColor(m_palette)))
            .pixmap(QSize(kIcon, kIcon), ratio));
    // A rerun has no icon name, so the badge is drawn only while it is shown; setEntry must settle
    // the visibility first.
    if (m_change->isVisibleTo(this))
        m_change->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(changeIcon(m_entry.changeType)),
                                             color, kIcon, ratio));
    if (m_entry.isCompressed)
        m_compressed->setPixmap(
            SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("minimize-2")), color, kIcon, ratio));
    const bool focused = m_select->hasFocus() || m_tag->hasFocus() || m_delete->hasFocus();
    m_tagShown = m_hovered || focused || !m_entry.tags.isEmpty();
    m_tag->setIcon(m_tagShown ? SvgIcons::icon(SvgIcons::lucide(QStringLiteral("tag")), color)
                              : QIcon());
    m_deleteShown = m_index > 0 && (m_hovered || focused);
    m_delete->setIcon(m_deleteShown
                          ? SvgIcons::icon(SvgIcons::lucide(QStringLiteral("trash-2")), color)
                          : QIcon());
}

} // namespace quilltide
