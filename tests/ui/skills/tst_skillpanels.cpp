/*
 * Drives the skill generator through the real main window, with a temporary data directory, fake
 * host services and a loopback HTTP server in place of a provider. Each test builds an App, waits
 * for started(), picks a provider and switches to the generator mode, then works the widgets by
 * mouse and keyboard and compares what the panels and the SkillGenerator behind them report. Tests
 * that generate enqueue a scripted response before they press the wand. A response made with hold
 * keeps the generation open at a known text until the test releases it, stops it or goes on.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "ui/mainwindowcontent.h"
#include "ui/providers/providersetupguide.h"
#include "ui/skills/skillgeneratebutton.h"
#include "ui/skills/skillgeneratorview.h"
#include "ui/skills/skillinputpanel.h"
#include "ui/skills/skilloutputpanel.h"
#include "ui/templates/templatepicker.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"
#include "ui/workspace/modeswitch.h"
#include "ui/workspace/workspacetopbar.h"
#include "ui/workspace/workspaceview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A chat-completions event stream of `answer`; with `hold` the last piece waits for release().
ScriptedResponse stream(const QString &answer, bool hold = false) {
    // The answer is split into pieces of 12 units, one event each. With hold, the last piece gets
    // a delay of -1 instead of 0, which makes it wait, and the end marker is queued behind it.
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    constexpr int kPiece = 12;
    for (qsizetype at = 0; at < answer.size(); at += kPiece) {
        // The nested braces build {"choices": [{"delta": {"content": "..."}}]}, the shape of one
        // streamed chat-completions event.
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, kPiece).toStdString()}}}}}}};
        // True for exactly one piece, whether or not the size is a multiple of 12. For the 112
        // units of kAnswer it is the piece starting at 108, with four units.
        const bool last = at + kPiece >= answer.size();
        response.chunks.append(
            {"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", hold && last ? -1 : 0});
    }
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// The tests rely on details of this text: the name becomes the display name "Release Notes", the
// version line causes a warning, and the length decides where a held stream stops.
const QString kAnswer = QStringLiteral(
    "---\nname: release-notes\ndescription: Writes release notes. Use when tagging.\n"
    "version: 1.0.0\n---\n# Release notes\n");

// A whole application for one test. Members are destroyed in reverse order, so the window goes
// before the server, the host services and the data directory. The data directory must also stay
// declared before the host, which is built from its path.
struct App {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    HostCommands commands;
    std::unique_ptr<MainWindow> window;
    MainWindowContent *content = nullptr;

    explicit App(int width = 1100) {
        // The database is registered before the content is created, because the content is given
        // these services in its constructor.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        window = std::make_unique<MainWindow>();
        content = new MainWindowContent(host.services(), commands, data.paths());
        window->setContent(content);
        window->setGeometry(0, 0, width, 700);
        window->show();
    }
    // Runs before any member is destroyed. It waits for a running generation to end, goes on even
    // if that wait times out, and then lets the store finish its writes while the data directory
    // still exists.
    ~App() {
        [[maybe_unused]] const bool settled = QTest::qWaitFor([this] {
            const SkillGenerator *g = view().skillGenerator();
            return !g->isGenerating();
        });
        await(store().waitForWrites());
    }
    // Waits for the window first and then for the stored keys and skills, which load after the
    // constructor has returned. Tests call this before they change settings or touch a widget.
    bool started() {
        return QTest::qWaitForWindowExposed(window.get()) && QTest::qWaitFor([this] {
                   return store().state().apiKeysLoaded && store().state().skillsLoaded;
               });
    }
    // These accessors look the object up on each call, so after newChat() they lead to the current
    // workspace. input() and output() go through the generator's page, so use them once the
    // generator mode has been shown.
    AppStore &store() const { return content->core().store(); }
    WorkspaceView &view() const { return *content->workspaceView(); }
    SkillGeneratorView &generatorView() const { return *view().skillGeneratorView(); }
    SkillGenerator &generator() const { return *view().skillGenerator(); }
    SkillInputPanel &input() const { return *generatorView().inputPanel(); }
    SkillOutputPanel &output() const { return *generatorView().outputPanel(); }
    ModeSwitch &modes() const { return *view().topBar()->modeSwitch(); }

    // Selects a provider with key and model filled in and points its gateway URL at the loopback
    // server, so a generation receives the responses enqueued there.
    void useStreamingProvider() {
        store().updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
    }
};

// A click on a hidden or disabled button would have no effect, so this is checked first and the
// failure message names the button.
void click(QAbstractButton *button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->objectName()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Clicks a check box on its box, as a stretched one ignores clicks beyond its label.
void tick(QCheckBox *box) {
    QVERIFY2(box->isVisible() && box->isEnabled(), qPrintable(box->objectName()));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Tab titles in display order, so one comparison covers their number, names and order.
QStringList tabLabels(QTabWidget *tabs) {
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    return labels;
}

} // namespace

class TestSkillPanels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and turns any warning into a failure, except those starting with the
    // propagateSizeHints text, which a platform plugin without that feature prints. It belongs
    // here because the pattern is dropped when a test function ends.
    void init() {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void modeSwitchKeepsStateUntilTheWorkspaceIsReset() {
        App app;
        QVERIFY(app.started());
        // Ollama counts as usable without a stored key, so the setup guide stays away and the
        // workspace shows.
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        QCOMPARE(app.modes().refineButton()->accessibleName(), QString("Refine Prompt"));
        QCOMPARE(app.modes().generatorButton()->accessibleName(), QString("Skill Generator"));
        QVERIFY(app.modes().refineButton()->isChecked());
        QVERIFY(app.view().topBar()->templatePicker()->isVisible());

        click(app.modes().generatorButton());
        QVERIFY(app.view().showsSkillGenerator());
        QVERIFY(app.modes().generatorButton()->isChecked());
        QVERIFY(!app.modes().refineButton()->isChecked());
        // Templates belong to refining and are hidden here, while the provider choice applies to
        // both modes.
        QVERIFY(!app.view().topBar()->templatePicker()->isVisible());
        QVERIFY(app.view().topBar()->providerPicker()->isVisible());
        QTest::keyClicks(app.input().descriptionEditor(), "Writes release notes");
        tick(app.input().frameworkBox("codex"));

        click(app.modes().refineButton());
        QVERIFY(app.view().showsPanes());
        QVERIFY(app.view().topBar()->templatePicker()->isVisible());
        click(app.modes().generatorButton());
        QCOMPARE(app.input().descriptionEditor()->toPlainText(), QString("Writes release notes"));
        // "claude-code" is selected from the start, so ticking "codex" adds a second entry rather
        // than replacing the first.
        QCOMPARE(app.generator().frameworks(), QStringList({"claude-code", "codex"}));

        // Without a usable provider the guide shows in this mode too.
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::openai; });
        // No key is stored for this provider, so the guide takes the place of the generator. The
        // mode itself is kept: going back to Ollama shows the generator again without another
        // click.
        QVERIFY(!app.view().showsSkillGenerator());
        QVERIFY(app.view().setupGuide()->isVisible());
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        QVERIFY(app.view().showsSkillGenerator());

        // New Chat: a fresh workspace in refine mode with a fresh generator.
        app.content->newChat();
        QVERIFY(app.view().showsPanes());
        QCOMPARE(app.view().mode(), WorkspaceMode::Refine);
        QVERIFY(app.generator().description().isEmpty());
        QCOMPARE(app.generator().frameworks(), QStringList{"claude-code"});
    }

    // The generator's page is made when first shown: it starts from what the generator holds.
    void generatorPageMadeLateShowsTheGeneratorState() {
        App app;
        QVERIFY(app.started());
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        // All three values are set before the first click on the mode button. They go to the
        // generator object, as the page with its widgets does not exist yet.
        app.generator().setDescription(QStringLiteral("Writes release notes"));
        app.generator().setFrameworkSelected(QStringLiteral("codex"), true);
        app.generator().setDetailsOpen(true);
        click(app.modes().generatorButton());
        QVERIFY(app.view().showsSkillGenerator());
        QVERIFY(app.generatorView().isVisible());
        QCOMPARE(app.input().descriptionEditor()->toPlainText(), QString("Writes release notes"));
        QVERIFY(app.input().frameworkBox("codex")->isChecked());
        // Never set in this test: it is the default selection, which must survive the choice of
        // "codex".
        QVERIFY(app.input().frameworkBox("claude-code")->isChecked());
        QVERIFY(app.input().detailsToggle()->isChecked());
    }

    void inputPanelControls() {
        App app;
        QVERIFY(app.started());
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        app.view().setMode(WorkspaceMode::SkillGenerator);
        // Taken after setMode(), since the panel belongs to the page that the switch brings up.
        SkillInputPanel &input = app.input();
        const QStringList labels{"Claude Code", "Codex CLI", "OpenCode", "Hermes Agent"};
        const QStringList ids{"claude-code", "codex", "opencode", "hermes"};
        // Ids and labels are paired by position, so both lists must keep the same order.
        for (qsizetype i = 0; i < ids.size(); ++i)
            QCOMPARE(input.frameworkBox(ids[i])->text(), labels[i]);
        QVERIFY(input.frameworkBox("claude-code")->isChecked());
        QVERIFY(input.descriptionEditor()->placeholderText().startsWith(
            "Describe what this skill does and when to use it...  Example: "));

        // The wand waits for a description and a framework.
        SkillGenerateButton *wand = app.generatorView().generateButton();
        QCOMPARE(wand->toolTip(), QString("Generate Skill"));
        QCOMPARE(wand->accessibleName(), QString("Generate Skill"));
        QVERIFY(!wand->isEnabled());
        // Blanks alone do not count as a description. With the "x" typed after them the text is "
        // x" and the wand wakes up.
        QTest::keyClicks(input.descriptionEditor(), "   ");
        QVERIFY(!wand->isEnabled());
        QTest::keyClicks(input.descriptionEditor(), "x");
        QVERIFY(wand->isEnabled());
        // This unticks the only selected framework, and the description alone is not enough. Any
        // framework will do, as "hermes" shows next.
        tick(input.frameworkBox("claude-code"));
        QVERIFY(!wand->isEnabled());
        tick(input.frameworkBox("hermes"));
        QVERIFY(wand->isEnabled());

        // Optional details: closed, then five fields with their placeholders.
        QVERIFY(!input.detailsArea()->isVisible());
        click(input.detailsToggle());
        QVERIFY(input.detailsArea()->isVisible());
        QVERIFY(app.generator().detailsOpen());
        // Each entry holds the field, its accessible name, its placeholder and its starting text.
        // Version and license start with real values equal to their placeholders, and the other
        // three start empty.
        const QList<std::tuple<QLineEdit *, QString, QString, QString>> fields{
            {input.authorField(), "Author", "your-name", ""},
            {input.versionField(), "Version", "1.0.0", "1.0.0"},
            {input.tagsField(), "Tags (comma-separated)", "tag1, tag2", ""},
            {input.licenseField(), "License", "MIT", "MIT"},
            {input.allowedToolsField(), "Allowed Tools", "Bash Read", ""}};
        for (const auto &[edit, name, placeholder, value] : fields) {
            QCOMPARE(edit->accessibleName(), name);
            QCOMPARE(edit->placeholderText(), placeholder);
            QCOMPARE(edit->text(), value);
        }
        QTest::keyClicks(input.tagsField(), "a, b");
        // The generator keeps the tags as typed, comma and blank included.
        QCOMPARE(app.generator().details().tagsText, QString("a, b"));
        click(input.detailsToggle());
        QVERIFY(!input.detailsArea()->isVisible());
    }

    void generateShowsProgressThenTheFiles() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.view().setMode(WorkspaceMode::SkillGenerator);
        SkillOutputPanel &output = app.output();
        QCOMPARE(output.page(), SkillOutputPanel::Page::Empty);
        QVERIFY(!output.copyButton()->isVisible());

        QTest::keyClicks(app.input().descriptionEditor(), "Writes release notes");
        tick(app.input().frameworkBox("codex"));
        // Enqueued before the click so that the request finds its response. The held last piece
        // keeps the streaming page on screen while it is checked.
        app.server.enqueue(stream(kAnswer, true));
        SkillGenerateButton *wand = app.generatorView().generateButton();
        click(wand);
        QTRY_COMPARE(output.page(), SkillOutputPanel::Page::Streamed);
        // The same button now stops the generation, so it has to stay enabled while the text
        // arrives.
        QCOMPARE(wand->toolTip(), QString("Stop generating"));
        QVERIFY(wand->isEnabled());
        QVERIFY(output.generatingBadge()->isVisible());
        QVERIFY(output.copyButton()->isVisible());
        // Copying already works on partial text, but a zip needs the finished package.
        QVERIFY(!output.zipButton()->isVisible());

        // Everything but the held last piece has arrived: release() reaches only a waiting piece.
        const qsizetype lastPiece = (kAnswer.size() - 1) / 12 * 12;
        QTRY_COMPARE(app.generator().streamedText(), kAnswer.left(lastPiece));
        app.server.release();
        QTRY_COMPARE(output.page(), SkillOutputPanel::Page::Package);
        QVERIFY(!output.generatingBadge()->isVisible());
        // The second file comes with the "codex" framework ticked above.
        QCOMPARE(tabLabels(output.tabs()), QStringList({"SKILL.md", "openai.yaml"}));
        QCOMPARE(output.tabs()->currentIndex(), 0);
        auto *shown = qobject_cast<QPlainTextEdit *>(output.tabs()->widget(0));
        QCOMPARE(shown->toPlainText(), kAnswer);
        QVERIFY(shown->isReadOnly());
        // The front matter carries "version", which the format does not know.
        QVERIFY(output.warnings()->isVisible());
        QVERIFY(output.warningsText()->text().contains("\"version\""));
        const QList<std::pair<QToolButton *, QString>> actions{
            {output.copyButton(), "Copy"},
            {output.saveFileButton(), "Save file to disk"},
            {output.zipButton(), "Download zip"},
            {output.libraryButton(), "Save to library"}};
        // The tooltip doubles as the accessible name, so one text checks both.
        for (const auto &[button, tip] : actions) {
            QVERIFY(button->isVisible());
            QCOMPARE(button->toolTip(), tip);
            QCOMPARE(button->accessibleName(), tip);
        }

        // Copy acts on the selected tab.
        output.tabs()->setCurrentIndex(1);
        // Switching the tab in the widget must also reach the generator, which decides what is
        // copied.
        QCOMPARE(app.generator().selectedTab(), QString("openai.yaml"));
        click(output.copyButton());
        QTRY_VERIFY(app.generator().isCopied());
        // The clipboard holds the second file, whose display name is derived from "release-notes"
        // in the answer's front matter.
        QVERIFY(app.host.clipboard().text->contains("display_name: \"Release Notes\""));

        click(output.libraryButton());
        // Saving finishes some time after the click, and the badge then shows the version of the
        // saved skill.
        QTRY_VERIFY(output.versionBadge()->isVisible());
        QCOMPARE(output.versionBadge()->text(), QString("v1"));
        QCOMPARE(app.store().state().savedSkills.size(), 1);
        // The badge goes away by itself and gets at most four seconds to do so.
        QTRY_VERIFY_WITH_TIMEOUT(!output.versionBadge()->isVisible(), 4000);
    }

    // Covers a stop in the middle of a stream. The held piece is not released, so the generation
    // can only end through the second press of the wand.
    void wandStopsTheGeneration() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.view().setMode(WorkspaceMode::SkillGenerator);
        QTest::keyClicks(app.input().descriptionEditor(), "Writes release notes");
        app.server.enqueue(stream(kAnswer, true));
        SkillGenerateButton *wand = app.generatorView().generateButton();
        click(wand);
        const qsizetype lastPiece = (kAnswer.size() - 1) / 12 * 12;
        // Waiting for all 108 units fixes the text at the moment of the stop, so the later
        // comparison is exact.
        QTRY_COMPARE(app.generator().streamedText(), kAnswer.left(lastPiece));
        // A stop needs a deliberate press, past the first moments of the generation.
        QTRY_VERIFY(wand->isStopArmed());
        click(wand);
        QTRY_VERIFY(!app.generator().isGenerating());
        // The text so far stays to read or copy; no package is made from it.
        QCOMPARE(app.generator().streamedText(), kAnswer.left(lastPiece));
        QCOMPARE(app.output().page(), SkillOutputPanel::Page::Streamed);
        QVERIFY(!app.generator().package());
        QVERIFY(!app.generator().errorMessage());
        QCOMPARE(wand->toolTip(), QString("Generate Skill"));
        // Comparing the whole list of titles also proves that the stop raises no other toast, such
        // as one for an error.
        QStringList titles;
        for (const Toast *toast : app.content->toaster()->toasts())
            titles << toast->title();
        QCOMPARE(titles, QStringList{"Stopped"});

        // The next generation runs to its package.
        app.server.enqueue(stream(kAnswer));
        // The same wand starts again after a stop, with the description and framework still in
        // place. This response has no held piece and runs to its end.
        click(wand);
        QTRY_COMPARE(app.output().page(), SkillOutputPanel::Page::Package);
    }

    void errorHidesThePackageUntilTheNextGeneration() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.view().setMode(WorkspaceMode::SkillGenerator);
        // One letter is enough for a description, and the default framework is selected, so the
        // wand can be pressed.
        QTest::keyClicks(app.input().descriptionEditor(), "x");
        ScriptedResponse failure;
        // A plain HTTP failure instead of an event stream. The status code has to reach the
        // message the user reads.
        failure.status = 500;
        failure.reason = "Server Error";
        failure.chunks.append({"boom", 0});
        app.server.enqueue(failure);
        click(app.generatorView().generateButton());
        QTRY_COMPARE(app.output().page(), SkillOutputPanel::Page::Error);
        QVERIFY(app.output().errorMessage()->text().contains("500"));
        // Description and framework are still there after the failure, so the user can try again
        // at once.
        QVERIFY(app.generatorView().generateButton()->isEnabled());
    }

    void narrowWindowsUseTheWideButton() {
        // The sidebar folds to its rail and leaves a medium column.
        App app(600);
        QVERIFY(app.started());
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        app.view().setMode(WorkspaceMode::SkillGenerator);
        // The small wand gives way to a wide button that carries its label as text. Both follow
        // the same rule, so the wide one is disabled while the description is empty.
        QVERIFY(!app.generatorView().generateButton()->isVisible());
        SkillGenerateButton *wide = app.generatorView().wideGenerateButton();
        QVERIFY(wide->isVisible());
        QCOMPARE(wide->text(), QString("Generate Skill"));
        QVERIFY(!wide->isEnabled());
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSkillPanels)
#include "tst_skillpanels.moc"
