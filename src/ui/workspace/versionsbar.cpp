/*
 * Keeps a scrolling row of version chips, the arrows beside it and the action buttons in step with
 * the list given to setVersions. What the user asks for leaves as signals; the selection moves
 * only when setVersions is called again. A chip, its entry and its signals share one zero-based
 * index, so m_chips and m_entries must keep the same length and order. Hovering goes through
 * m_hover, which uses that index as a text key and asks for the one card that the chips share. The
 * chip menu is shared in the same way and refilled each time.
 */
#include "ui/workspace/versionsbar.h"

#include "ui/widgets/flowlayout.h"
#include "ui/widgets/hoverintent.h"
#include "ui/widgets/svgicons.h"
#include "ui/widgets/tabchain.h"
#include "ui/workspace/versionchip.h"
#include "ui/workspace/versionhovercard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace quilltide {

namespace {

// No icon is set here, as its colour comes from the palette; updateIcons adds it.
QToolButton *arrowButton(const char *objectName, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

// The text and tip given here are only a start: updateIcons sets them again to suit the column
// width and the bookmark state.
QPushButton *barButton(const char *objectName, const QString &text, const QString &tip,
                       const char *variant, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(tip);
    button->setAccessibleName(text);
    button->setAccessibleDescription(tip);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

VersionsBar::VersionsBar(QWidget *parent)
    : QFrame(parent)
    , m_previous(arrowButton("versionPrevious", QStringLiteral("Previous version"), this))
    , m_next(arrowButton("versionNext", QStringLiteral("Next version"), this))
    , m_scroll(new QScrollArea(this))
    , m_chipRow(new QWidget(m_scroll))
    , m_bookmark(barButton("versionBookmark", QStringLiteral("Bookmark"),
                           QStringLiteral("Bookmark this version"), "ghost", this))
    , m_save(barButton("versionSave", QStringLiteral("Save"),
                       QStringLiteral("Save changes to this version"), "primary", this))
    , m_revise(barButton("versionRevise", QStringLiteral("Revise"),
                         QStringLiteral("Create a new revision of this prompt"), "outline", this))
    , m_compare(barButton("versionCompare", QStringLiteral("Compare"),
                          QStringLiteral("Compare two versions word by word"), "ghost", this))
    , m_model(new QLabel(this))
    , m_hover(new HoverIntent(this)) {
    setObjectName(QStringLiteral("versionsBar"));

    auto *label = new QLabel(QStringLiteral("Versions:"), this);
    label->setProperty("muted", true);
    auto *chipLayout = new QHBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(4);
    m_scroll->setObjectName(QStringLiteral("versionChips"));
    m_scroll->setWidget(m_chipRow);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll->setMinimumWidth(60);
    // Room for a row of chips and, when they overflow, the scroll bar under them.
    m_scroll->setFixedHeight(46);
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches the widget's background filling on, so this has to come
    // after it.
    m_chipRow->setAutoFillBackground(false);
    // The row is told by a LayoutRequest when a chip's size hint changes; eventFilter uses it to
    // fit the widths again.
    m_chipRow->installEventFilter(this);
    m_model->setObjectName(QStringLiteral("versionModel"));
    m_model->setProperty("muted", true);

    auto *chips = new QWidget(this);
    m_chipGroup = chips;
    auto *chipsRow = new QHBoxLayout(chips);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(6);
    chipsRow->addWidget(label);
    chipsRow->addWidget(m_previous);
    // As wide as the chips (see setVersions), narrower when the line is short; then it scrolls.
    chipsRow->addWidget(m_scroll, 1);
    chipsRow->addWidget(m_next);
    auto *actions = new QWidget(this);
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(6);
    actionsRow->addWidget(m_bookmark);
    actionsRow->addWidget(m_compare);
    actionsRow->addWidget(m_save);
    actionsRow->addWidget(m_revise);
    actionsRow->addWidget(m_model);
    // The buttons sit at the right end, on a line of their own when the chips leave no room.
    auto *layout = new FlowLayout(this, 8);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(chips);
    layout->addWidget(actions);
    layout->setAlignment(actions, Qt::AlignRight);

    // Neither arrow checks the range. setVersions disables them at the ends of the list, so the
    // index sent stays within it.
    connect(m_previous, &QToolButton::clicked, this,
            [this] { Q_EMIT selectRequested(m_selected - 1); });
    connect(m_next, &QToolButton::clicked, this,
            [this] { Q_EMIT selectRequested(m_selected + 1); });
    connect(m_bookmark, &QPushButton::clicked, this, &VersionsBar::bookmarkRequested);
    connect(m_save, &QPushButton::clicked, this, &VersionsBar::saveRequested);
    connect(m_revise, &QPushButton::clicked, this, &VersionsBar::reviseRequested);
    connect(m_compare, &QPushButton::clicked, this, [this] {
        // Passing the selected version twice asks comparePair for the selected version and its
        // neighbour.
        const auto [before, after] = comparePair(m_selected, m_selected);
        Q_EMIT compareRequested(before, after);
    });
    connect(m_hover, &HoverIntent::openRequested, this, &VersionsBar::openCard);
    // The card is made on the first opening, so there may be none yet.
    connect(m_hover, &HoverIntent::closeRequested, this, [this] {
        if (m_card)
            m_card->hide();
    });
    // The action buttons stay hidden until the owner says which of them apply.
    setActions(false, false, false);
}

VersionsBar::~VersionsBar() {
    // The card is a child of the window, not of the bar, so it would outlive the bar without this.
    // The pointer is guarded: if the window has already deleted the card, it is null and nothing
    // happens.
    delete m_card.data();
}

void VersionsBar::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    // Chips made later take the stored palette in setVersions.
    for (VersionChip *chip : std::as_const(m_chips))
        chip->setPalette(palette);
    updateIcons();
}

void VersionsBar::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    updateIcons();
    updateModel();
}

// Replaces the whole list and brings everything that depends on it up to date. An index outside
// the list, such as -1 for an empty one, leaves no chip selected; with two or more versions the
// index must be valid, because the comparison texts look up its label.
void VersionsBar::setVersions(const QList<VersionEntry> &entries, int selectedIndex) {
    m_entries = entries;
    m_selected = selectedIndex;
    auto *chipLayout = static_cast<QHBoxLayout *>(m_chipRow->layout());
    // Chips are reused in place: one of them may be the sender of the click being handled.
    while (m_chips.size() < entries.size()) {
        auto *chip = new VersionChip(m_chipRow);
        chip->setPalette(m_palette);
        connect(chip, &VersionChip::selectRequested, this, &VersionsBar::selectRequested);
        connect(chip, &VersionChip::deleteRequested, this, &VersionsBar::deleteRequested);
        connect(chip, &VersionChip::tagsRequested, this, &VersionsBar::tagsRequested);
        // A dialog opens over the card: it goes at once rather than catch the pointer later.
        for (auto signal : {&VersionChip::selectRequested, &VersionChip::deleteRequested,
                            &VersionChip::tagsRequested})
            connect(chip, signal, m_hover, &HoverIntent::closeNow);
        // The index travels as text because HoverIntent works with string keys; openCard turns it
        // back into a number.
        connect(chip, &VersionChip::hoverEntered, this,
                [this](int index) { m_hover->enter(QString::number(index)); });
        connect(chip, &VersionChip::hoverLeft, m_hover, &HoverIntent::leave);
        // Moves only the keyboard focus; the version is selected when Enter follows. focusChip
        // clamps an index beyond either end.
        connect(chip, &VersionChip::stepRequested, this,
                [this](int index, int step) { focusChip(index + step); });
        connect(chip, &VersionChip::edgeRequested, this,
                [this](bool last) { focusChip(last ? static_cast<int>(m_chips.size()) - 1 : 0); });
        connect(chip, &VersionChip::menuRequested, this, &VersionsBar::openMenu);
        chipLayout->addWidget(chip);
        // A widget added to a parent already on screen starts hidden, and a layout ignores hidden
        // widgets. Without this the new chip would be missing from the widths measured below.
        chip->show();
        m_chips.append(chip);
    }
    while (m_chips.size() > entries.size()) {
        VersionChip *chip = m_chips.takeLast();
        // Hiding takes the chip out of the measured width at once. The deletion waits for the
        // event loop, since the chip may still be in the middle of sending the signal that led
        // here.
        chip->hide();
        chip->deleteLater();
    }
    // Reused chips are refilled as well, because a deletion in the middle shifts the index of each
    // version after it.
    for (qsizetype i = 0; i < entries.size(); ++i)
        m_chips[i]->setEntry(entries[i], static_cast<int>(i), i == selectedIndex);
    orderTabs();

    // With three versions, index 0 enables only the next arrow, 1 enables both and 2 only the
    // previous one. With an empty list and -1, both are off.
    m_previous->setEnabled(selectedIndex > 0);
    m_next->setEnabled(selectedIndex < entries.size() - 1);
    m_compare->setVisible(entries.size() > 1);
    if (m_hover->isOpen() && m_card) {
        // The open card is refilled in place, as its tags or bookmark neighbours may have changed.
        // If its index is no longer in the list, say 2 when two versions are left, the card closes
        // instead.
        const int open = m_hover->openKey().toInt();
        if (open < entries.size()) {
            m_card->setPalette(m_palette);
            m_card->setCompareTip(compareText(open));
            m_card->setEntry(entries[open]);
        } else
            m_hover->closeNow();
    }
    // As wide as the chips need; narrower only when the bar runs out of room, then it scrolls.
    m_chipRow->adjustSize();
    fitChips();
    // Once the new widths are laid out, the selected chip is scrolled into view.
    if (selectedIndex >= 0 && selectedIndex < m_chips.size()) {
        // The chip may be deleted before the timer fires, so the pointer is guarded.
        QPointer<VersionChip> selected = m_chips[selectedIndex];
        QTimer::singleShot(0, this, [this, selected] {
            if (selected)
                m_scroll->ensureWidgetVisible(selected, 8, 0);
        });
    }
    updateIcons();
    updateModel();
}

void VersionsBar::fitChips() {
    const int chips = m_chipRow->layout()->sizeHint().width() + 2 * m_scroll->frameWidth();
    // A maximum rather than a fixed width lets the area shrink and scroll, while its stretch
    // factor cannot pull it wider than the chips.
    m_scroll->setMaximumWidth(chips);
    if (!m_chipGroup)
        return;
    // The group grows with its line only as far as its chips need.
    QLayout *row = m_chipGroup->layout();
    int others = 0;
    int shown = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        // Hidden items take no room, so they must not add a gap either.
        if (item->isEmpty())
            continue;
        ++shown;
        if (item->widget() != m_scroll)
            others += item->sizeHint().width();
    }
    // For example, a label of 50, two arrows of 22 each and chips of 200 give 94 + 200 plus three
    // gaps of 6, so 312 pixels at most.
    m_chipGroup->setMaximumWidth(others + chips + std::max(0, shown - 1) * row->spacing());
}

bool VersionsBar::eventFilter(QObject *watched, QEvent *event) {
    // Chips grow once styled or when their buttons show: the row follows.
    if (watched == m_chipRow && event->type() == QEvent::LayoutRequest)
        fitChips();
    return QFrame::eventFilter(watched, event);
}

// The Compare button is not handled here: setVersions shows it by the number of versions.
void VersionsBar::setActions(bool hasChat, bool unsaved, bool canRevise) {
    m_hasChat = hasChat;
    m_bookmark->setVisible(hasChat);
    m_save->setVisible(unsaved);
    m_revise->setVisible(canRevise);
    updateIcons();
}

// Null until a card has been opened for the first time.
VersionHoverCard *VersionsBar::hoverCard() const {
    return m_card;
}

// Puts the earlier version first, whichever was asked for: version 3 with 1 selected gives {1, 3}.
// When both are the same, the version before it is used: 2 gives {1, 2}. The first version has
// none before it, so 0 gives {0, 1}. Callers make sure that at least two versions exist.
std::pair<int, int> VersionsBar::comparePair(int version, int selected) {
    if (version != selected)
        return {std::min(version, selected), std::max(version, selected)};
    const int after = std::max(selected, 1);
    return {after - 1, after};
}

// An empty result means there is nothing to compare; it hides the card's button and leaves the
// entry out of the menu.
QString VersionsBar::compareText(int version) const {
    if (m_entries.size() < 2 || version < 0 || version >= m_entries.size())
        return QString();
    const auto [before, after] = comparePair(version, m_selected);
    // Both labels are filled in by one call, so a label that itself contains "%2" is not replaced.
    return QStringLiteral("Compare %1 with %2")
        .arg(m_entries[before].label, m_entries[after].label);
}

void VersionsBar::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    // The card belongs to the window and would stay on screen when only the bar is hidden.
    m_hover->closeNow();
}

void VersionsBar::openCard(const QString &key) {
    const int index = key.toInt();
    // The key was made when the pointer entered the chip, so it is checked against the lists as
    // they are now.
    if (index < 0 || index >= m_chips.size() || index >= m_entries.size())
        return;
    if (!m_card) {
        // The connections are made once, together with the card; which version they concern is
        // read from the open key each time.
        m_card = new VersionHoverCard(window());
        // The card keeps itself open while the pointer is on it, and closes as the chip does
        // once the pointer leaves.
        connect(m_card, &VersionHoverCard::pointerEntered, m_hover, &HoverIntent::holdOpen);
        connect(m_card, &VersionHoverCard::pointerLeft, m_hover, &HoverIntent::leave);
        connect(m_card, &VersionHoverCard::compareRequested, this, [this] {
            // Read before closeNow, which ends the opening this key belongs to.
            const int version = m_hover->openKey().toInt();
            m_hover->closeNow();
            if (version < 0 || version >= m_entries.size() || m_entries.size() < 2)
                return;
            const auto [before, after] = comparePair(version, m_selected);
            Q_EMIT compareRequested(before, after);
        });
    }
    m_card->setPalette(m_palette);
    // The tip goes before setEntry because setEntry sizes the card, and the position below needs
    // the final height.
    m_card->setCompareTip(compareText(index));
    m_card->setEntry(m_entries[index]);
    VersionChip *chip = m_chips[index];
    // Drawn in the window above the chip, so it may reach over the panes.
    QWidget *host = window();
    // The bar may have moved to another window since the card was made. setParent hides a widget,
    // so the show() below is needed in this case as well.
    if (m_card->parentWidget() != host)
        m_card->setParent(host);
    // Leaves a gap of 6 pixels: with the chip's top at 500 and a card 180 high, the card starts at
    // 314.
    QPoint at = chip->mapTo(host, QPoint(0, -m_card->height() - 6));
    // In a window 500 wide, a card of 280 starts at 220 at the furthest. The inner maximum keeps
    // the upper bound from dropping below 0 in a window narrower than the card, which std::clamp
    // does not allow.
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - m_card->width())));
    at.setY(std::max(0, at.y()));
    m_card->move(at);
    m_card->show();
    m_card->raise();
}

void VersionsBar::openMenu(int index, const QPoint &globalPos) {
    if (index < 0 || index >= m_entries.size())
        return;
    // The card would otherwise stay open beside the menu.
    m_hover->closeNow();
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("versionChipMenu"));
    }
    // Clearing also deletes the actions the menu owns, so those for an earlier chip do not pile
    // up.
    m_menu->clear();
    const QString compare = compareText(index);
    if (!compare.isEmpty()) {
        m_menu->addAction(compare, this, [this, index] {
            const auto [before, after] = comparePair(index, m_selected);
            Q_EMIT compareRequested(before, after);
        });
    }
    // The wording comes from the chip, "Add tags" or "Manage tags", so that menu and button agree.
    m_menu->addAction(m_chips[index]->tagButton()->toolTip(), this,
                      [this, index] { Q_EMIT tagsRequested(index); });
    // The first version cannot be deleted, so its menu does not offer it.
    if (index > 0)
        m_menu->addAction(QStringLiteral("Delete version"), this,
                          [this, index] { Q_EMIT deleteRequested(index); });
    m_menu->setAccessibleName(QStringLiteral("Version ") + m_entries[index].label);
    // popup returns at once and the actions run later, which is why they hold the index by value.
    m_menu->popup(globalPos);
}

void VersionsBar::focusChip(int index) {
    if (m_chips.isEmpty())
        return;
    // With three chips, -1 becomes 0 and 3 becomes 2, so an arrow key at either end stays on the
    // same chip.
    VersionChip *chip = m_chips[std::clamp(index, 0, static_cast<int>(m_chips.size()) - 1)];
    chip->selectButton()->setFocus(Qt::TabFocusReason);
    m_scroll->ensureWidgetVisible(chip, 8, 0);
}

void VersionsBar::orderTabs() {
    // Chips made after the rest of the window would otherwise come last in the Tab order; the
    // buttons follow as they stand on screen.
    QList<QWidget *> chain{m_previous};
    // The first chip's delete button is in the chain too; its focus policy makes Tab pass over it.
    for (VersionChip *chip : std::as_const(m_chips))
        chain << chip->selectButton() << chip->tagButton() << chip->deleteButton();
    chain << m_next << m_bookmark << m_compare << m_save << m_revise;
    setTabChain(chain);
}

void VersionsBar::updateIcons() {
    const bool bookmarked =
        m_selected >= 0 && m_selected < m_entries.size() && m_entries[m_selected].isBookmarked;
    // A narrow column shows the buttons' symbols only, their labels as tooltips.
    const bool iconsOnly = m_widthClass == WidthClass::Narrow;
    // The accessible name keeps the full label even when the button shows only its symbol. A
    // narrow Save button has no text, "Save" as its tooltip and the longer tip as its description.
    const auto label = [iconsOnly](QPushButton *button, const QString &text, const QString &tip) {
        button->setText(iconsOnly ? QString() : text);
        button->setAccessibleName(text);
        button->setToolTip(iconsOnly ? text : tip);
        button->setAccessibleDescription(tip);
    };
    label(m_bookmark, bookmarked ? QStringLiteral("Bookmarked") : QStringLiteral("Bookmark"),
          bookmarked ? QStringLiteral("Remove bookmark from this version")
                     : QStringLiteral("Bookmark this version"));
    label(m_save, QStringLiteral("Save"), QStringLiteral("Save changes to this version"));
    label(m_revise, QStringLiteral("Revise"),
          QStringLiteral("Create a new revision of this prompt"));
    label(m_compare, QStringLiteral("Compare"),
          QStringLiteral("Compare two versions word by word"));
    // Save carries an icon only when its text is gone; otherwise the button would be blank. It
    // takes the foreground meant for the primary colour, as the button is of that variant.
    m_save->setIcon(iconsOnly ? SvgIcons::icon(SvgIcons::lucide(QStringLiteral("save")),
                                               m_palette.primaryForeground)
                              : QIcon());
    const QString bookmark = SvgIcons::lucide(QStringLiteral("bookmark"));
    m_bookmark->setIcon(bookmarked ? SvgIcons::filledIcon(bookmark, m_palette.foreground)
                                   : SvgIcons::icon(bookmark, m_palette.foreground));
    m_previous->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-left")), m_palette.foreground));
    m_next->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-right")), m_palette.foreground));
    m_revise->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("sparkles")), m_palette.foreground));
    m_compare->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("git-compare")), m_palette.foreground));
}

void VersionsBar::updateModel() {
    const QString model =
        m_selected >= 0 && m_selected < m_entries.size() ? m_entries[m_selected].model : QString();
    m_model->setText(model);
    m_model->setAccessibleName(model.isEmpty() ? QString() : QStringLiteral("Model: ") + model);
    // The model name is given up in any column that is not wide, and when the selected version
    // names none.
    m_model->setVisible(!model.isEmpty() && m_widthClass == WidthClass::Wide);
}

} // namespace quilltide
