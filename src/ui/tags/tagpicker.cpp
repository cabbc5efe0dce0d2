/*
 * Keeps a chosen set of tags and shows it twice, as removable chips and as check marks in the
 * popup menu. m_selection is the one source for both: each change to it rebuilds the chips,
 * refreshes the menu and then emits selectionChanged(). Clicks on a chip's x and on a menu entry
 * both end in toggle(), while a new tag goes through the store first and joins the selection when
 * the store returns it.
 */
#include "ui/tags/tagpicker.h"

#include "host/error.h"
#include "storage/appstore.h"
#include "ui/tags/tagchip.h"
#include "ui/tags/tagcreateform.h"
#include "ui/tags/tagpickermenu.h"
#include "ui/widgets/flowlayout.h"
#include "ui/widgets/svgicons.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

TagPicker::TagPicker(AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_chipArea(new QWidget(this))
    , m_add(new QPushButton(QStringLiteral("Add tags..."), this))
    , m_menu(new TagPickerMenu(this)) {
    setObjectName(QStringLiteral("tagPicker"));
    m_chipArea->setObjectName(QStringLiteral("tagPickerChips"));
    new FlowLayout(m_chipArea, 6);
    m_chipArea->layout()->setContentsMargins(0, 0, 0, 0);
    m_add->setObjectName(QStringLiteral("tagPickerAdd"));
    m_add->setProperty("variant", QStringLiteral("outline"));
    m_add->setAutoDefault(false);
    m_add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_add->setAccessibleName(m_add->text());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_chipArea);
    layout->addWidget(m_add);

    // The menu is refreshed before it opens because popUnder() places it by its height, which
    // depends on the entries.
    connect(m_add, &QPushButton::clicked, this, [this] {
        refreshMenu();
        m_menu->popUnder(m_add);
    });
    connect(m_menu, &TagPickerMenu::toggled, this, &TagPicker::toggle);
    // The returned task is dropped on purpose: a QCoro task starts when called and runs on without
    // its task object.
    connect(m_menu, &TagPickerMenu::createRequested, this,
            [this](const QString &name, const QString &color) { create(name, color); });
    connect(&m_store, &AppStore::tagsChanged, this, &TagPicker::refreshMenu);
    m_menu->form()->setNameCheck(
        [this](const QString &name) { return m_store.tagNameProblem(name); });
    rebuildChips();
    refreshMenu();
}

// Takes the list as it is, without checking it against the store. The signal is sent even when
// nothing differs, so a slot on selectionChanged() must not call this unconditionally.
void TagPicker::setSelection(const QList<Tag> &tags) {
    m_selection = tags;
    rebuildChips();
    refreshMenu();
    Q_EMIT selectionChanged();
}

// Removal looks just at the selection, so a chip can be taken away even after its tag has left the
// store. Adding needs the store's record; an id unknown there changes nothing and sends no signal.
void TagPicker::toggle(const QString &tagId) {
    const auto chosen = std::find_if(m_selection.cbegin(), m_selection.cend(),
                                     [&tagId](const Tag &tag) { return tag.id == tagId; });
    if (chosen != m_selection.cend()) {
        m_selection.erase(chosen);
    } else {
        const QList<Tag> &all = m_store.state().tags;
        const auto tag = std::find_if(all.cbegin(), all.cend(),
                                      [&tagId](const Tag &t) { return t.id == tagId; });
        if (tag == all.cend())
            return;
        m_selection.append(*tag);
    }
    rebuildChips();
    refreshMenu();
    Q_EMIT selectionChanged();
}

void TagPicker::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_add->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("plus")), palette.foreground));
    for (TagChip *chip : std::as_const(m_chips))
        chip->setPalette(palette);
    m_menu->setPalette(palette);
}

void TagPicker::rebuildChips() {
    // The chip whose x was pressed may be the sender: it goes once the click is handled.
    QWidget *focused = focusWidget();
    bool hadFocus = false;
    for (TagChip *chip : std::as_const(m_chips)) {
        hadFocus = hadFocus || (focused && chip->isAncestorOf(focused));
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    QWidget *previous = nullptr;
    for (const Tag &tag : std::as_const(m_selection)) {
        auto *chip = new TagChip(tag, true, m_chipArea);
        chip->setPalette(m_palette);
        m_chipArea->layout()->addWidget(chip);
        chip->show();
        connect(chip, &TagChip::removeRequested, this, &TagPicker::toggle);
        // Chains the x buttons in chip order and ends at the add button: with two tags, Tab goes
        // from the first x to the second and then to "Add tags...".
        if (previous)
            QWidget::setTabOrder(previous, chip->removeButton());
        previous = chip->removeButton();
        m_chips.append(chip);
    }
    if (previous)
        QWidget::setTabOrder(previous, m_add);
    m_chipArea->setVisible(!m_chips.isEmpty());
    // Taking a chip away with the keyboard leaves the focus on the next stop, not nowhere.
    if (hadFocus)
        (m_chips.isEmpty() ? static_cast<QWidget *>(m_add) : m_chips.first()->removeButton())
            ->setFocus(Qt::OtherFocusReason);
}

void TagPicker::refreshMenu() {
    QSet<QString> chosen;
    for (const Tag &tag : std::as_const(m_selection))
        chosen.insert(tag.id);
    m_menu->setTags(m_store.state().tags, chosen);
}

// Name and colour are taken by value because the signal's arguments may be gone by the time the
// store answers. The form belongs to the menu, and so to this picker, which is why it is touched
// after the wait only once `self` is known to be alive.
QCoro::Task<> TagPicker::create(QString name, QString color) {
    QPointer<TagPicker> self(this);
    TagCreateForm *form = m_menu->form();
    form->setBusy(true);
    try {
        const Tag tag = co_await m_store.createTag(name, color);
        if (!self)
            co_return;
        form->setBusy(false);
        form->clearName();
        // The selection may have changed during the wait, so the tag is added just when its id is
        // not there yet.
        if (!std::any_of(m_selection.cbegin(), m_selection.cend(),
                         [&tag](const Tag &t) { return t.id == tag.id; }))
            m_selection.append(tag);
        rebuildChips();
        refreshMenu();
        m_menu->showList();
        // The user may have closed the menu while the store was working; then the focus is left
        // where it is.
        if (m_menu->isVisible())
            m_menu->list()->setFocus(Qt::PopupFocusReason);
        Q_EMIT selectionChanged();
    } catch (const Error &error) {
        // The store has logged it; the form stays as it was so the name can be changed.
        if (self) {
            form->setBusy(false);
            form->setError(error.message());
        }
    }
}

} // namespace quilltide
