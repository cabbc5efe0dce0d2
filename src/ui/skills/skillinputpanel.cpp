/*
 * Builds the form for a skill's frameworks, description and optional details. The constructor
 * fills the widgets from the generator's current values, and after that each edit is written
 * straight to the generator through its setters. The details area follows the checked state of its
 * toggle button, which is also passed on to the generator.
 */
#include "ui/skills/skillinputpanel.h"

#include "refine/skills/skillframework.h"
#include "refine/skills/skillgenerator.h"
#include "ui/widgets/svgicons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// The shared object name gives the headings one common handle for styling.
QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    return label;
}

// A labelled one-line field; the field is named by its label for screen readers.
QLineEdit *field(const QString &label, const QString &placeholder, const QString &value,
                 QVBoxLayout *into, QWidget *parent) {
    auto *edit = new QLineEdit(value, parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(label);
    auto *title = heading(label, parent);
    title->setBuddy(edit);
    into->addWidget(title);
    into->addWidget(edit);
    return edit;
}

// The layout has no parent yet; adding it to the details grid gives it an owner.
QVBoxLayout *column() {
    auto *layout = new QVBoxLayout;
    layout->setSpacing(4);
    return layout;
}

} // namespace

QString SkillInputPanel::descriptionPlaceholder() {
    return QStringLiteral(
        "Describe what this skill does and when to use it...  Example: Helps users set up new Qt "
        "Widgets desktop applications with a best-practice folder structure. Use when someone "
        "asks to create a new Qt desktop application.");
}

SkillInputPanel::SkillInputPanel(SkillGenerator &generator, QWidget *parent)
    : QFrame(parent)
    , m_generator(generator)
    , m_description(new QPlainTextEdit(this))
    , m_detailsToggle(new QPushButton(QStringLiteral("Optional details"), this))
    , m_details(new QWidget(this)) {
    setObjectName(QStringLiteral("skillInputPanel"));
    setProperty("card", true);

    auto *title = new QLabel(QStringLiteral("Skill Input"), this);
    title->setObjectName(QStringLiteral("paneTitle"));

    auto *frameworks = new QGridLayout;
    frameworks->setHorizontalSpacing(16);
    frameworks->setVerticalSpacing(4);
    int index = 0;
    for (const SkillFramework &framework : SkillFramework::all()) {
        auto *box = new QCheckBox(framework.label, this);
        box->setObjectName(QStringLiteral("framework-") + framework.id);
        // Set before the connection, so showing the stored choice does not write it back to the
        // generator.
        box->setChecked(generator.frameworks().contains(framework.id));
        // The id is captured by value because the handler runs long after the loop variable is
        // gone.
        connect(box, &QCheckBox::toggled, this, [this, id = framework.id](bool checked) {
            m_generator.setFrameworkSelected(id, checked);
        });
        m_frameworks.insert(framework.id, box);
        // Fills two columns row by row: index 3 lands in row 1, column 1.
        frameworks->addWidget(box, index / 2, index % 2);
        ++index;
    }

    m_description->setObjectName(QStringLiteral("skillDescription"));
    m_description->setAccessibleName(QStringLiteral("Skill Description"));
    m_description->setPlaceholderText(descriptionPlaceholder());
    // Tab moves on to the next control instead of typing a tab, so keyboard users can leave the
    // editor.
    m_description->setTabChangesFocus(true);
    // Filled before textChanged is connected, because that signal also fires for text set by code
    // and would send the description straight back.
    m_description->setPlainText(generator.description());
    connect(m_description, &QPlainTextEdit::textChanged, this,
            [this] { m_generator.setDescription(m_description->toPlainText()); });

    m_detailsToggle->setObjectName(QStringLiteral("skillDetailsToggle"));
    m_detailsToggle->setProperty("variant", QStringLiteral("outline"));
    m_detailsToggle->setAccessibleName(QStringLiteral("Optional details"));
    m_detailsToggle->setCheckable(true);
    m_detailsToggle->setLayoutDirection(Qt::RightToLeft); // chevron at the right
    // A change of the toggle is stored in the generator first, and then the area and its chevron
    // are brought in line.
    connect(m_detailsToggle, &QPushButton::toggled, this, [this](bool open) {
        m_generator.setDetailsOpen(open);
        refreshDetailsToggle();
    });

    const SkillDetails &details = generator.details();
    auto *authorColumn = column();
    m_author = field(QStringLiteral("Author"), QStringLiteral("your-name"), details.author,
                     authorColumn, m_details);
    auto *versionColumn = column();
    m_version = field(QStringLiteral("Version"), QStringLiteral("1.0.0"), details.version,
                      versionColumn, m_details);
    auto *tagsColumn = column();
    m_tags = field(QStringLiteral("Tags (comma-separated)"), QStringLiteral("tag1, tag2"),
                   details.tagsText, tagsColumn, m_details);
    auto *licenseColumn = column();
    m_license = field(QStringLiteral("License"), QStringLiteral("MIT"), details.license,
                      licenseColumn, m_details);
    auto *toolsColumn = column();
    m_allowedTools = field(QStringLiteral("Allowed Tools"), QStringLiteral("Bash Read"),
                           details.allowedTools, toolsColumn, m_details);
    auto *detailsLayout = new QGridLayout(m_details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(8);
    detailsLayout->addLayout(authorColumn, 0, 0);
    detailsLayout->addLayout(versionColumn, 0, 1);
    // Tags span both columns, while the other four fields share the rows above and below in pairs.
    detailsLayout->addLayout(tagsColumn, 1, 0, 1, 2);
    detailsLayout->addLayout(licenseColumn, 2, 0);
    detailsLayout->addLayout(toolsColumn, 2, 1);
    // textEdited fires for the user's edits but not for setText(), so filling a field by code does
    // not call pushDetails().
    for (QLineEdit *edit : {m_author, m_version, m_tags, m_license, m_allowedTools})
        connect(edit, &QLineEdit::textEdited, this, &SkillInputPanel::pushDetails);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(heading(QStringLiteral("Target Frameworks"), this));
    layout->addLayout(frameworks);
    auto *descriptionTitle = heading(QStringLiteral("Skill Description"), this);
    descriptionTitle->setBuddy(m_description);
    layout->addWidget(descriptionTitle);
    // Stretch 1 gives the spare height to the description; the other rows keep their natural
    // height.
    layout->addWidget(m_description, 1);
    layout->addWidget(m_detailsToggle);
    layout->addWidget(m_details);

    // The button starts unchecked, so this emits toggled only when the stored state is open. For a
    // closed state no handler runs, and the explicit refresh below is what hides the details and
    // sets the first chevron.
    m_detailsToggle->setChecked(generator.detailsOpen());
    refreshDetailsToggle();
}

void SkillInputPanel::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    // The chevron is a pixmap drawn in a palette colour, so it must be rendered again for a new
    // theme.
    refreshDetailsToggle();
}

// Any edit sends all five fields together, built from a fresh SkillDetails. A field added to the
// form must be read here as well, or the next edit would replace its stored value with the
// default.
void SkillInputPanel::pushDetails() {
    SkillDetails details;
    details.author = m_author->text();
    details.version = m_version->text();
    details.tagsText = m_tags->text();
    details.license = m_license->text();
    details.allowedTools = m_allowedTools->text();
    m_generator.setDetails(details);
}

void SkillInputPanel::refreshDetailsToggle() {
    // The button's checked state is the single source for both the visibility and the chevron, so
    // the two cannot disagree.
    const bool open = m_detailsToggle->isChecked();
    m_details->setVisible(open);
    // Rendered for the widget's device pixel ratio so that the icon stays sharp on high-density
    // screens.
    QPixmap chevron = SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("chevron-down")),
                                       m_palette.foreground, 16, devicePixelRatioF());
    // Half a turn makes the down chevron point up while the details are open, so one icon serves
    // both states.
    if (open)
        chevron = chevron.transformed(QTransform().rotate(180));
    m_detailsToggle->setIcon(QIcon(chevron));
}

} // namespace quilltide
