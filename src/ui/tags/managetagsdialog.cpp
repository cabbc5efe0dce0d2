/*
 * Lets the user change the tags of one version and writes the difference to the store.
 * setVersion() loads the stored tags into the picker, whose selection is the pending state, and
 * save() compares that selection with m_current. Because saving is asynchronous, m_saving blocks a
 * second save and any dismissal until the writes are done.
 */
#include "ui/tags/managetagsdialog.h"

#include "storage/appstore.h"
#include "ui/tags/tagpicker.h"
#include "ui/theme/thememanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

bool holds(const QList<Tag> &tags, const QString &tagId) {
    return std::any_of(tags.cbegin(), tags.cend(),
                       [&tagId](const Tag &tag) { return tag.id == tagId; });
}

// Keeps the order, so setVersion() treats the same tags in another order as a change, but not a
// renamed tag.
QStringList idsOf(const QList<Tag> &tags) {
    QStringList ids;
    for (const Tag &tag : tags)
        ids << tag.id;
    return ids;
}

} // namespace

ManageTagsDialog::ManageTagsDialog(AppStore &store, ThemeManager &themes, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_themes(themes)
    , m_description(new QLabel(this))
    , m_picker(new TagPicker(store, this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_save(new QPushButton(QStringLiteral("Save Tags"), this)) {
    setObjectName(QStringLiteral("manageTagsDialog"));
    setModal(true);
    setMinimumWidth(420);
    setMaximumWidth(520);
    setWindowTitle(QStringLiteral("Manage Tags"));
    setAccessibleName(windowTitle());
    auto *title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    m_description->setObjectName(QStringLiteral("dialogDescription"));
    m_description->setWordWrap(true);
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // Push buttons in a dialog are auto-default otherwise, and Enter in a text field could then
    // press one of them.
    m_cancel->setAutoDefault(false);
    m_save->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(m_description);
    layout->addSpacing(8);
    layout->addWidget(m_picker);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    setTabOrder(m_picker->addButton(), m_cancel);
    setTabOrder(m_cancel, m_save);

    connect(m_cancel, &QPushButton::clicked, this, &ManageTagsDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(&themes, &ThemeManager::effectiveThemeChanged, this, &ManageTagsDialog::applyPalette);
    applyPalette();
    // Starts without a version, so setVersion() must be called with a real id before anything is
    // saved.
    setVersion(QString(), VersionType::main, {});
}

QString ManageTagsDialog::description(VersionType type) {
    return QStringLiteral("Add or remove tags for this %1. Tags help you organize and find "
                          "versions across different prompts.")
        .arg(type == VersionType::main ? QStringLiteral("prompt") : QStringLiteral("revision"));
}

void ManageTagsDialog::setVersion(const QString &versionId, VersionType type,
                                  const QList<Tag> &currentTags) {
    // Has to be worked out before the members are overwritten. A repeated call with the same
    // version and tags keeps what the user has picked so far.
    const bool other =
        versionId != m_versionId || type != m_type || idsOf(currentTags) != idsOf(m_current);
    m_versionId = versionId;
    m_type = type;
    m_current = currentTags;
    m_description->setText(description(type));
    setAccessibleDescription(m_description->text());
    if (other)
        resetPending();
}

// Escape and the window's close button also end up here, so none of them can dismiss the dialog
// during a save.
void ManageTagsDialog::reject() {
    if (m_saving)
        return;
    resetPending();
    QDialog::reject();
}

void ManageTagsDialog::applyPalette() {
    m_picker->setPalette(m_themes.palette());
}

void ManageTagsDialog::resetPending() {
    m_picker->setSelection(m_current);
}

// With current tags A and B and pending B and C, this adds C, then removes A, and leaves B
// untouched.
QCoro::Task<> ManageTagsDialog::save() {
    if (m_saving)
        co_return;
    // The dialog can be destroyed while a store call is awaited. Everything the loops need is
    // therefore copied to locals, and no member is touched after the first wait until this pointer
    // has been checked. The store must outlive the save.
    QPointer<ManageTagsDialog> self(this);
    m_saving = true;
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    AppStore &store = m_store;
    const QString versionId = m_versionId;
    const VersionType type = m_type;
    const QList<Tag> current = m_current;
    const QList<Tag> pending = m_picker->selection();
    // One after the other: each link is written before the next is asked for.
    for (const Tag &tag : pending)
        if (!holds(current, tag.id))
            co_await store.addTagToVersion(versionId, type, tag.id);
    for (const Tag &tag : current)
        if (!holds(pending, tag.id))
            co_await store.removeTagFromVersion(versionId, type, tag.id);
    if (!self)
        co_return;
    m_saving = false;
    m_save->setEnabled(true);
    m_cancel->setEnabled(true);
    // The pending tags are now the stored ones, so the next difference is taken from them.
    m_current = pending;
    accept();
    Q_EMIT saved();
}

} // namespace quilltide
