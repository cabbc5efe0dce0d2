/*
 * Keeps one row widget per template in step with the store. Signals from the rows and the add form
 * are handled here by changing the store, whose settingsChanged signal leads to refresh(), the one
 * place where rows are made, reused, deleted and ordered. The open row and the edited row are
 * remembered by id, not by pointer, and looked up in m_rows on each use. Export and import are
 * only passed on as signals.
 */
#include "ui/templates/templatemanagerdialog.h"

#include "model/itemname.h"
#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "ui/templates/templateaddform.h"
#include "ui/templates/templaterow.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

namespace {

// A user template named like a built-in one could not be told apart from it in the picker.
QString builtInNameProblem(const QString &name) {
    for (const SystemPrompt &builtIn : BuiltInTemplates::all())
        if (ItemName::same(builtIn.name, name))
            return QStringLiteral("“%1” is the name of a built-in template; choose "
                                  "another name.")
                .arg(builtIn.name);
    // An empty text means the name is accepted, as TemplateAddForm expects of its name check.
    return QString();
}

} // namespace

TemplateManagerDialog::TemplateManagerDialog(AppStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_palette(ThemePalette::dark())
    , m_addNew(new QPushButton(QStringLiteral("Add New"), this))
    , m_export(new QPushButton(QStringLiteral("Export…"), this))
    , m_import(new QPushButton(QStringLiteral("Import…"), this))
    , m_addForm(new TemplateAddForm(this))
    , m_listArea(new QScrollArea(this))
    , m_listBody(new QWidget)
    , m_listLayout(new QVBoxLayout(m_listBody)) {
    setObjectName(QStringLiteral("templateManagerDialog"));
    setWindowTitle(QStringLiteral("Prompt Templates"));
    setAccessibleName(QStringLiteral("Prompt Templates"));
    setAccessibleDescription(
        QStringLiteral("Manage your system prompt templates for AI interactions."));
    setModal(true);
    setMaximumWidth(kMaxWidth);
    resize(kMaxWidth, 520);

    auto *title = new QLabel(QStringLiteral("Prompt Templates"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(
        QStringLiteral("Manage your system prompt templates for AI interactions."), this);
    description->setObjectName(QStringLiteral("dialogDescription"));
    description->setWordWrap(true);

    auto *heading = new QLabel(QStringLiteral("Templates"), this);
    heading->setObjectName(QStringLiteral("cardSubheading"));
    m_addNew->setAccessibleName(m_addNew->text());
    m_addNew->setProperty("variant", QStringLiteral("outline"));
    m_addNew->setAutoDefault(false);
    for (QPushButton *button : {m_export, m_import}) {
        button->setAccessibleName(button->text());
        button->setProperty("variant", QStringLiteral("outline"));
        button->setAutoDefault(false);
    }
    m_export->setToolTip(QStringLiteral("Save your own templates to a .json file"));
    m_import->setToolTip(QStringLiteral("Add the templates of a .json file"));
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    headingRow->addWidget(m_import);
    headingRow->addWidget(m_export);
    headingRow->addWidget(m_addNew);

    m_addForm->hide();
    m_listLayout->setContentsMargins(0, 0, 6, 0);
    m_listLayout->setSpacing(6);
    // The stretch takes the spare height, which keeps a short list at the top. refresh() relies on
    // it being the last item of this layout.
    m_listLayout->addStretch(1);
    m_listArea->setObjectName(QStringLiteral("templateManagerList"));
    m_listArea->setAccessibleName(QStringLiteral("Templates"));
    m_listArea->setWidget(m_listBody);
    m_listArea->setWidgetResizable(true);
    m_listArea->setFrameShape(QFrame::NoFrame);
    m_listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listArea->setMaximumHeight(kListMaxHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(12);
    layout->addLayout(headingRow);
    layout->addWidget(m_addForm);
    layout->addWidget(m_listArea);
    layout->addStretch(1);

    m_addForm->setNameCheck(builtInNameProblem);
    connect(m_addNew, &QPushButton::clicked, this, [this] { openAddForm(true); });
    connect(m_export, &QPushButton::clicked, this, &TemplateManagerDialog::exportRequested);
    connect(m_import, &QPushButton::clicked, this, &TemplateManagerDialog::importRequested);
    connect(m_addForm, &TemplateAddForm::cancelled, this, [this] { openAddForm(false); });
    connect(m_addForm, &TemplateAddForm::addRequested, this,
            [this](const QString &name, const QString &content) {
                SystemPrompt prompt;
                prompt.name = name;
                prompt.content = content;
                prompt.category = QStringLiteral("user");
                // The form closes first; the new row is then scrolled to by the id the store
                // returns. That row is looked up only when the timer in revealLater() fires, not
                // here.
                openAddForm(false);
                revealLater(m_store.addSystemPrompt(prompt).id);
            });
    connect(&m_store, &AppStore::settingsChanged, this, &TemplateManagerDialog::refresh);
    // Fills the list with what the store already holds, as no signal announces that.
    refresh();
    setPalette(m_palette);
}

void TemplateManagerDialog::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_addNew->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("plus")), palette.foreground));
    for (TemplateRow *row : std::as_const(m_rows))
        row->setPalette(palette);
}

// m_rows is a hash and has no order of its own, so the order comes from m_shown.
QList<TemplateRow *> TemplateManagerDialog::rows() const {
    QList<TemplateRow *> ordered;
    for (const SystemPrompt &prompt : m_shown)
        ordered.append(m_rows.value(prompt.id));
    return ordered;
}

void TemplateManagerDialog::showEvent(QShowEvent *event) {
    // At most 85 percent of the window's height, and inside a small window's width: wider, its
    // row buttons and "Add" ran past the screen's edge.
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr) {
        // An owner 600 high allows 510; below 283 or so the floor of 240 takes over.
        setMaximumHeight(std::max(240, owner->height() * 85 / 100));
        // An owner 800 wide allows 760, one 1000 wide would allow 950 and is held to 900, and one
        // 300 wide still gets the floor of 360.
        setMaximumWidth(std::min(kMaxWidth, std::max(360, owner->width() * 95 / 100)));
    }
    QDialog::showEvent(event);
}

void TemplateManagerDialog::refresh() {
    const QList<SystemPrompt> &templates = m_store.settings().systemPrompts;
    // The signal also arrives for other settings, such as the template selected in TemplatePicker.
    // Stopping here leaves the rows alone when no template changed.
    if (templates == m_shown)
        return;
    m_shown = templates;

    QHash<QString, TemplateRow *> kept;
    for (const SystemPrompt &prompt : templates) {
        // take() moves the row out of m_rows, so whatever is still in there after the loop belongs
        // to a template that is gone.
        TemplateRow *row = m_rows.take(prompt.id);
        if (row) {
            // A reused row keeps its widget and its connections; only the prompt is replaced.
            // Connecting again here would make each signal act twice.
            row->setPrompt(prompt);
        } else {
            row = new TemplateRow(prompt, m_listBody);
            row->setPalette(m_palette);
            // Default templates get no check: a prompt with a built-in name would be refused its
            // own name.
            if (!prompt.isDefault)
                row->setNameCheck(builtInNameProblem);
            connect(row, &TemplateRow::toggleRequested, this, &TemplateManagerDialog::toggle);
            connect(row, &TemplateRow::editRequested, this, &TemplateManagerDialog::edit);
            connect(row, &TemplateRow::cancelRequested, this, [this] { closeEditor(); });
            connect(row, &TemplateRow::deleteRequested, this,
                    [this](const QString &id) { m_store.deleteSystemPrompt(id); });
            connect(row, &TemplateRow::saveRequested, this,
                    [this](const QString &id, const QString &name, const QString &content) {
                        // The row leaves edit mode before the store changes, so the refresh that
                        // follows finds no editor open.
                        closeEditor();
                        m_store.updateSystemPrompt(id, [&](SystemPrompt &prompt) {
                            prompt.name = name;
                            prompt.content = content;
                        });
                    });
        }
        kept.insert(prompt.id, row);
    }
    // Deleting a row widget also takes it out of the layout and drops its connections.
    for (TemplateRow *gone : std::as_const(m_rows))
        delete gone;
    m_rows = kept;
    // Forget an open or edited row that was just deleted, so that toggle() and closeEditor() start
    // from "none".
    if (!m_rows.contains(m_openId))
        m_openId.clear();
    if (!m_rows.contains(m_editingId))
        m_editingId.clear();

    // Lay the rows out in list order, before the closing stretch.
    for (TemplateRow *row : std::as_const(m_rows))
        m_listLayout->removeWidget(row);
    // With all rows removed only the stretch is left, at index 0. Three templates then go in at 0,
    // 1 and 2 and push the stretch to 3.
    int at = 0;
    for (const SystemPrompt &prompt : templates)
        m_listLayout->insertWidget(at++, m_rows.value(prompt.id));
    // Set again on every row, because adding or deleting one template can change the answer for
    // the others: going from two to one disables the survivor's button, going back enables it.
    for (TemplateRow *row : std::as_const(m_rows))
        row->setDeleteEnabled(templates.size() > 1);
}

// Opens the row and closes the one open before. With A open, toggling B closes A and opens B;
// toggling B again finds previous equal to id, so m_openId becomes empty and B is only closed.
void TemplateManagerDialog::toggle(const QString &id) {
    const QString previous = m_openId;
    m_openId = previous == id ? QString() : id;
    if (TemplateRow *row = m_rows.value(previous))
        row->setOpen(false);
    if (TemplateRow *row = m_rows.value(m_openId))
        row->setOpen(true);
}

void TemplateManagerDialog::edit(const QString &id) {
    // Moving the editor discards what the previous row held.
    closeEditor();
    // Has to follow closeEditor(), which clears m_editingId.
    m_editingId = id;
    if (TemplateRow *row = m_rows.value(id)) {
        row->setEditing(true);
        revealLater(id);
    }
}

void TemplateManagerDialog::revealLater(const QString &id) {
    // After the layout has taken the row's new height.
    QTimer::singleShot(0, this, [this, id] {
        if (TemplateRow *row = m_rows.value(id))
            m_listArea->ensureWidgetVisible(row, 0, 8);
    });
}

void TemplateManagerDialog::closeEditor() {
    // With no row in edit mode the lookup gives null and nothing happens, so callers need not ask
    // first.
    if (TemplateRow *row = m_rows.value(m_editingId))
        row->setEditing(false);
    m_editingId.clear();
}

void TemplateManagerDialog::openAddForm(bool open) {
    // The form and the "Add New" button take turns: one is hidden while the other can be used.
    m_addForm->setVisible(open);
    m_addNew->setVisible(!open);
    if (open)
        m_addForm->nameField()->setFocus();
}

} // namespace quilltide
