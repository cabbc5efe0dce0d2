/*
 * Shows one template as a row that is either a header with optional content below it, or an editor
 * in place of both. The open and editing flags decide what is visible, and updateView applies
 * them, so the setters change a flag and then call it. Button clicks leave that state alone and
 * emit a signal with the template's id; the row changes when the receiver calls setOpen,
 * setEditing or setPrompt. The name check leaves its verdict in the problem label, which the Save
 * handler reads back.
 */
#include "ui/templates/templaterow.h"

#include "ui/widgets/longlineguard.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

namespace {

constexpr int kContentMaxHeight = 120;

QToolButton *iconButton(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

// m_header and m_editor are initialised before the widgets that take them as parent. Members
// initialise in declaration order, so the class must keep declaring them in that sequence.
TemplateRow::TemplateRow(const SystemPrompt &prompt, QWidget *parent)
    : QFrame(parent)
    , m_prompt(prompt)
    , m_palette(ThemePalette::dark())
    , m_header(new QWidget(this))
    , m_disclosure(new QToolButton(m_header))
    , m_defaultMarker(new QLabel(QStringLiteral("(default)"), m_header))
    , m_edit(iconButton(m_header))
    , m_delete(iconButton(m_header))
    , m_rule(new QFrame(this))
    , m_contentView(new QPlainTextEdit(this))
    , m_editor(new QWidget(this))
    , m_nameEditor(new QLineEdit(m_editor))
    , m_nameProblem(new QLabel(m_editor))
    , m_contentEditor(new QPlainTextEdit(m_editor))
    , m_save(new QPushButton(QStringLiteral("Save"), m_editor))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), m_editor)) {
    setObjectName(QStringLiteral("templateRow"));
    setProperty("card", true);

    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setIconSize(QSize(16, 16));
    // The button's size hint follows its text, and the text is cut to the button's width. Ignoring
    // the hint breaks that circle: the layout alone sets the width, and a long name cannot force
    // the row wider.
    m_disclosure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_disclosure->setCheckable(false);
    m_defaultMarker->setObjectName(QStringLiteral("smallText"));
    m_defaultMarker->setProperty("muted", true);

    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(m_disclosure, 1);
    headerRow->addWidget(m_defaultMarker);
    headerRow->addWidget(m_edit);
    headerRow->addWidget(m_delete);

    m_rule->setFrameShape(QFrame::HLine);
    m_rule->setFrameShadow(QFrame::Plain);
    m_contentView->setReadOnly(true);
    m_contentView->setProperty("monospace", true);
    m_contentView->setMaximumHeight(kContentMaxHeight);
    m_contentView->setAccessibleName(QStringLiteral("Template content"));
    m_contentView->setTabChangesFocus(true);

    m_nameEditor->setAccessibleName(QStringLiteral("Template name"));
    LongLineGuard::watch(m_contentView);
    LongLineGuard::watch(m_contentEditor);
    m_nameProblem->setObjectName(QStringLiteral("templateNameProblem"));
    m_nameProblem->setWordWrap(true);
    m_nameProblem->setAccessibleName(QStringLiteral("Template name problem"));
    m_nameProblem->hide();
    m_contentEditor->setAccessibleName(QStringLiteral("System prompt content"));
    m_contentEditor->setTabChangesFocus(true);
    m_contentEditor->setMinimumHeight(120);
    m_save->setAccessibleName(m_save->text());
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // Inside a dialog push buttons are auto-default, so Enter in the name field could press one of
    // them.
    for (QPushButton *button : {m_save, m_cancel})
        button->setAutoDefault(false);
    auto *editorButtons = new QHBoxLayout;
    editorButtons->setSpacing(8);
    editorButtons->addWidget(m_save);
    editorButtons->addWidget(m_cancel);
    editorButtons->addStretch(1);
    auto *editorLayout = new QVBoxLayout(m_editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(8);
    editorLayout->addWidget(m_nameEditor);
    editorLayout->addWidget(m_nameProblem);
    editorLayout->addWidget(m_contentEditor);
    editorLayout->addLayout(editorButtons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(m_header);
    layout->addWidget(m_rule);
    layout->addWidget(m_contentView);
    layout->addWidget(m_editor);

    connect(m_disclosure, &QToolButton::clicked, this,
            [this] { Q_EMIT toggleRequested(m_prompt.id); });
    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_prompt.id); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_prompt.id); });
    // Emits without leaving edit mode: the draft stays in the editor until the receiver calls
    // setEditing(false).
    connect(m_save, &QPushButton::clicked, this, [this] {
        const QString name = m_nameEditor->text().trimmed();
        const QString content = m_contentEditor->toPlainText().trimmed();
        // Blank fields are refused silently; the editor stays as it is.
        if (name.isEmpty() || content.isEmpty() || !m_nameProblem->text().isEmpty())
            return;
        Q_EMIT saveRequested(m_prompt.id, name, content);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT cancelRequested(m_prompt.id); });
    connect(m_nameEditor, &QLineEdit::textChanged, this, &TemplateRow::checkName);

    // setPrompt fills the texts and sets the visibility; the edit and delete icons come only from
    // setPalette, so both calls are needed.
    setPrompt(prompt);
    setPalette(m_palette);
}

// Checks the present text at once, since the new function may judge it differently. An empty
// function accepts every name.
void TemplateRow::setNameCheck(std::function<QString(const QString &)> check) {
    m_check = std::move(check);
    checkName();
}

// A blank name skips the check and clears the problem, so Save stays enabled for it and the click
// handler does the refusing. The name is trimmed as it is on saving, so the text checked is the
// text sent.
void TemplateRow::checkName() {
    const QString name = m_nameEditor->text().trimmed();
    const QString problem = name.isEmpty() || !m_check ? QString() : m_check(name);
    m_nameProblem->setText(problem);
    m_nameProblem->setAccessibleDescription(problem);
    m_nameProblem->setVisible(!problem.isEmpty());
    m_save->setEnabled(problem.isEmpty());
}

void TemplateRow::setPrompt(const SystemPrompt &prompt) {
    m_prompt = prompt;
    m_defaultMarker->setVisible(prompt.isDefault);
    m_disclosure->setAccessibleName(prompt.name);
    m_disclosure->setToolTip(prompt.name);
    m_edit->setToolTip(QStringLiteral("Edit ") + prompt.name);
    m_edit->setAccessibleName(m_edit->toolTip());
    m_delete->setToolTip(QStringLiteral("Delete ") + prompt.name);
    m_delete->setAccessibleName(m_delete->toolTip());
    // Setting the text resets the scroll position and selection, so unchanged content is left
    // alone.
    if (m_contentView->toPlainText() != prompt.content) {
        m_contentView->setPlainText(prompt.content);
        // As tall as the text, up to the limit; beyond it the text scrolls.
        const int lines = static_cast<int>(prompt.content.count(QLatin1Char('\n'))) + 1;
        // With a line spacing of 17, three lines give 3 * 17 + 16 = 67 pixels, while eight would
        // give 152 and are held at 120.
        m_contentView->setFixedHeight(
            std::min(kContentMaxHeight, lines * m_contentView->fontMetrics().lineSpacing() + 16));
    }
    updateElidedName();
    updateView();
}

void TemplateRow::setOpen(bool open) {
    m_open = open;
    updateView();
}

void TemplateRow::setEditing(bool editing) {
    if (editing) {
        m_nameEditor->setText(m_prompt.name);
        m_contentEditor->setPlainText(m_prompt.content);
    }
    m_editing = editing;
    updateView();
    // Comes last because hiding the header can move the focus away from the edit button just
    // clicked.
    if (editing)
        m_nameEditor->setFocus();
}

void TemplateRow::setDeleteEnabled(bool enabled) {
    m_delete->setEnabled(enabled);
}

void TemplateRow::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_edit->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("pencil")), palette.foreground));
    m_delete->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("trash-2")), palette.foreground));
    // The chevron takes its colour from the palette too, and updateView is what draws it.
    updateView();
}

void TemplateRow::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    updateElidedName();
}

// Editing hides the content without clearing m_open, so a row that was open shows its content
// again when editing ends.
void TemplateRow::updateView() {
    m_header->setVisible(!m_editing);
    m_editor->setVisible(m_editing);
    m_rule->setVisible(m_open && !m_editing);
    m_contentView->setVisible(m_open && !m_editing);
    m_disclosure->setIcon(SvgIcons::icon(
        SvgIcons::lucide(m_open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down")),
        m_palette.foreground));
    m_disclosure->setAccessibleDescription(m_open ? QStringLiteral("Expanded")
                                                  : QStringLiteral("Collapsed"));
}

// A button 200 pixels wide with a 16 pixel icon leaves 200 - 16 - 24 = 160 for the name; the floor
// of 40 covers a row not yet laid out. Ampersands are doubled after eliding, since doubling first
// would count them twice in the width and could cut a pair in half.
void TemplateRow::updateElidedName() {
    // Room for the chevron and the button's padding.
    const int room = std::max(40, m_disclosure->width() - m_disclosure->iconSize().width() - 24);
    // "&" would mark a shortcut in a button's text.
    m_disclosure->setText(m_disclosure->fontMetrics()
                              .elidedText(m_prompt.name, Qt::ElideRight, room)
                              .replace(QLatin1Char('&'), QStringLiteral("&&")));
}

} // namespace quilltide
