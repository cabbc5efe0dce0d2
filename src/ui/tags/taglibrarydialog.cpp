/*
 * Edits the store's tags through one list and one pair of fields. A change of tags in the store
 * refills the list, the current row decides what the name and colour fields show, and each edit of
 * a field works out again which controls are enabled. Saving and deleting are coroutines that set
 * m_busy until the store answers, so a second change cannot start meanwhile. Rows are matched to
 * tags by the id in Qt::UserRole, not by position or name.
 */
#include "ui/tags/taglibrarydialog.h"

#include "host/error.h"
#include "storage/appstore.h"
#include "ui/tags/deletetagdialog.h"
#include "ui/tags/tagcreateform.h"
#include "ui/widgets/wheelguard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace quilltide {

namespace {

// The pixmap starts with undefined contents, so it is cleared first. The circle spans 1 to 11 of
// 12 pixels, which leaves a margin for its smoothed edge.
QIcon dot(const QColor &color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pixmap);
}

// A tag without a colour is shown in the first of the form's colours.
QColor colourOf(const Tag &tag) {
    return QColor(tag.color.value_or(QString::fromLatin1(TagCreateForm::kColors.front())));
}

} // namespace

TagLibraryDialog::TagLibraryDialog(AppStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_list(new QListWidget(this))
    , m_name(new QLineEdit(this))
    , m_color(new QComboBox(this))
    , m_problem(new QLabel(this))
    , m_save(new QPushButton(QStringLiteral("Save"), this))
    , m_delete(new QPushButton(QStringLiteral("Delete\u2026"), this))
    , m_close(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("tagLibraryDialog"));
    setWindowTitle(QStringLiteral("Manage Tags"));
    setAccessibleName(QStringLiteral("Manage Tags"));
    setMinimumWidth(360);

    auto *title = new QLabel(QStringLiteral("Manage Tags"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    m_list->setObjectName(QStringLiteral("tagLibraryList"));
    m_list->setAccessibleName(QStringLiteral("Tags"));
    m_list->setMinimumHeight(140);
    auto *nameLabel = new QLabel(QStringLiteral("Name"), this);
    nameLabel->setBuddy(m_name);
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setMaxLength(64);
    auto *colorLabel = new QLabel(QStringLiteral("Colour"), this);
    colorLabel->setBuddy(m_color);
    m_color->setAccessibleName(QStringLiteral("Colour"));
    WheelGuard::install(m_color);
    // The hex text is stored as item data as well as the label: showChosen() looks a colour up by
    // that data, and save() reads it back from there.
    for (const char *hex : TagCreateForm::kColors) {
        const QString name = QString::fromLatin1(hex);
        m_color->addItem(dot(QColor(name)), name, name);
    }
    m_problem->setProperty("status", QStringLiteral("error"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_save->setAutoDefault(true);
    m_delete->setProperty("variant", QStringLiteral("destructive"));
    m_delete->setAutoDefault(false);
    m_close->setProperty("variant", QStringLiteral("outline"));
    m_close->setAutoDefault(false);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->addWidget(nameLabel);
    nameColumn->addWidget(m_name);
    auto *colorColumn = new QVBoxLayout;
    colorColumn->addWidget(colorLabel);
    colorColumn->addWidget(m_color);
    fields->addLayout(nameColumn, 1);
    fields->addLayout(colorColumn);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_list, 1);
    layout->addLayout(fields);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, &TagLibraryDialog::showChosen);
    connect(m_name, &QLineEdit::textChanged, this, &TagLibraryDialog::updateButtons);
    connect(m_color, &QComboBox::currentIndexChanged, this, &TagLibraryDialog::updateButtons);
    connect(m_name, &QLineEdit::returnPressed, this, &TagLibraryDialog::save);
    connect(m_save, &QPushButton::clicked, this, &TagLibraryDialog::save);
    connect(m_delete, &QPushButton::clicked, this, &TagLibraryDialog::askDelete);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_store, &AppStore::tagsChanged, this, &TagLibraryDialog::fill);
    // Filling comes after the connections and loads the fields through showChosen(), so the dialog
    // opens with its first tag chosen, if there is one.
    fill();
}

// Gives an empty id when no row is current, which the callers take to mean that nothing is chosen.
QString TagLibraryDialog::chosenId() const {
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Rebuilds the rows and keeps the choice by id, so a renamed or moved tag stays chosen. If that
// tag is gone, the first row is taken. The list's signals are blocked because clearing and
// choosing would otherwise call showChosen() on a half-built list; it is called once at the end
// instead.
void TagLibraryDialog::fill() {
    const QString keep = chosenId();
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const Tag &tag : m_store.state().tags) {
        auto *item = new QListWidgetItem(dot(colourOf(tag)), tag.name, m_list);
        item->setData(Qt::UserRole, tag.id);
        if (tag.id == keep)
            m_list->setCurrentItem(item);
    }
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);
    showChosen();
}

void TagLibraryDialog::showChosen() {
    const QString id = chosenId();
    const auto &tags = m_store.state().tags;
    const auto tag =
        std::find_if(tags.cbegin(), tags.cend(), [&id](const Tag &t) { return t.id == id; });
    {
        // Loading the fields is not an edit. Without the blockers, setting the name would run
        // updateButtons() while the colour still belonged to the previous tag.
        const QSignalBlocker quietName(m_name);
        const QSignalBlocker quietColor(m_color);
        m_name->setText(tag != tags.cend() ? tag->name : QString());
        // QColor writes the colour as lower-case #rrggbb, the same form as the item data, so a
        // stored "#EF4444" finds the entry "#ef4444". A colour outside the list gives -1, and the
        // picker shows no entry.
        const int at =
            tag != tags.cend() ? m_color->findData(colourOf(*tag).name(QColor::HexRgb)) : -1;
        m_color->setCurrentIndex(at);
    }
    m_problem->hide();
    updateButtons();
}

// Names are compared trimmed and without regard to case, so " work " clashes with another tag
// called "Work". The chosen tag itself is skipped by id, which lets "Work" be renamed to "work" or
// saved with just a new colour.
QString TagLibraryDialog::nameProblem(const QString &name) const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("A tag needs a name");
    const QString id = chosenId();
    for (const Tag &tag : m_store.state().tags) {
        if (tag.id != id && tag.name.compare(trimmed, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Another tag is called \u201c%1\u201d").arg(tag.name);
    }
    return {};
}

// Derives every enabled state from the choice, m_busy and the name, so it has to be called after
// any of these changes. It also rewrites the problem label, which wipes a message left by a failed
// save.
void TagLibraryDialog::updateButtons() {
    const bool chosen = !chosenId().isEmpty();
    m_name->setEnabled(chosen && !m_busy);
    m_color->setEnabled(chosen && !m_busy);
    m_delete->setEnabled(chosen && !m_busy);
    const QString problem = chosen ? nameProblem(m_name->text()) : QString();
    // Blank is plain from the empty field; only a clash needs words.
    const bool clash = chosen && !m_name->text().trimmed().isEmpty() && !problem.isEmpty();
    m_problem->setText(problem);
    m_problem->setVisible(clash);
    m_save->setEnabled(chosen && !m_busy && problem.isEmpty());
}

void TagLibraryDialog::save() {
    const QString id = chosenId();
    // Checked again here because Return in the name field calls this directly, whether or not the
    // Save button is enabled.
    if (id.isEmpty() || m_busy || !nameProblem(m_name->text()).isEmpty())
        return;
    const QString name = m_name->text().trimmed();
    const QString color = m_color->currentData().toString();
    m_busy = true;
    updateButtons();
    // The lambda object is gone at the end of this statement while the coroutine may still be
    // waiting, so everything it needs is passed as a parameter, which the coroutine keeps, and not
    // captured. The QPointer tells it whether the dialog was destroyed in the meantime.
    [](QPointer<TagLibraryDialog> self, AppStore &store, QString id, QString name,
       QString color) -> QCoro::Task<> {
        QString failure;
        try {
            co_await store.updateTag(id, name,
                                     color.isEmpty() ? std::nullopt : std::optional(color));
        } catch (const Error &error) {
            failure = error.message();
        }
        if (!self)
            co_return;
        self->m_busy = false;
        // This must come before the failure text is set, since updateButtons() overwrites and
        // hides the label.
        self->updateButtons();
        if (!failure.isEmpty()) {
            self->m_problem->setText(QStringLiteral("Could not save the tag: ") + failure);
            self->m_problem->show();
        }
        Q_EMIT self->settled();
    }(this, m_store, id, name, color);
}

void TagLibraryDialog::askDelete() {
    const QString id = chosenId();
    if (id.isEmpty() || m_busy)
        return;
    const QString name = m_list->currentItem()->text();
    auto *question = new DeleteTagDialog(name, m_store.tagUseCount(id), this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The id was read before the question opened, so the deletion applies to the tag that was
    // asked about even if the list is refilled and another row becomes current. It is handed on as
    // a parameter because this closure goes away with the question, which deletes itself once
    // closed.
    connect(question->confirmButton(), &QPushButton::clicked, this, [this, question, id] {
        question->accept();
        m_busy = true;
        updateButtons();
        [](QPointer<TagLibraryDialog> self, AppStore &store, QString id) -> QCoro::Task<> {
            co_await store.deleteTag(id);
            if (!self)
                co_return;
            self->m_busy = false;
            self->updateButtons();
            Q_EMIT self->settled();
        }(this, m_store, id);
    });
    // open() returns at once; the deletion runs from the confirm button's handler.
    question->open();
}

} // namespace quilltide
