/*
 * Mirrors the state of a SkillGenerator in a header, a row of versions and a stack of four pages,
 * and sends clicks, tab switches and edits back to it. The generator's changed signal runs
 * refresh(), which derives the whole display from the generator again and rebuilds the file tabs
 * only if the package object differs. Streamed text takes a shorter path through showStreamed(),
 * which calls refresh() only when the visible page may have to change. Tab changes made by the
 * panel itself are wrapped in m_syncingTabs, so they are not reported back as the user's choice.
 */
#include "ui/skills/skilloutputpanel.h"

#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "ui/theme/applicationfonts.h"
#include "ui/widgets/paneheaderbutton.h"
#include "ui/widgets/pulsingbadge.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// Preformatted, wrapped, read-only monospace text.
QPlainTextEdit *makeFileView(const QString &name, QWidget *parent) {
    auto *view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks between words where it can and inside a word where it must, so a long path or URL
    // still fits the width.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setProperty("monospace", true);
    view->setFont(ApplicationFonts::monospace());
    view->setAccessibleName(name);
    // Tab moves on to the next widget instead of typing a tab character, also while the file is
    // being edited.
    view->setTabChangesFocus(true);
    return view;
}

QLabel *mutedLine(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setProperty("muted", true);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Members are initialised in the order the header declares them. m_packagePage must stay declared
// before m_tabs and m_warnings, which take it as parent, and m_warnings before its icon and text.
SkillOutputPanel::SkillOutputPanel(SkillGenerator &generator, QWidget *parent)
    : QFrame(parent)
    , m_generator(generator)
    , m_versionBadge(new QLabel(this))
    , m_generatingBadge(new PulsingBadge(QStringLiteral("Generating..."), this))
    , m_copy(new PaneHeaderButton("skillCopy", QStringLiteral("Copy"), this))
    , m_saveFile(new PaneHeaderButton("skillSaveFile", QStringLiteral("Save file to disk"), this))
    , m_zip(new PaneHeaderButton("skillZip", QStringLiteral("Download zip"), this))
    , m_library(new PaneHeaderButton("skillLibrary", QStringLiteral("Save to library"), this))
    , m_edit(new PaneHeaderButton("skillEdit", QStringLiteral("Edit"), this))
    , m_versions(new QWidget(this))
    , m_body(new QStackedWidget(this))
    , m_emptyIcon(new QLabel(this))
    , m_streamed(makeFileView(QStringLiteral("Generated Skill"), this))
    , m_packagePage(new QWidget(this))
    , m_tabs(new QTabWidget(m_packagePage))
    , m_warnings(new QFrame(m_packagePage))
    , m_warningsIcon(new QLabel(m_warnings))
    , m_warningsText(new QLabel(m_warnings))
    , m_errorMessage(new QLabel(this)) {
    setObjectName(QStringLiteral("skillOutputPanel"));
    setProperty("card", true);

    auto *title = new QLabel(QStringLiteral("Generated Skill"), this);
    title->setObjectName(QStringLiteral("paneTitle"));
    m_versionBadge->setObjectName(QStringLiteral("badge"));
    m_versionBadge->hide();

    auto *header = new QHBoxLayout;
    header->setSpacing(2);
    header->addWidget(title);
    header->addSpacing(6);
    header->addWidget(m_versionBadge);
    header->addWidget(m_generatingBadge);
    header->addStretch(1);
    for (QToolButton *button : {m_edit, m_copy, m_saveFile, m_zip, m_library})
        header->addWidget(button);

    m_versions->setObjectName(QStringLiteral("skillVersions"));
    m_versions->setAccessibleName(QStringLiteral("Versions"));
    auto *versionsLayout = new QHBoxLayout(m_versions);
    versionsLayout->setContentsMargins(0, 0, 0, 0);
    versionsLayout->setSpacing(4);
    auto *versionsLabel = new QLabel(QStringLiteral("Versions:"), m_versions);
    versionsLabel->setProperty("muted", true);
    versionsLayout->addWidget(versionsLabel);
    // The stretch has to stay the last item, because refreshVersions() inserts new buttons just
    // before it.
    versionsLayout->addStretch(1);
    m_versions->hide();

    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("skillEmptyHint"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(
        mutedLine(QStringLiteral("Your generated skill will appear here"), empty));
    auto *hint =
        mutedLine(QStringLiteral("Describe your skill and click the wand to generate"), empty);
    hint->setObjectName(QStringLiteral("smallText"));
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch(1);

    m_streamed->setObjectName(QStringLiteral("skillStreamed"));

    m_tabs->setObjectName(QStringLiteral("skillFiles"));
    m_tabs->setDocumentMode(true);
    m_warnings->setObjectName(QStringLiteral("skillWarnings"));
    m_warnings->setAccessibleName(QStringLiteral("Format warnings"));
    m_warningsText->setObjectName(QStringLiteral("skillWarningsText"));
    m_warningsText->setWordWrap(true);
    m_warningsText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *warningsLayout = new QHBoxLayout(m_warnings);
    warningsLayout->setContentsMargins(8, 6, 8, 6);
    warningsLayout->setSpacing(8);
    warningsLayout->addWidget(m_warningsIcon, 0, Qt::AlignTop);
    warningsLayout->addWidget(m_warningsText, 1);
    auto *packageLayout = new QVBoxLayout(m_packagePage);
    packageLayout->setContentsMargins(0, 0, 0, 0);
    packageLayout->setSpacing(8);
    packageLayout->addWidget(m_tabs, 1);
    packageLayout->addWidget(m_warnings);

    auto *errorPage = new QWidget(this);
    auto *errorTitle = new QLabel(QStringLiteral("Generation failed"), errorPage);
    errorTitle->setObjectName(QStringLiteral("cardSubheading"));
    errorTitle->setProperty("status", QStringLiteral("error"));
    m_errorMessage->setObjectName(QStringLiteral("skillError"));
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addWidget(errorTitle);
    errorLayout->addWidget(m_errorMessage);
    errorLayout->addStretch(1);

    // The order of these four calls must match the Page enum: page() and refresh() cast between a
    // Page and the stack index, so Empty is 0, Streamed 1, Package 2 and Error 3.
    m_body->addWidget(empty);
    m_body->addWidget(m_streamed);
    m_body->addWidget(m_packagePage);
    m_body->addWidget(errorPage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_versions);
    layout->addWidget(m_body, 1);

    connect(m_copy, &QToolButton::clicked, this, [this] { m_generator.copy(); });
    connect(m_saveFile, &QToolButton::clicked, this, [this] { m_generator.saveFileToDisk(); });
    connect(m_zip, &QToolButton::clicked, this, [this] { m_generator.downloadZip(); });
    connect(m_library, &QToolButton::clicked, this, [this] { m_generator.saveToLibrary(); });
    // One button both starts and ends editing; refresh() gives it the matching words and
    // updateIcons() the matching icon.
    connect(m_edit, &QToolButton::clicked, this,
            [this] { m_generator.setEditing(!m_generator.isEditing()); });
    // The index is -1 once the last tab is gone. The generator remembers the selection by label
    // rather than by index, and selectTab() finds the tab again by that label.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_syncingTabs && index >= 0)
            m_generator.setSelectedTab(m_tabs->tabText(index));
    });
    connect(&m_generator, &SkillGenerator::changed, this, &SkillOutputPanel::refresh);
    connect(&m_generator, &SkillGenerator::streamedTextChanged, this,
            &SkillOutputPanel::showStreamed);

    // The generator may already hold text or a package from before this panel existed, and no
    // signal will announce that, so the display is filled once by hand.
    showStreamed(generator.streamedText());
    refresh();
}

// Reads the buttons from the widget tree instead of a separate list. They come in the order they
// were created, which is also their order in the row, since each new one is inserted at the end.
QList<QToolButton *> SkillOutputPanel::versionButtons() const {
    return m_versions->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
}

// Gives null for an index without a tab.
QPlainTextEdit *SkillOutputPanel::fileView(int index) const {
    return qobject_cast<QPlainTextEdit *>(m_tabs->widget(index));
}

// Matches buttons to versions by position and reuses them. With 5 versions and 3 buttons, three
// are relabelled and two created; with 3 versions and 5 buttons, three are relabelled and the last
// two deleted.
void SkillOutputPanel::refreshVersions() {
    const QList<Skill> versions = m_generator.libraryVersions();
    const QList<QToolButton *> buttons = versionButtons();
    const std::optional<QString> &shown = m_generator.openedSkillId();
    auto *layout = static_cast<QHBoxLayout *>(m_versions->layout());
    for (qsizetype i = 0; i < std::max(versions.size(), buttons.size()); ++i) {
        if (i >= versions.size()) {
            delete buttons[i];
            continue;
        }
        QToolButton *button = i < buttons.size() ? buttons[i] : nullptr;
        if (!button) {
            button = new QToolButton(m_versions);
            button->setObjectName(QStringLiteral("skillVersion"));
            button->setCheckable(true);
            button->setAutoRaise(true);
            // Position count() - 1 is that of the trailing stretch, so the button lands after the
            // existing ones and before the stretch.
            layout->insertWidget(layout->count() - 1, button);
            // A reused button can stand for another version later, so the handler captures the
            // button and reads its current id on each click, instead of capturing a skill. If the
            // library no longer has that id, nothing is opened.
            connect(button, &QToolButton::clicked, this, [this, button] {
                const QString id = button->property("skillId").toString();
                for (const Skill &skill : m_generator.libraryVersions())
                    if (skill.id == id)
                        m_generator.openSaved(skill);
            });
        }
        const Skill &skill = versions[i];
        button->setText(QStringLiteral("v%1").arg(skill.version));
        button->setAccessibleName(QStringLiteral("Version %1").arg(skill.version));
        button->setToolTip(QStringLiteral("Show version %1").arg(skill.version));
        button->setProperty("skillId", skill.id);
        // Set on every refresh, because a click toggles a checkable button by itself, whatever the
        // generator then shows. Without an opened skill no button is checked.
        button->setChecked(shown && skill.id == *shown);
    }
    m_versions->setVisible(!versions.isEmpty());
}

// The two pixmaps depend only on the palette and the pixel ratio, so they are drawn here. The
// button icons also depend on the generator's state and are left to updateIcons(), which reads
// m_palette and so must run after it is stored.
void SkillOutputPanel::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_emptyIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("puzzle")),
                                            palette.mutedForeground, 40, devicePixelRatioF()));
    m_warningsIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("triangle-alert")),
                                               palette.chart[3], 16, devicePixelRatioF()));
    updateIcons();
}

SkillOutputPanel::Page SkillOutputPanel::page() const {
    return static_cast<Page>(m_body->currentIndex());
}

// Runs on palette changes and on each refresh, since the copy, library and edit icons change with
// both the colours and the generator's flags.
void SkillOutputPanel::updateIcons() {
    const QColor ink = m_palette.foreground;
    const QString check = SvgIcons::lucide(QStringLiteral("check"));
    m_copy->setIcon(m_generator.isCopied() ? SvgIcons::icon(check, m_palette.success)
                                           : SvgIcons::icon(SvgIcons::lucide("copy"), ink));
    m_saveFile->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("save")), ink));
    m_zip->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("download")), ink));
    m_library->setIcon(m_generator.isSaved() ? SvgIcons::icon(check, m_palette.success)
                                             : SvgIcons::icon(SvgIcons::lucide("folder"), ink));
    m_edit->setIcon(
        SvgIcons::icon(SvgIcons::lucide(m_generator.isEditing() ? QStringLiteral("check")
                                                                : QStringLiteral("pencil")),
                       ink));
}

// Safe to repeat at any time: it reads everything from the generator and keeps only the identity
// of the package in the tabs. The tabs must be rebuilt before one is selected and before the
// read-only state is applied, as both work on the new views.
void SkillOutputPanel::refresh() {
    const SkillGenerator &g = m_generator;
    const bool hasPackage = g.package().has_value();

    m_generatingBadge->setActive(g.isGenerating());
    // The number is read from the optional only after has_value() has been checked here.
    const bool showVersion = g.isSaved() && g.libraryVersion().has_value();
    m_versionBadge->setVisible(showVersion);
    if (showVersion) {
        m_versionBadge->setText(QStringLiteral("v%1").arg(*g.libraryVersion()));
        m_versionBadge->setAccessibleName(m_versionBadge->text());
    }

    // Text can be copied while it is still streaming, but the other actions need a finished
    // package.
    m_copy->setVisible(hasPackage || !g.streamedText().isEmpty());
    for (QToolButton *button : {m_saveFile, m_zip, m_library})
        button->setVisible(hasPackage);
    // Editing is withheld during a generation even if a package is present.
    m_edit->setVisible(hasPackage && !g.isGenerating());
    const QString editWords =
        g.isEditing() ? QStringLiteral("Done editing") : QStringLiteral("Edit");
    m_edit->setToolTip(editWords);
    m_edit->setAccessibleName(editWords);
    updateIcons();

    // The package is compared by address, not by contents. An edit made in place therefore leaves
    // the views alone, along with the cursor and undo history of the one being typed in, while a
    // package that appears, disappears or sits at another address rebuilds them.
    if (hasPackage != m_hasPackage || (hasPackage && m_shownPackage != &*g.package()))
        rebuildTabs();
    selectTab(g.selectedTab());
    // New views start read-only, so this has to follow rebuildTabs(). The flag also decides
    // whether a view's textChanged is passed on as an edit.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (QPlainTextEdit *view = fileView(i))
            view->setReadOnly(!g.isEditing());
    const QStringList &warnings = g.standardWarnings();
    m_warnings->setVisible(hasPackage && !warnings.isEmpty());
    m_warningsText->setText(warnings.join(QLatin1Char('\n')));
    refreshVersions();

    // The first match wins: an error covers a package, and a package covers the streamed text. A
    // package that is still held when an error is set stays in the tabs behind the error page.
    if (g.errorMessage()) {
        m_errorMessage->setText(*g.errorMessage());
        m_body->setCurrentIndex(int(Page::Error));
    } else if (hasPackage) {
        m_body->setCurrentIndex(int(Page::Package));
    } else if (!g.streamedText().isEmpty()) {
        m_body->setCurrentIndex(int(Page::Streamed));
    } else {
        m_body->setCurrentIndex(int(Page::Empty));
    }
}

// Removing and adding tabs makes QTabWidget emit currentChanged, which would overwrite the
// generator's selected tab. The flag holds that back until the tabs are complete, and refresh()
// then restores the selection.
void SkillOutputPanel::rebuildTabs() {
    m_syncingTabs = true;
    while (m_tabs->count() > 0) {
        // removeTab() does not delete the page, so its pointer is fetched first and the view
        // deleted by hand, which also ends its textChanged connection.
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    const auto &package = m_generator.package();
    m_hasPackage = package.has_value();
    // Kept only for the comparison in refresh() and not dereferenced, so it may outlast the
    // package.
    m_shownPackage = m_hasPackage ? &*package : nullptr;
    if (package) {
        for (const SkillFile &file : package->files) {
            QPlainTextEdit *view = makeFileView(file.label, m_tabs);
            // Filled before textChanged is connected, so loading a file does not count as an edit.
            view->setPlainText(file.content);
            // All old tabs are gone by now, so the tab index equals the file's position in
            // package->files, and editFile() can be given that index.
            const int index = m_tabs->addTab(view, file.label);
            connect(view, &QPlainTextEdit::textChanged, this, [this, view, index] {
                if (!view->isReadOnly())
                    m_generator.editFile(index, view->toPlainText());
            });
        }
    }
    m_syncingTabs = false;
}

// Leaves the current tab alone if the label is unknown or already selected. The flag keeps the
// switch from going back to the generator as a user's choice.
void SkillOutputPanel::selectTab(const QString &label) {
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabText(i) == label && m_tabs->currentIndex() != i) {
            m_syncingTabs = true;
            m_tabs->setCurrentIndex(i);
            m_syncingTabs = false;
        }
    }
}

// Takes the whole text so far, not just the new piece. With "Hel" on screen, "Hello" appends "lo";
// a text that does not continue the shown one replaces it, and an identical one changes nothing.
void SkillOutputPanel::showStreamed(const QString &text) {
    const QString shown = m_streamed->toPlainText();
    if (!shown.isEmpty() && text.size() > shown.size() && text.startsWith(shown)) {
        // Streaming only grows the text: append instead of laying it all out again.
        QTextCursor cursor(m_streamed->document());
        cursor.movePosition(QTextCursor::End);
        // Editing through a cursor on the document works although the view is read-only, which
        // only limits the user's input.
        cursor.insertText(text.mid(shown.size()));
        m_streamed->verticalScrollBar()->setValue(m_streamed->verticalScrollBar()->maximum());
    } else if (text != shown) {
        m_streamed->setPlainText(text);
    }
    // The first text must move the body off the empty page, and a cleared text may have to bring
    // it back. Other pieces skip the full refresh, which keeps streaming cheap.
    if (m_body->currentIndex() == int(Page::Empty) || text.isEmpty())
        refresh();
}

} // namespace quilltide
