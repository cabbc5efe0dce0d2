#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "desktop/gnomekeybinding.h"
#include "desktop/hotkeyregistration.h"
#include "desktop/sendstatus.h"
#include "desktop/sendtargettable.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "providers/modelcatalogue.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"
#include "ui/compare/compareactionbutton.h"
#include "ui/mainwindowcontent.h"
#include "ui/providers/providererrordialog.h"
#include "ui/providers/providersettingsdialog.h"
#include "ui/providers/providersetupguide.h"
#include "ui/settings/captureguidebox.h"
#include "ui/settings/settingsdialog.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/sidebarcollapse.h"
#include "ui/sidebar/sidebarrail.h"
#include "ui/skills/skillgeneratebutton.h"
#include "ui/skills/skillgeneratorview.h"
#include "ui/templates/templatepicker.h"
#include "ui/theme/focusring.h"
#include "ui/theme/themedialog.h"
#include "ui/theme/thememanager.h"
#include "ui/theme/themeoptionbutton.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"
#include "ui/widgets/hoverintent.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/bottombar.h"
#include "ui/workspace/comparedialog.h"
#include "ui/workspace/deleteversiondialog.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/keepcheckbar.h"
#include "ui/workspace/mainactionbutton.h"
#include "ui/workspace/modeswitch.h"
#include "ui/workspace/resultpane.h"
#include "ui/workspace/versionchip.h"
#include "ui/workspace/versionhovercard.h"
#include "ui/workspace/versionsbar.h"
#include "ui/workspace/workspacetopbar.h"
#include "ui/workspace/workspaceview.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <tuple>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A chat-completions event stream of `answer` in pieces of `piece` characters; the piece that
// reaches `holdFrom` waits for LoopbackHttpServer::release(), the rest follow it.
ScriptedResponse stream(const QString &answer, int piece = 6, qsizetype holdFrom = -1) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, piece).toStdString()}}}}}}};
        const int delay = holdFrom >= at && holdFrom < at + piece ? -1 : 0;
        response.chunks.append(
            {"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", delay});
    }
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

QString contract(const QString &title, const QString &prompt) {
    return QStringLiteral("---TITLE---\n%1\n---PROMPT---\n%2").arg(title, prompt);
}

// The whole application window over fake host services and a real database.
struct App {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    HostCommands commands;
    std::unique_ptr<MainWindow> window;
    MainWindowContent *content = nullptr;

    App() {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        window = std::make_unique<MainWindow>();
        content = new MainWindowContent(host.services(), commands, data.paths());
        window->setContent(content);
        // The workspace's own widths are measured here: the history sidebar, tested on its
        // own, is folded to its rail.
        content->sidebarCollapse().setShown(false);
        // Inside the offscreen screen (800 x 600), where the pointer can reach every control.
        window->setGeometry(0, 0, 780, 580);
        window->show();
    }

    // Writes still on their way would land in a store that is gone.
    ~App() {
        if (content) {
            [[maybe_unused]] const bool settled = QTest::qWaitFor([this] {
                for (const RefineWorkspace *w : content->findChildren<RefineWorkspace *>())
                    if (w->isRefining() || w->isCompressing())
                        return false;
                return true;
            });
            await(store().waitForWrites());
            await(workspace().waitForAnalytics());
            // A replaced workspace retires once its metering is saved.
            [[maybe_unused]] const bool retired = QTest::qWaitFor(
                [this] { return content->findChildren<RefineWorkspace *>().size() <= 1; });
        }
    }

    // The loads have ended, so chats added now are not replaced by them.
    bool started() {
        return QTest::qWaitForWindowExposed(window.get()) && QTest::qWaitFor([this] {
                   return store().state().historyLoaded && store().state().apiKeysLoaded;
               });
    }
    AppStore &store() const { return content->core().store(); }
    WorkspaceView &view() const { return *content->workspaceView(); }
    RefineWorkspace &workspace() const { return *content->workspace(); }
    QPlainTextEdit *input() const { return view().inputPane()->editor(); }
    QPlainTextEdit *result() const { return view().resultPane()->editor(); }
    VersionsBar *versions() const { return view().versionsBar(); }
    VersionChip *chip(int index) const { return versions()->chips().at(index); }

    // Streaming through the loopback server, as OpenRouter would.
    void useStreamingProvider() {
        store().updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
    }
    // A chat with `count` versions "content 1".."content N", inputs "input 1".."input N".
    QString seedChat(int count) {
        const HistoryItem chat =
            store().addToHistory(QStringLiteral("input 1"), QStringLiteral("content 1"),
                                 QStringLiteral("Seeded"), QStringLiteral("model-1"));
        for (int n = 2; n <= count; ++n)
            store().addRevision(
                chat.id, QStringLiteral("content %1").arg(n), QStringLiteral("model-%1").arg(n),
                QStringLiteral("input %1").arg(n), QStringLiteral("general-enhancer"),
                QStringLiteral("General Enhancer"), ChangeType::input);
        return chat.id;
    }
    QStringList toastTitles() const {
        QStringList titles;
        for (const Toast *toast : content->toaster()->toasts())
            titles << toast->title();
        return titles;
    }
};

void click(QAbstractButton *button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->objectName()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Picks a combo box entry the way a keyboard user does.
void chooseByKeyboard(QComboBox *combo, const QString &data) {
    combo->setFocus();
    for (int i = 0; i < combo->count(); ++i)
        QTest::keyClick(combo, Qt::Key_Up);
    for (int guard = 0; combo->currentData().toString() != data && guard < combo->count(); ++guard)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentData().toString(), data);
}

// The colour of the most opaque pixel of a one-colour symbol.
QColor symbolColour(const QLabel *label) {
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    best.setAlpha(255);
    return best;
}

QStringList pickerIds(const QComboBox *picker) {
    QStringList ids;
    for (int i = 0; i < picker->count(); ++i)
        ids << picker->itemData(i).toString();
    return ids;
}

// Where `widget` sits in the coordinates of `of`.
QRect rectIn(const QWidget *widget, const QWidget *of) {
    return QRect(widget->mapTo(of, QPoint(0, 0)), widget->size());
}

// What of `root`'s shown parts is cut or covered: a part reaching past its parent or `root`, a
// button, picker or line narrower than its text, a wrapped text shorter than its lines, and
// parts of one parent over each other. What scrolls inside a scroll area is left to it.
// The floating parts (the actions on the divider) may cover others.
QStringList cutParts(QWidget *root, const QList<const QWidget *> &floating = {}) {
    QStringList found;
    const auto name = [](const QWidget *widget) {
        QString text = widget->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            text += " '" + label->text() + "'";
        else if (!widget->accessibleName().isEmpty())
            text += " '" + widget->accessibleName() + "'";
        return text.isEmpty() ? QString(widget->metaObject()->className()) : text;
    };
    const auto scrolled = [root](const QWidget *widget) {
        for (const QWidget *up = widget->parentWidget(); up && up != root; up = up->parentWidget())
            if (qobject_cast<const QAbstractScrollArea *>(up))
                return true;
        return false;
    };
    QList<QWidget *> parts = root->findChildren<QWidget *>();
    parts.removeIf(
        [&](QWidget *part) { return !part->isVisible() || part->isWindow() || scrolled(part); });
    for (QWidget *part : std::as_const(parts)) {
        const QRect at = rectIn(part, root);
        if (!root->rect().contains(at))
            found << QStringLiteral("%1 at %2,%3 %4x%5 leaves the column")
                         .arg(name(part))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(at.width())
                         .arg(at.height());
        else if (!part->parentWidget()->rect().contains(part->geometry()))
            found << name(part) + " leaves " + name(part->parentWidget());
        QSize needed;
        if (const auto *label = qobject_cast<QLabel *>(part)) {
            if (!label->text().isEmpty())
                needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                           : label->minimumSizeHint();
        } else if (qobject_cast<QAbstractButton *>(part) || qobject_cast<QComboBox *>(part)) {
            needed = part->sizeHint();
        }
        if (part->width() < needed.width() || part->height() < needed.height())
            found << QStringLiteral("%1 is %2x%3 of %4x%5")
                         .arg(name(part))
                         .arg(part->width())
                         .arg(part->height())
                         .arg(needed.width())
                         .arg(needed.height());
        for (QWidget *other : std::as_const(parts))
            if (other != part && other->parentWidget() == part->parentWidget() && part < other &&
                !floating.contains(part) && !floating.contains(other) &&
                part->geometry().intersects(other->geometry()))
                found << name(part) + " overlaps " + name(other);
    }
    return found;
}

// The same event stream with every event, and the middle of every event, as a piece of its
// own, a millisecond apart: the window sees the answer grow one character at a time.
ScriptedResponse splitEverywhere(const ScriptedResponse &events) {
    QByteArray body;
    QList<qsizetype> cuts;
    for (const ScriptedChunk &chunk : events.chunks) {
        if (!body.isEmpty())
            cuts << body.size();
        cuts << body.size() + chunk.bytes.size() / 2;
        body += chunk.bytes;
    }
    ScriptedResponse response = ScriptedResponse::split(body, cuts, 1);
    response.headers = events.headers;
    return response;
}

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    }

    void readinessFollowsTheProviderPicker() {
        App app;
        QVERIFY(app.started());
        // Fresh settings: OpenAI without a key.
        QVERIFY(!app.view().showsPanes());
        QVERIFY(app.view().setupGuide()->isVisible());
        // The guide's button opens the provider settings dialog.
        Q_EMIT app.view().setupGuide()->configureRequested();
        auto *dialog = app.window->findChild<ProviderSettingsDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
        // So does Ctrl+, from anywhere in the window, with the same dialog.
        QTest::keyClick(app.window.get(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(app.window->findChildren<ProviderSettingsDialog *>().size(), 1);
        dialog->reject();
        // A key arriving switches the guide to the editors at once.
        app.store().updateSettings([](AppSettings &s) { s.apiKeys.openai = "sk-test"; });
        QVERIFY(app.view().showsPanes());
        app.store().updateSettings([](AppSettings &s) { s.apiKeys.openai.clear(); });
        QVERIFY(!app.view().showsPanes());

        chooseByKeyboard(app.view().topBar()->providerPicker(), "ollama");
        QVERIFY(app.view().showsPanes());
        QVERIFY(app.input()->isVisible());
        QCOMPARE(app.store().settings().provider, ProviderId::ollama);
        QCOMPARE(app.store().settings().model, firstModel(ProviderId::ollama));
        QCOMPARE(app.view().topBar()->modelPicker()->currentData().toString(),
                 firstModel(ProviderId::ollama));

        // Back to a keyed provider that has a key: still ready.
        app.store().updateSettings([](AppSettings &s) { s.apiKeys.anthropic = "sk-ant-x"; });
        chooseByKeyboard(app.view().topBar()->providerPicker(), "anthropic");
        QVERIFY(app.view().showsPanes());
        chooseByKeyboard(app.view().topBar()->providerPicker(), "openai");
        QVERIFY(!app.view().showsPanes());

        // An unknown model id leaves the model picker on its placeholder.
        app.store().updateSettings([](AppSettings &s) { s.model = "not-in-the-list"; });
        QCOMPARE(app.view().topBar()->modelPicker()->currentIndex(), -1);
        QCOMPARE(app.view().topBar()->modelPicker()->placeholderText(), QString("Select model"));
    }

    void windowOpensReadyForTyping() {
        App app;
        app.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
        QCOMPARE(QApplication::focusWidget(), app.input());
    }

    // Ctrl+N starts a new chat from anywhere in the window; Ctrl+F and Ctrl+K go to the
    // sidebar's search, and the controls' tooltips say so.
    void shortcutsForNewChatAndSearch() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(1));
        app.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
        app.input()->setFocus();
        const int generation = app.content->workspaceGeneration();
        QTest::keyClick(app.input(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(app.content->workspaceGeneration(), generation + 1);
        QVERIFY(app.input()->toPlainText().isEmpty());
        QLineEdit *search = app.content->sidebar()->searchField();
        for (const Qt::Key key : {Qt::Key_F, Qt::Key_K}) {
            app.result()->setFocus();
            QTest::keyClick(app.result(), key, Qt::ControlModifier);
            QTRY_COMPARE(QApplication::focusWidget(), search);
            QVERIFY(search->toolTip().contains(key == Qt::Key_F ? "Ctrl+F" : "Ctrl+K"));
        }
        QVERIFY(app.content->header()->newChatButton()->toolTip().contains("Ctrl+N"));

        // Enter on a focused button presses it.
        QPushButton *newChat = app.content->header()->newChatButton();
        newChat->setFocus(Qt::TabFocusReason);
        const int before = app.content->workspaceGeneration();
        QTest::keyClick(newChat, Qt::Key_Return);
        QTRY_COMPARE(app.content->workspaceGeneration(), before + 1);
    }

    // Scrolling the page over a picker must not switch the provider or model and save it.
    void wheelOverAnUnfocusedPickerChangesNothing() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.input()->setFocus();
        const auto wheel = [](QWidget *picker) {
            const QPointF at = QRectF(picker->rect()).center();
            QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(picker, &event);
            return event.isAccepted();
        };
        for (QComboBox *picker :
             {app.view().topBar()->providerPicker(), app.view().topBar()->modelPicker(),
              app.view().bottomBar()->targetPicker()}) {
            const int before = picker->currentIndex();
            QVERIFY(!wheel(picker));
            QCOMPARE(picker->currentIndex(), before);
            QVERIFY(!picker->hasFocus());
        }
        QCOMPARE(app.store().settings().provider, ProviderId::openrouter);
        QCOMPARE(app.store().settings().model, QString("openai/gpt-4o-mini"));
        // With keyboard focus the wheel chooses, as a focused picker should.
        QComboBox *model = app.view().topBar()->modelPicker();
        model->setFocus();
        QTRY_VERIFY(model->hasFocus());
        QVERIFY(wheel(model));
        QVERIFY(app.store().settings().model != QString("openai/gpt-4o-mini"));
    }

    void refineStreamsThenOffersRevise() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        MainActionButton *action = app.view().mainAction();
        QVERIFY(!action->isEnabled());
        QCOMPARE(app.input()->placeholderText(),
                 QString("Enter your prompt here...  Tip: Be specific about what you want to "
                         "achieve for better results."));

        QTest::keyClicks(app.input(), "rough idea");
        QVERIFY(action->isEnabled());
        QCOMPARE(action->toolTip(), QString("Refine Prompt (Ctrl+Enter)"));
        QCOMPARE(action->accessibleName(), QString("Refine Prompt"));

        QString body = "Refined line one\n";
        for (int line = 0; line < 60; ++line)
            body += QStringLiteral("filler line %1\n").arg(line);
        body += "Refined line two";
        const QString answer = contract("Title", body);
        app.server.enqueue(stream(answer, 40, answer.indexOf("line two")));
        click(action);
        QTRY_VERIFY(app.workspace().resultText().contains("filler line 50"));
        // Mid-stream: read-only, badge shown, the main action stops.
        QCOMPARE(action->toolTip(), QString("Stop generating"));
        QCOMPARE(action->accessibleName(), QString("Stop generating"));
        QVERIFY(action->isBusy());
        QVERIFY(action->isEnabled());
        QVERIFY(app.result()->isReadOnly());
        QVERIFY(app.view().resultPane()->streamingBadge()->isVisible());
        QTRY_COMPARE(app.result()->toPlainText(), app.workspace().resultText());
        QVERIFY(!app.versions()->isVisible());
        // The box follows the end of the growing text.
        const QScrollBar *scroll = app.result()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QTRY_COMPARE(scroll->value(), scroll->maximum());

        QTRY_COMPARE(app.server.heldStreams(), 1);
        app.server.release();
        QTRY_VERIFY(!app.workspace().isRefining());
        QCOMPARE(app.result()->toPlainText(), body);
        QVERIFY(!app.result()->isReadOnly());
        QVERIFY(!app.view().resultPane()->streamingBadge()->isVisible());
        QCOMPARE(action->toolTip(), QString("Revise Prompt (Ctrl+Enter)"));
        QVERIFY(action->isEnabled());
        QVERIFY(app.versions()->isVisible());
        QCOMPARE(app.versions()->chips().size(), 1);
        QVERIFY(app.versions()->reviseButton()->isVisible());
        QCOMPARE(app.versions()->reviseButton()->toolTip(),
                 QString("Create a new revision of this prompt"));

        // Revise adds v2 and selects it.
        app.server.enqueue(stream(contract("T", "Second version")));
        click(app.versions()->reviseButton());
        QTRY_COMPARE(app.versions()->chips().size(), 2);
        QTRY_VERIFY(!app.workspace().isRefining());
        QVERIFY(app.chip(1)->isSelected());
        QCOMPARE(app.result()->toPlainText(), QString("Second version"));
    }

    // The whole road of a result that dropped a placeholder: the chip names it, Show marks it
    // in the input, Retry revises naming it, and the kept result turns the chip into a line.
    void keepCheckChipShowsAndRetries() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        KeepCheckBar *bar = app.view().resultPane()->keepCheckBar();
        QVERIFY(!bar->isVisible());
        QTest::keyClicks(app.input(), "Write a {{tone}} note to {{audience}}.");
        app.server.enqueue(stream(contract("T", "Write a friendly note to {{audience}}.")));
        click(app.view().mainAction());
        QTRY_VERIFY(!app.workspace().isRefining());
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->showsWarning());
        QCOMPARE(bar->text(), QString("1 placeholder dropped: {{tone}}"));
        QCOMPARE(bar->accessibleName(), bar->text());
        QCOMPARE(bar->retryButton()->accessibleName(), QString("Retry keeping them"));

        click(bar->showButton());
        const QList<QTextEdit::ExtraSelection> marks = app.input()->extraSelections();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().cursor.selectedText(), QString("{{tone}}"));
        QVERIFY(app.input()->hasFocus());

        app.server.enqueue(stream(contract("T", "Write a {{tone}} note to {{audience}}.")));
        click(bar->retryButton());
        QTRY_COMPARE(app.versions()->chips().size(), 2);
        QTRY_VERIFY(!app.workspace().isRefining());
        const auto body = nlohmann::json::parse(app.server.requests().last().body.toStdString());
        const std::string system = body["messages"][0]["content"];
        QVERIFY(QString::fromStdString(system).contains("- {{tone}}"));
        QVERIFY(bar->isVisible());
        QVERIFY(!bar->showsWarning());
        QCOMPARE(bar->text(), QString("✓ kept 2 placeholders"));
        QVERIFY(!bar->retryButton()->isVisible());

        // v1 still carries its warning; switched off, nothing shows.
        app.workspace().selectVersion(0);
        QVERIFY(bar->showsWarning());
        app.store().updateSettings([](AppSettings &s) { s.keepChecks = false; });
        QVERIFY(!bar->isVisible());
    }

    void keyboardRefinesAndStops() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        // Nothing to refine yet: Ctrl+Enter does nothing and types nothing.
        app.input()->setFocus();
        QTest::keyClick(app.input(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!app.workspace().isRefining());
        QVERIFY(app.input()->toPlainText().isEmpty());

        QTest::keyClicks(app.input(), "rough idea");
        const QString answer = contract("T", "Kept words and the rest");
        app.server.enqueue(stream(answer, 6, answer.indexOf("the rest")));
        QTest::keyClick(app.input(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(app.workspace().isRefining());
        QCOMPARE(app.input()->toPlainText(), QString("rough idea"));
        QTRY_VERIFY(app.workspace().resultText().startsWith("Kept words"));
        // Ctrl+Enter while running does not stop; Escape in the result pane does.
        QTest::keyClick(app.input(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QVERIFY(app.workspace().isRefining());
        QTest::keyClick(app.result(), Qt::Key_Escape);
        QTRY_VERIFY(!app.workspace().isRefining());
        const QString partial = app.workspace().resultText();
        QVERIFY(partial.startsWith("Kept words") && !partial.contains("rest"));
        QCOMPARE(app.result()->toPlainText(), partial);
        QVERIFY(!app.result()->isReadOnly());
        QVERIFY(app.store().state().history.isEmpty());
        QVERIFY(app.toastTitles().contains("Stopped"));
        QCOMPARE(app.view().mainAction()->toolTip(), QString("Refine Prompt (Ctrl+Enter)"));

        // The stop control: a click on the main action, here the wide one of a narrow window.
        app.window->resize(600, 580);
        QTRY_VERIFY(app.view().wideMainAction()->isVisible());
        MainActionButton *wide = app.view().wideMainAction();
        app.server.enqueue(stream(answer, 6, answer.indexOf("the rest")));
        click(wide);
        QTRY_VERIFY(app.workspace().resultText().startsWith("Kept words"));
        QCOMPARE(wide->text(), QString("Stop generating"));
        QTRY_VERIFY(wide->isStopArmed());
        click(wide);
        QTRY_VERIFY(!app.workspace().isRefining());
        QCOMPARE(wide->text(), QString("Refine Prompt"));
        QVERIFY(app.store().state().history.isEmpty());
    }

    // The second press of a double click on Refine does not stop the call the first began:
    // the stop control takes presses only after a moment, while Escape stops at once.
    void aDoublePressDoesNotStopTheCall() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        MainActionButton *action = app.view().mainAction();
        QTest::keyClicks(app.input(), "rough idea");
        const QString answer = contract("T", "Kept words and the rest");
        app.server.enqueue(stream(answer, 6, answer.indexOf("the rest")));
        const QPoint centre = action->rect().center();
        QTest::mouseClick(action, Qt::LeftButton, {}, centre);
        QVERIFY(app.workspace().isRefining());
        QVERIFY(action->isBusy());
        QVERIFY(!action->isStopArmed());
        QTest::mouseDClick(action, Qt::LeftButton, {}, centre);
        QTest::mouseClick(action, Qt::LeftButton, {}, centre);
        QVERIFY(app.workspace().isRefining());
        QTRY_VERIFY(action->isStopArmed());
        QVERIFY(app.workspace().isRefining());
        QTest::mouseClick(action, Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!app.workspace().isRefining());
        QVERIFY(app.toastTitles().contains("Stopped"));

        // Escape takes no such pause.
        app.server.enqueue(stream(answer, 6, answer.indexOf("the rest")));
        QTest::mouseClick(action, Qt::LeftButton, {}, centre);
        QVERIFY(app.workspace().isRefining());
        QTRY_VERIFY(app.workspace().resultText().startsWith("Kept words"));
        QTest::keyClick(app.result(), Qt::Key_Escape);
        QTRY_VERIFY(!app.workspace().isRefining());
        QVERIFY(app.store().state().history.isEmpty());
    }

    // Another chat opened while a refine streams: the window shows that chat at once in a
    // fresh workspace, and the answer is stored as the chat it started; a skill generation
    // carries on through New Chat.
    void aRunningCallFinishesInItsOwnChat() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString other = app.seedChat(1);
        QTest::keyClicks(app.input(), "rough idea");
        const QString answer = contract("T", "Kept words and the rest");
        app.server.enqueue(stream(answer, 6, answer.indexOf("the rest")));
        click(app.view().mainAction());
        QTRY_VERIFY(app.workspace().resultText().startsWith("Kept words"));
        const int generation = app.content->workspaceGeneration();

        app.content->openChat(other);
        QCOMPARE(app.content->workspaceGeneration(), generation + 1);
        QTRY_COMPARE(app.result()->toPlainText(), QString("content 1"));
        QCOMPARE(app.input()->toPlainText(), QString("input 1"));
        QVERIFY(!app.workspace().isBusy());
        QTRY_COMPARE(app.server.heldStreams(), 1);
        app.server.release();
        QTRY_COMPARE(app.store().state().history.size(), 2);
        const HistoryItem &made = app.store().state().history.first();
        QCOMPARE(made.originalPrompt, QString("rough idea"));
        QCOMPARE(made.refinedPrompt, QString("Kept words and the rest"));
        QTest::qWait(50);
        QCOMPARE(app.workspace().activeChatId(), std::optional<QString>(other));
        QCOMPARE(app.result()->toPlainText(), QString("content 1"));

        app.view().setMode(WorkspaceMode::SkillGenerator);
        SkillGenerator *generator = app.view().skillGenerator();
        generator->setDescription("Writes release notes");
        const QString skill = "---\nname: release-notes\n---\nBody of the skill";
        app.server.enqueue(stream(skill, 6, skill.indexOf("the skill")));
        click(app.view().skillGeneratorView()->generateButton());
        QTRY_COMPARE(app.server.heldStreams(), 1);
        app.content->newChat();
        QCOMPARE(app.view().skillGenerator(), generator);
        QCOMPARE(app.view().mode(), WorkspaceMode::SkillGenerator);
        QVERIFY(generator->isGenerating());
        app.server.release();
        QTRY_VERIFY(generator->package());
        QCOMPARE(generator->streamedText(), skill);
    }

    void stoppedRevisionIsAnUnsavedEdit() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString chatId = app.seedChat(1);
        app.content->openChat(chatId);
        const QString answer = contract("T", "New draft that goes on");
        app.server.enqueue(stream(answer, 6, answer.indexOf("goes")));
        app.input()->setFocus();
        QTest::keyClick(app.input(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(app.workspace().resultText().startsWith("New draft"));
        QTest::keyClick(app.input(), Qt::Key_Escape);
        QTRY_VERIFY(!app.workspace().isRefining());
        QVERIFY(app.view().resultPane()->unsavedMark()->isVisible());
        QVERIFY(app.versions()->saveButton()->isVisible());
        QCOMPARE(app.versions()->chips().size(), 1);
        QVERIFY(app.store().getHistoryItem(chatId)->revisions.isEmpty());
    }

    // Two long versions are compared on a worker thread, a spinner turning meanwhile.
    void longVersionsAreComparedBesideTheWindow() {
        QList<VersionEntry> versions(2);
        QString earlier;
        QString later;
        for (int i = 0; earlier.size() < 200 * 1024; ++i) {
            earlier += QStringLiteral("word%1 ").arg(i);
            later += i % 97 == 0 ? QStringLiteral("changed%1 ").arg(i)
                                 : QStringLiteral("word%1 ").arg(i);
        }
        versions[0].label = QStringLiteral("v1");
        versions[0].content = earlier;
        versions[1].label = QStringLiteral("v2");
        versions[1].content = later;
        CompareDialog dialog(versions, 0, 1, ThemePalette::dark());
        QSignalSpy done(&dialog, &CompareDialog::compared);
        QVERIFY(dialog.isComparing());
        QVERIFY(!dialog.spinner()->isHidden());
        QVERIFY(done.wait(120000));
        QVERIFY(!dialog.isComparing());
        QVERIFY(dialog.spinner()->isHidden());
        QString before;
        QString after;
        for (const DiffPiece &piece : dialog.pieces()) {
            if (piece.kind != DiffPiece::Kind::Added)
                before += piece.text;
            if (piece.kind != DiffPiece::Kind::Removed)
                after += piece.text;
        }
        QCOMPARE(before, earlier);
        QCOMPARE(after, later);
        QCOMPARE(dialog.afterText()->toPlainText(), later);
    }

    void compareShowsTwoVersionsWordByWord() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString chatId = app.seedChat(3);
        app.content->openChat(chatId);
        QPushButton *compare = app.versions()->compareButton();
        QVERIFY(compare->isVisible());
        QCOMPARE(compare->accessibleName(), QString("Compare"));
        // Metering of the call that made v3, saved just after it.
        const QList<VersionEntry> versions = app.workspace().versions();
        AnalyticsEntry usage;
        usage.id = "usage-3";
        usage.historyId = chatId;
        usage.totalTokens = 1234;
        usage.cost = 0.0012;
        usage.timestamp = versions.at(2).timestamp + 5;
        await(app.content->core().database()->saveAnalyticsEntry(usage));

        click(compare);
        QTRY_VERIFY(app.view().compareDialog() && app.view().compareDialog()->isVisible());
        CompareDialog *dialog = app.view().compareDialog();
        // The selected v3 against the one before it.
        QCOMPARE(dialog->beforePicker()->currentText(), QString("v2"));
        QCOMPARE(dialog->afterPicker()->currentText(), QString("v3"));
        QCOMPARE(dialog->pieces(), (QList<DiffPiece>{{DiffPiece::Kind::Same, "content "},
                                                     {DiffPiece::Kind::Removed, "2"},
                                                     {DiffPiece::Kind::Added, "3"}}));
        QCOMPARE(dialog->beforeText()->toPlainText(), QString("content 2"));
        QCOMPARE(dialog->afterText()->toPlainText(), QString("content 3"));
        QTRY_COMPARE(dialog->afterHeading()->text(),
                     QString("v3 · General Enhancer · model-3 · 1,234 tokens · $0.0012"));
        QCOMPARE(dialog->beforeHeading()->text(), QString("v2 · General Enhancer · model-2"));
        // The added word in the success colour, the shared text plain.
        QTextCursor at(dialog->afterText()->document());
        at.setPosition(QString("content ").size() + 1);
        QCOMPARE(at.charFormat().foreground().color(), app.content->themes().palette().success);
        at.setPosition(1);
        QVERIFY(!at.charFormat().hasProperty(QTextFormat::ForegroundBrush));

        click(dialog->inlineButton());
        QVERIFY(dialog->isInline());
        QVERIFY(dialog->inlineText()->isVisible());
        QCOMPARE(dialog->inlineText()->toPlainText(), QString("content 23"));
        dialog->beforePicker()->setCurrentIndex(0);
        Q_EMIT dialog->beforePicker()->activated(0);
        QCOMPARE(dialog->inlineText()->toPlainText(), QString("content 13"));
        QCOMPARE(dialog->inlineText()->accessibleName(), QString("Changes from v1 to v3"));
        dialog->close();
        QTRY_VERIFY(!app.view().compareDialog());

        // One version alone has nothing to compare with.
        app.content->openChat(app.seedChat(1));
        QVERIFY(!compare->isVisible());
    }

    void failedCallOpensTheProviderErrorDialog() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QTest::keyClicks(app.input(), "rough");
        ScriptedResponse unauthorized = ScriptedResponse::split(R"({"error":"bad key"})", {});
        unauthorized.status = 401;
        unauthorized.reason = "Unauthorized";
        app.server.enqueue(unauthorized);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Failed to refine prompt: API error: 401"));
        QSignalSpy settings(app.content, &MainWindowContent::providerSettingsRequested);
        click(app.view().mainAction());
        QTRY_VERIFY(app.content->providerErrorDialog() &&
                    app.content->providerErrorDialog()->isVisible());
        ProviderErrorDialog *dialog = app.content->providerErrorDialog();
        // The message names the server the call went to.
        QCOMPARE(dialog->message(), QString(R"(API error: 401 - {"error":"bad key"} (%1))")
                                        .arg(app.server.url().toString().chopped(1)));
        QVERIFY(dialog->showsDetails());
        QVERIFY(app.result()->toPlainText().isEmpty());
        click(dialog->settingsButton());
        QCOMPARE(settings.count(), 1);
        QTRY_VERIFY(!app.content->providerErrorDialog());
    }

    void vercelWithoutGatewayIsEnabledButDoesNothing() {
        App app;
        QVERIFY(app.started());
        app.store().updateSettings([](AppSettings &s) {
            s.provider = ProviderId::vercel;
            s.apiKeys.vercel = "vk";
            s.vercelGatewayUrl.clear();
        });
        QVERIFY(app.view().showsPanes());
        QTest::keyClicks(app.input(), "rough");
        QVERIFY(app.view().mainAction()->isEnabled());
        click(app.view().mainAction());
        QTest::qWait(50);
        QVERIFY(!app.workspace().isRefining());
        QVERIFY(app.store().state().history.isEmpty());
        QVERIFY(app.server.requests().isEmpty());
    }

    void unsavedEditSaveAndChipDropsEdit() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString chatId = app.seedChat(2);
        app.content->openChat(chatId);
        ResultPane *pane = app.view().resultPane();
        QVERIFY(!pane->unsavedMark()->isVisible());
        QVERIFY(!app.versions()->saveButton()->isVisible());
        // A chat is open with text in the result: the main action revises.
        QCOMPARE(app.view().mainAction()->toolTip(), QString("Revise Prompt (Ctrl+Enter)"));

        app.result()->moveCursor(QTextCursor::End);
        QTest::keyClicks(app.result(), " edited");
        QCOMPARE(app.workspace().resultText(), QString("content 2 edited"));
        QVERIFY(pane->unsavedMark()->isVisible());
        QVERIFY(pane->unsavedWord()->isVisible());
        QVERIFY(app.versions()->saveButton()->isVisible());
        QCOMPARE(app.versions()->saveButton()->toolTip(), QString("Save changes to this version"));
        click(app.versions()->saveButton());
        QCOMPARE(app.store().getHistoryItem(chatId)->revisions.at(0).content,
                 QString("content 2 edited"));
        QVERIFY(!pane->unsavedMark()->isVisible());
        QVERIFY(!app.versions()->saveButton()->isVisible());

        QTest::keyClicks(app.result(), " again");
        QVERIFY(pane->unsavedMark()->isVisible());
        click(app.chip(0)->selectButton());
        QCOMPARE(app.result()->toPlainText(), QString("content 1"));
        QVERIFY(app.chip(0)->isSelected());
        QVERIFY(!pane->unsavedMark()->isVisible());
        QVERIFY(!app.content->findChild<DeleteVersionDialog *>());
        QCOMPARE(app.store().getHistoryItem(chatId)->revisions.at(0).content,
                 QString("content 2 edited"));

        // Previous and next walk the versions and stop at the ends.
        QVERIFY(!app.versions()->previousButton()->isEnabled());
        click(app.versions()->nextButton());
        QVERIFY(app.chip(1)->isSelected());
        QVERIFY(!app.versions()->nextButton()->isEnabled());
        QCOMPARE(app.versions()->modelLabel()->text(), QString("model-2"));
    }

    void openedChatShowsLastVersionAndFirstInput() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString chatId = app.seedChat(3);
        app.content->openChat(chatId);
        QCOMPARE(app.input()->toPlainText(), QString("input 1"));
        QCOMPARE(app.result()->toPlainText(), QString("content 3"));
        QCOMPARE(app.versions()->chips().size(), 3);
        QVERIFY(app.chip(2)->isSelected());
        QCOMPARE(app.chip(2)->selectButton()->text(), QString("v3"));
        QVERIFY(app.versions()->previousButton()->isEnabled());
        QVERIFY(!app.versions()->nextButton()->isEnabled());
        QCOMPARE(app.chip(1)->changeBadgeTitle(), QString("Input changed"));
        QCOMPARE(app.chip(0)->changeBadgeTitle(), QString());

        // Handing the same chat over again opens it again, edits gone.
        QTest::keyClicks(app.input(), " typed");
        click(app.chip(0)->selectButton());
        app.content->openChat(chatId);
        QCOMPARE(app.input()->toPlainText(), QString("input 1"));
        QVERIFY(app.chip(2)->isSelected());
    }

    void capturedTextHandOver() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const int start = app.content->workspaceGeneration();

        // First capture since New Chat: a fresh workspace holding the text.
        const QString chatId = app.seedChat(2);
        app.content->openChat(chatId);
        app.content->takeCapturedText("first capture");
        QCOMPARE(app.content->workspaceGeneration(), start + 1);
        QCOMPARE(app.input()->toPlainText(), QString("first capture"));
        QVERIFY(!app.workspace().activeChatId());

        // A second, different capture only replaces the input: the chat stays open.
        app.content->openChat(chatId);
        app.content->takeCapturedText("second capture");
        QCOMPARE(app.content->workspaceGeneration(), start + 1);
        QCOMPARE(app.input()->toPlainText(), QString("second capture"));
        QCOMPARE(app.workspace().activeChatId(), std::optional<QString>(chatId));

        // The same text again changes nothing, not even the user's edit of the input.
        app.input()->moveCursor(QTextCursor::End);
        QTest::keyClicks(app.input(), " edited");
        QVERIFY(!app.content->takeCapturedText("second capture"));
        QCOMPARE(app.content->workspaceGeneration(), start + 1);
        QCOMPARE(app.input()->toPlainText(), QString("second capture edited"));

        // Emptied by hand, the input takes the same text again; holding it, nothing changes.
        app.input()->clear();
        QVERIFY(app.content->takeCapturedText("second capture"));
        QCOMPARE(app.input()->toPlainText(), QString("second capture"));
        QVERIFY(!app.content->takeCapturedText("second capture"));
        QCOMPARE(app.content->workspaceGeneration(), start + 1);

        // New Chat empties everything; the next capture makes a fresh workspace again.
        click(app.content->header()->newChatButton());
        QCOMPARE(app.content->workspaceGeneration(), start + 2);
        QVERIFY(app.input()->toPlainText().isEmpty());
        QVERIFY(!app.workspace().activeChatId());
        app.content->takeCapturedText("third capture");
        QCOMPARE(app.content->workspaceGeneration(), start + 3);
        QCOMPARE(app.input()->toPlainText(), QString("third capture"));
    }

    void newChatWhileStreamingKeepsTheResult() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QTest::keyClicks(app.input(), "rough");
        const QString answer = contract("T", "A streamed prompt");
        app.server.enqueue(stream(answer, 4, answer.indexOf("streamed")));
        click(app.view().mainAction());
        QTRY_VERIFY(!app.workspace().resultText().isEmpty());
        click(app.content->header()->newChatButton());
        QVERIFY(app.input()->toPlainText().isEmpty());
        QTRY_COMPARE(app.server.heldStreams(), 1);
        app.server.release();
        // The discarded workspace still finishes its call and stores the chat.
        QTRY_COMPARE(app.store().state().history.size(), 1);
        QCOMPARE(app.store().state().history.first().refinedPrompt, QString("A streamed prompt"));
        QVERIFY(app.result()->toPlainText().isEmpty());
        QVERIFY(!app.workspace().activeChatId());
    }

    void deletingV3OfFiveKeepsTheFormerV5Selected() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(5));
        QVERIFY(app.chip(4)->isSelected());

        // v1's delete place never shows but still answers with the refusal.
        QTest::mouseMove(app.chip(0), app.chip(0)->rect().center());
        QVERIFY(!app.chip(0)->deleteVisible());
        QCOMPARE(app.chip(0)->deleteButton()->toolTip(), QString("Cannot delete first version"));
        QTest::mouseClick(app.chip(0)->deleteButton(), Qt::LeftButton);
        QCOMPARE(app.toastTitles(), QStringList{"Cannot delete first version"});
        QVERIFY(!app.content->window()->findChild<DeleteVersionDialog *>());

        // Five chips may overflow the bar: bring v3 into view as a user would.
        app.versions()->findChild<QScrollArea *>()->ensureWidgetVisible(app.chip(2));
        QTest::mouseMove(app.chip(2), app.chip(2)->rect().center());
        QTRY_VERIFY(app.chip(2)->deleteVisible());
        QVERIFY(!app.chip(0)->deleteVisible());
        QCOMPARE(app.chip(2)->deleteButton()->toolTip(), QString("Delete version"));

        // Cancel keeps everything.
        click(app.chip(2)->deleteButton());
        auto *dialog = app.content->window()->findChild<DeleteVersionDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        click(dialog->cancelButton());
        QTRY_VERIFY(!app.content->window()->findChild<DeleteVersionDialog *>());
        QCOMPARE(app.versions()->chips().size(), 5);

        click(app.chip(2)->deleteButton());
        dialog = app.content->window()->findChild<DeleteVersionDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Delete Version"));
        QCOMPARE(DeleteVersionDialog::message(dialog->versionIndex()),
                 QString("Are you sure you want to delete version v3? This action cannot be "
                         "undone. Remaining versions will be automatically renumbered."));
        QVERIFY(dialog->findChildren<QLabel *>().size() >= 2);
        bool textShown = false;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            textShown |= label->text() == DeleteVersionDialog::message(2);
        QVERIFY(textShown);
        click(dialog->deleteButton());

        QTRY_COMPARE(app.versions()->chips().size(), 4);
        QCOMPARE(app.workspace().selectedIndex(), 3);
        QVERIFY(app.chip(3)->isSelected());
        QCOMPARE(app.chip(3)->selectButton()->text(), QString("v4"));
        QCOMPARE(app.result()->toPlainText(), QString("content 5"));
        QCOMPARE(app.toastTitles().first(), QString("Version deleted"));
    }

    void versionHoverCardOpensAfterADelay() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString chatId = app.seedChat(2);
        app.content->openChat(chatId);
        QElapsedTimer timer;
        timer.start();
        // Over the label, away from the buttons and badges that have tool tips of their own.
        QTest::mouseMove(app.chip(1)->selectButton(), app.chip(1)->selectButton()->rect().center());
        QTest::qWait(100);
        const auto cardShown = [&app] {
            return app.versions()->hoverCard() && app.versions()->hoverCard()->isVisible();
        };
        QVERIFY(!cardShown() || timer.elapsed() >= 200);
        QTRY_VERIFY(cardShown());
        QVERIFY(timer.elapsed() >= 200);
        VersionHoverCard *card = app.versions()->hoverCard();
        QCOMPARE(card->lines(),
                 (QStringList{"v2", "model-2", "General Enhancer", "Input changed",
                              "Input Prompt:", "input 2", "No tags. Click the tag icon to add."}));
        QTest::mouseMove(app.input(), QPoint(10, 10));
        QTRY_VERIFY(!card->isVisible());
    }

    // The card's Compare compares the hovered version with the selected one; the card stays
    // while the pointer is on it and closes once the pointer has left chip and card.
    void versionHoverCardComparesWithTheSelected() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(3));
        QCOMPARE(app.workspace().selectedIndex(), 2);
        const auto hover = [&app](int index) {
            // The chips take their places (and scroll to the selected one) first.
            QTest::qWait(50);
            app.versions()
                ->findChild<QScrollArea *>("versionChips")
                ->ensureWidgetVisible(app.chip(index));
            QTest::mouseMove(app.chip(index)->selectButton(),
                             app.chip(index)->selectButton()->rect().center());
            return QTest::qWaitFor([&app, index] {
                VersionHoverCard *card = app.versions()->hoverCard();
                return card && card->isVisible() &&
                       app.versions()->hoverIntent()->openKey() == QString::number(index);
            });
        };
        QVERIFY(hover(0));
        VersionHoverCard *card = app.versions()->hoverCard();
        QPushButton *compare = card->compareButton();
        QVERIFY(compare->isVisible());
        QCOMPARE(compare->text(), QString("Compare"));
        QCOMPARE(compare->accessibleName(), compare->text());
        QCOMPARE(compare->toolTip(), QString("Compare v1 with v3"));
        QVERIFY(card->rect().contains(rectIn(compare, card)));
        // Over the gap onto the card: it outlasts its closing delay.
        QTest::mouseMove(compare, compare->rect().center());
        QTest::qWait(3 * HoverIntent::kCloseDelay.count());
        QVERIFY(card->isVisible());
        click(compare);
        QTRY_VERIFY(app.view().compareDialog() && app.view().compareDialog()->isVisible());
        QVERIFY(!card->isVisible());
        CompareDialog *dialog = app.view().compareDialog();
        QCOMPARE(dialog->beforePicker()->currentText(), QString("v1"));
        QCOMPARE(dialog->afterPicker()->currentText(), QString("v3"));
        QCOMPARE(dialog->afterText()->toPlainText(), QString("content 3"));
        dialog->close();
        QTRY_VERIFY(!app.view().compareDialog());

        // The selected version itself is compared with the one before it.
        QVERIFY(hover(2));
        QCOMPARE(compare->toolTip(), QString("Compare v2 with v3"));
        QTest::mouseMove(card, QPoint(card->width() / 2, 4));
        QTest::qWait(3 * HoverIntent::kCloseDelay.count());
        QVERIFY(card->isVisible());
        QTest::mouseMove(app.input(), QPoint(10, 10));
        QTRY_VERIFY(!card->isVisible());

        // A lone version has nothing to compare with.
        app.content->openChat(app.seedChat(1));
        QVERIFY(hover(0));
        QVERIFY(!compare->isVisible());
    }

    // The chip's menu (menu key, Shift+F10 or a right click) compares too.
    void versionChipMenuCompares() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(3));
        QTRY_VERIFY(app.window->isActiveWindow());
        app.workspace().selectVersion(1);
        const QList<std::tuple<int, std::function<void(QWidget *)>, QString, QString>> cases{
            {0, [](QWidget *chip) { QTest::keyClick(chip, Qt::Key_Menu); }, "v1", "v2"},
            {2, [](QWidget *chip) { QTest::keyClick(chip, Qt::Key_F10, Qt::ShiftModifier); }, "v2",
             "v3"},
            {1,
             [](QWidget *chip) {
                 QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                         chip->mapToGlobal(QPoint(2, 2)));
                 QApplication::sendEvent(chip, &event);
             },
             "v1", "v2"}};
        for (const auto &[index, open, before, after] : cases) {
            QToolButton *chip = app.chip(index)->selectButton();
            chip->setFocus(Qt::TabFocusReason);
            open(chip);
            QMenu *menu = app.versions()->chipMenu();
            QTRY_VERIFY(menu && menu->isVisible());
            QStringList texts;
            for (const QAction *action : menu->actions())
                texts << action->text();
            const QString compare = QStringLiteral("Compare %1 with %2").arg(before, after);
            QCOMPARE(texts.first(), compare);
            QCOMPARE(texts.contains("Delete version"), index > 0);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            QTRY_VERIFY(app.view().compareDialog() && app.view().compareDialog()->isVisible());
            CompareDialog *dialog = app.view().compareDialog();
            QCOMPARE(dialog->beforePicker()->currentText(), before);
            QCOMPARE(dialog->afterPicker()->currentText(), after);
            dialog->close();
            QTRY_VERIFY(!app.view().compareDialog());
        }
    }

    void bookmarksAndCompressRules() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        ResultPane *pane = app.view().resultPane();
        QVERIFY(!pane->bookmarkButton()->isEnabled());
        QVERIFY(!pane->compressButton()->isEnabled());
        QVERIFY(!pane->copyButton()->isEnabled());
        QVERIFY(pane->showsEmptyHint());

        const QString chatId = app.seedChat(2);
        app.content->openChat(chatId);
        QVERIFY(!pane->showsEmptyHint());
        QCOMPARE(pane->bookmarkButton()->toolTip(), QString("Bookmark this prompt"));
        click(pane->bookmarkButton());
        QVERIFY(app.store().getHistoryItem(chatId)->isBookmarked);
        QCOMPARE(pane->bookmarkButton()->toolTip(), QString("Remove bookmark"));
        QCOMPARE(app.chip(0)->decorations(), QStringList{"star"});

        // The version bookmark follows the selected version.
        QCOMPARE(app.versions()->bookmarkButton()->text(), QString("Bookmark"));
        QCOMPARE(app.versions()->bookmarkButton()->toolTip(), QString("Bookmark this version"));
        click(app.versions()->bookmarkButton());
        QVERIFY(app.store().getHistoryItem(chatId)->revisions.at(0).isBookmarked);
        QCOMPARE(app.versions()->bookmarkButton()->text(), QString("Bookmarked"));
        QCOMPARE(app.versions()->bookmarkButton()->toolTip(),
                 QString("Remove bookmark from this version"));
        QCOMPARE(app.chip(1)->decorations(), (QStringList{"star", "input"}));

        QVERIFY(pane->compressButton()->isEnabled());
        QCOMPARE(pane->compressButton()->toolTip(), QString("Compress and optimize prompt"));
        const QString longer = QString(300, QLatin1Char('a'));
        app.store().updateVersion(chatId, 1, longer);
        app.workspace().selectVersion(1);
        app.server.enqueue(stream("---PROMPT---\n" + QString(120, QLatin1Char('b')), 8, 40));
        click(pane->compressButton());
        // Everything before the held piece is in: release() reaches only a waiting piece.
        QTRY_COMPARE(app.workspace().resultText(), QString(27, QLatin1Char('b')));
        QVERIFY(app.workspace().isCompressing());
        QVERIFY(!pane->compressButton()->isEnabled());
        app.server.release();
        QTRY_COMPARE(app.versions()->chips().size(), 3);
        QTRY_VERIFY(!app.workspace().isCompressing());
        QCOMPARE(app.chip(2)->compressedBadgeTitle(), QString("Compressed version"));
        QVERIFY(!pane->compressButton()->isEnabled());
        QCOMPARE(pane->compressButton()->toolTip(), QString("Already compressed"));
        click(app.chip(1)->selectButton());
        QVERIFY(pane->compressButton()->isEnabled());
    }

    void pasteCopyAndClear() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        InputPane *pane = app.view().inputPane();
        QVERIFY(!pane->copyButton()->isEnabled());
        QVERIFY(!pane->clearButton()->isEnabled());
        QCOMPARE(pane->pasteButton()->toolTip(), QString("Paste"));

        // Nothing on the clipboard: logged, input untouched.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Failed to paste: The clipboard does not"));
        click(pane->pasteButton());
        QTest::qWait(20);
        QVERIFY(app.input()->toPlainText().isEmpty());

        app.host.clipboard().text = QStringLiteral("from the clipboard");
        click(pane->pasteButton());
        QTRY_COMPARE(app.input()->toPlainText(), QString("from the clipboard"));
        QVERIFY(pane->copyButton()->isEnabled());

        app.host.clipboard().text = QString();
        click(pane->copyButton());
        QTRY_COMPARE(app.host.clipboard().text, std::optional<QString>("from the clipboard"));
        QCOMPARE(app.view().copiedButton(), WorkspaceView::CopySource::Input);
        QTRY_COMPARE_WITH_TIMEOUT(app.view().copiedButton(), WorkspaceView::CopySource::None, 3000);

        // An empty clipboard does not replace the input.
        click(pane->pasteButton());
        QTest::qWait(20);
        QCOMPARE(app.input()->toPlainText(), QString("from the clipboard"));

        click(pane->clearButton());
        QVERIFY(app.input()->toPlainText().isEmpty());
        QVERIFY(!pane->clearButton()->isEnabled());
        QVERIFY(!app.view().mainAction()->isEnabled());
    }

    void sendToVsCodeAndTwoSendsWithinTheDisplayTime() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(1));
        BottomBar *bar = app.view().bottomBar();
        QVERIFY(bar->sendButton()->isEnabled());
        QCOMPARE(bar->copyButton()->toolTip(), QString("Copy refined prompt"));
        QCOMPARE(bar->targetId(), QString("clipboard"));
        chooseByKeyboard(bar->targetPicker(), "vscode");
        QCOMPARE(bar->targetPicker()->currentText(), QString("VS Code"));

        QElapsedTimer timer;
        timer.start();
        click(bar->sendButton());
        QTRY_COMPARE(bar->status(), QString("Sent to VS Code"));
        QCOMPARE(app.host.clipboard().text, std::optional<QString>("content 1"));
        const auto &calls = app.host.shell().calls;
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].program, QString("xdotool"));
        QCOMPARE(calls[0].arguments, (QStringList{"search", "--name", "Visual Studio Code",
                                                  "windowactivate", "--sync"}));
        QCOMPARE(calls[1].arguments, (QStringList{"key", "ctrl+v"}));

        // A second send a second later: its message goes when the first one's time is up.
        QTest::qWait(1000);
        chooseByKeyboard(bar->targetPicker(), "clipboard");
        click(bar->sendButton());
        QTRY_COMPARE(bar->status(), QString("Copied to clipboard"));
        QTRY_VERIFY_WITH_TIMEOUT(bar->status().isEmpty(), 4000);
        const qint64 cleared = timer.elapsed();
        QVERIFY2(cleared >= 2900 && cleared < 3900, qPrintable(QString::number(cleared)));
    }

    void pasteIntoOthersOnGnomeFromSettingsToSend() {
        App app;
        DesktopSession &session = app.host.osInfo().session;
        session.wayland = true;
        session.qtPlatform = "wayland";
        session.desktop = DesktopKind::Gnome;
        session.wlClipboard = true;
        // wl-copy and wl-paste share one clipboard.
        std::optional<QString> clipboard;
        app.host.shell().inputAnswer = [&clipboard](const QString &, const QStringList &,
                                                    const QByteArray &input) {
            clipboard = QString::fromUtf8(input);
            return ShellOutput{0, {}, {}, {}};
        };
        app.host.shell().answer = [&clipboard](const QString &program, const QStringList &) {
            if (program == QLatin1StringView("wl-paste") && clipboard)
                return ShellOutput{0, {}, clipboard->toUtf8(), {}};
            return ShellOutput{1, {}, {}, {}};
        };
        QVERIFY(app.started());
        app.content->openSettingsDialog();
        SettingsDialog *dialog = app.content->settingsDialog();
        QVERIFY(dialog->pasteIntoOthersRow()->isVisible());
        CaptureGuideBox *guide = dialog->captureGuide();
        QTRY_COMPARE(guide->checks().last().fix,
                     QString("Switch on Paste into other applications in Settings"));
        QTest::mouseClick(dialog->pasteIntoOthersSwitch(), Qt::LeftButton);
        QVERIFY(app.store().settings().pasteIntoOthers);
        QTRY_COMPARE(guide->checks().last().state, CaptureCheck::State::Works);
        dialog->close();
        // Nothing was asked of the desktop yet: that waits for the first paste.
        QCOMPARE(app.host.remoteDesktop().asked, 0);

        app.useStreamingProvider();
        app.content->openChat(app.seedChat(1));
        BottomBar *bar = app.view().bottomBar();
        chooseByKeyboard(bar->targetPicker(), "vscode");
        click(bar->sendButton());
        QTRY_COMPARE(bar->status(), QString("Sent to VS Code"));
        QCOMPARE(clipboard, std::optional<QString>("content 1"));
        QCOMPARE(app.host.remoteDesktop().chords, (QList<QList<quint32>>{{0xffe3, 0x76}}));
        QVERIFY(app.host.window().calls.contains("stepAside"));
    }

    void sendBackToTheCapturedWindow() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const QString other = app.seedChat(1);
        const QString origin = SendTargetTable::originTargetId();
        QVERIFY(!pickerIds(app.view().bottomBar()->targetPicker()).contains(origin));

        app.content->takeCapturedText(
            "draft from the editor",
            CaptureOrigin{"4242", "notes.md \u2014 a rather long editor title"});
        BottomBar *bar = app.view().bottomBar();
        QComboBox *picker = bar->targetPicker();
        QCOMPARE(picker->itemData(0).toString(), origin);
        QCOMPARE(picker->itemText(0), QString("Back to notes.md \u2014 a r\u2026ng editor title"));
        QVERIFY(!picker->itemIcon(0).isNull());
        QCOMPARE(bar->targetId(), origin); // ready to go straight back
        QCOMPARE(pickerIds(picker).mid(1), [] {
            QStringList ids;
            for (const SendTarget &t : SendTargetTable::targets())
                ids << t.id;
            return ids;
        }());

        app.server.enqueue(stream(contract("T", "Refined draft")));
        click(app.view().mainAction());
        QTRY_VERIFY(!app.workspace().isRefining());
        QVERIFY(app.workspace().activeChatId());
        const QString captured = *app.workspace().activeChatId();
        // The refined chat is still the captured one: the way back stays.
        QCOMPARE(bar->targetId(), origin);

        const QRect panes = app.view().splitter()->geometry();
        const QRect bottom = bar->geometry();
        click(bar->sendButton());
        const QString title = "notes.md \u2014 a r\u2026ng editor title";
        QTRY_COMPARE(bar->status(), "Sent to " + title);
        QCOMPARE(app.host.clipboard().text, std::optional<QString>("Refined draft"));
        auto &calls = app.host.shell().calls;
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].arguments, (QStringList{"windowactivate", "--sync", "4242"}));
        QCOMPARE(calls[1].arguments, (QStringList{"key", "ctrl+v"}));
        QVERIFY(bar->statusSucceeded());
        QCOMPARE(symbolColour(bar->statusIcon()), app.content->themes().palette().success);
        // Showing the status moves nothing above it.
        QCOMPARE(app.view().splitter()->geometry(), panes);
        QCOMPARE(bar->geometry(), bottom);

        // The window has gone: no keystroke, a failure in the destructive colour, and the send
        // control still answers while the message shows.
        app.host.shell().answer = [](const QString &, const QStringList &arguments) {
            return ShellOutput{arguments.first() == "windowactivate" ? 1 : 0, {}, {}, {}};
        };
        calls.clear();
        click(bar->sendButton());
        const QString failed =
            "Failed to send: " + title + " is not open \u2014 copied to clipboard";
        QTRY_COMPARE(bar->status(), failed);
        QCOMPARE(calls.size(), 1);
        QVERIFY(!bar->statusSucceeded());
        QCOMPARE(bar->statusText()->property("status").toString(), QString("error"));
        QCOMPARE(bar->statusText()->palette().color(QPalette::WindowText),
                 app.content->themes().palette().destructive);
        QCOMPARE(symbolColour(bar->statusIcon()), app.content->themes().palette().destructive);
        QVERIFY(bar->sendButton()->isEnabled());
        chooseByKeyboard(picker, "clipboard");
        click(bar->sendButton());
        QTRY_COMPARE(bar->status(), QString("Copied to clipboard"));
        QVERIFY(bar->statusSucceeded());
        QCOMPARE(bar->statusText()->palette().color(QPalette::WindowText),
                 app.content->themes().palette().success);
        QCOMPARE(app.view().splitter()->geometry(), panes);

        // Opening the captured chat again keeps the way back; another chat drops it.
        app.content->openChat(captured);
        QCOMPARE(pickerIds(picker).first(), origin);
        app.content->openChat(other);
        QVERIFY(!pickerIds(picker).contains(origin));
        QVERIFY(!app.content->captureOrigin());

        // Given later, the origin heads the picker; New Chat forgets it.
        app.content->setCaptureOrigin(CaptureOrigin{"77", "Terminal"});
        QCOMPARE(app.view().bottomBar()->targetPicker()->currentText(),
                 QString("Back to Terminal"));
        click(app.content->header()->newChatButton());
        QVERIFY(!pickerIds(app.view().bottomBar()->targetPicker()).contains(origin));
        QCOMPARE(app.view().bottomBar()->targetId(), QString("clipboard"));

        // A capture that cannot say where it came from (Wayland) offers no way back, even
        // after one that could.
        app.content->takeCapturedText("one", CaptureOrigin{"5", "Editor"});
        QCOMPARE(app.view().bottomBar()->targetId(), origin);
        app.content->takeCapturedText("two");
        QVERIFY(!pickerIds(app.view().bottomBar()->targetPicker()).contains(origin));
        app.content->takeCapturedText("three", CaptureOrigin{});
        QVERIFY(!app.content->captureOrigin());
    }

    void atMostThreeToasts() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(2));
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(app.chip(0)->deleteButton(), Qt::LeftButton);
        Toaster *toaster = app.content->toaster();
        QCOMPARE(toaster->toasts().size(), 5);
        QCOMPARE(toaster->visibleToasts().size(), 3);
        QCOMPARE(toaster->parentWidget(), app.window.get());
        int shown = 0;
        for (const Toast *toast : toaster->toasts())
            shown += toast->isVisible() ? 1 : 0;
        QCOMPARE(shown, 3);
    }

    void themeSwitchPersistsAndRetintsIcons() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QCOMPARE(app.content->themes().preference(), ThemePreference::Dark);
        QToolButton *paste = app.view().inputPane()->pasteButton();
        const QImage darkIcon = paste->icon().pixmap(16).toImage();

        app.content->openThemeDialog();
        auto *dialog = app.window->findChild<ThemeDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        click(dialog->optionButton(ThemePreference::Light));
        QCOMPARE(app.content->themes().preference(), ThemePreference::Light);
        QCOMPARE(app.content->themes().effectiveTheme(), EffectiveTheme::Light);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#ffffff"));
        QVERIFY(paste->icon().pixmap(16).toImage() != darkIcon);

        app.content->core().storage().flush();
        QFile file(app.data.paths().localStorageFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("theme").toString(),
                 QString("light"));

        // Back to dark through the dialog: the icons follow again.
        app.content->openThemeDialog();
        dialog = nullptr;
        for (ThemeDialog *open : app.window->findChildren<ThemeDialog *>())
            if (open->isVisible())
                dialog = open;
        QVERIFY(dialog);
        click(dialog->optionButton(ThemePreference::Dark));
        QCOMPARE(paste->icon().pixmap(16).toImage(), darkIcon);
    }

    void commandRouteOffersSetUpInsteadOfTheBadge() {
        App app;
        // No grab and no portal: only the desktop's own binding would make the keys work.
        app.host.shortcuts().routeTaken = ShortcutRoute::DesktopBinding;
        app.host.osInfo().session.wayland = true;
        app.host.osInfo().session.qtPlatform = "wayland";
        app.host.osInfo().session.desktop = DesktopKind::Sway;
        app.host.osInfo().session.wlClipboard = true;
        QVERIFY(app.started());
        // The route is the service's from its start; a new combination registers afresh.
        app.store().updateSettings([](AppSettings &s) { s.globalHotkey = {true, "Alt+F6"}; });
        AppHeader *header = app.content->header();
        QTRY_VERIFY(app.content->hotkeyRegistration()->isActive());
        QVERIFY(header->hotkeyText().isEmpty());
        QPushButton *setUp = header->setupHotkeyButton();
        QTRY_VERIFY(setUp->isVisible());
        QCOMPARE(setUp->accessibleName(), setUp->text());

        click(setUp);
        SettingsDialog *dialog = app.content->settingsDialog();
        QVERIFY(dialog && dialog->isVisible());
        CaptureGuideBox *guide = dialog->captureGuide();
        QTRY_VERIFY(guide->isVisible());
        QCOMPARE(guide->checks().at(1).route, QString("your desktop's key binding"));
        QCOMPARE(guide->checks().at(2).route, QString("primary selection via wl-clipboard"));
        QVERIFY(guide->bindingLine()->toPlainText().startsWith("bindsym Mod1+F6 exec "));
        QVERIFY(guide->bindingLine()->toPlainText().endsWith(
            "capture; [app_id=\"com.quilltide.des\"] focus"));

        // A portal binding, the same registration: the badge, no offer.
        dialog->close();
        app.host.shortcuts().routeTaken = ShortcutRoute::DesktopPortal;
        app.store().updateSettings([](AppSettings &s) { s.globalHotkey = {true, "Alt+F5"}; });
        QTRY_COMPARE(header->hotkeyText(), QString("Alt + F5"));
        QVERIFY(!setUp->isVisible());
    }

    void gnomeShortcutWeWroteFollowsTheHotkey() {
        App app;
        app.host.osInfo().session.wayland = true;
        app.host.osInfo().session.desktop = DesktopKind::Gnome;
        app.host.osInfo().session.gsettings = true;
        const QString own = GnomeKeybinding::path();
        QStringList list{
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", own};
        // gsettings as GNOME answers it, holding our entry and one of the user's.
        app.host.shell().answer = [&](const QString &, const QStringList &arguments) {
            if (arguments.value(0) == "get")
                return ShellOutput{0, {}, GnomeKeybinding::formatList(list).toUtf8(), {}};
            if (arguments.value(0) == "set" && arguments.value(2) == "custom-keybindings")
                list = GnomeKeybinding::parseList(arguments.value(3));
            return ShellOutput{0, {}, {}, {}};
        };
        QVERIFY(app.started());
        const auto commands = [&] {
            QStringList lines;
            for (const auto &call : app.host.shell().calls)
                lines << call.arguments.value(0) + ' ' + call.arguments.value(2) + ' ' +
                             call.arguments.value(3);
            return lines;
        };

        // New keys: our entry is rewritten with them.
        app.store().updateSettings([](AppSettings &s) { s.globalHotkey = {true, "Alt+F6"}; });
        QTRY_VERIFY(commands().contains("set binding '<Alt>F6'"));
        QCOMPARE(list.size(), 2);

        // Switched off: our entry goes, the user's stays.
        app.host.shell().calls.clear();
        app.store().updateSettings([](AppSettings &s) { s.globalHotkey.enabled = false; });
        QTRY_VERIFY(commands().contains("reset name "));
        QCOMPARE(list, QStringList{"/org/gnome/settings-daemon/plugins/media-keys/"
                                   "custom-keybindings/custom0/"});

        // Switched on again, nothing is written before the user asks for it again.
        app.host.shell().calls.clear();
        app.store().updateSettings([](AppSettings &s) { s.globalHotkey = {true, "Alt+F7"}; });
        QTest::qWait(200);
        QCOMPARE(commands(), QStringList());
    }

    void narrowWindowsFoldControls() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.store().updateSettings([](AppSettings &s) {
            s.globalHotkey = {true, "CommandOrControl+Shift+Q"};
        });
        const QString chatId = app.seedChat(2);
        app.content->openChat(chatId);
        QTest::keyClicks(app.result(), "x");
        AppHeader *header = app.content->header();
        QCOMPARE(header->hotkeyText(), QString("Ctrl + Shift + Q"));
        QVERIFY(app.view().mainAction()->isVisible());
        QVERIFY(!app.view().wideMainAction()->isVisible());
        QVERIFY(app.versions()->modelLabel()->isVisible());
        // The empty result names the main action as it looks at each width.
        QCOMPARE(app.view().resultPane()->emptyHint(),
                 QString("Enter a prompt and click the arrow to refine"));

        app.window->resize(600, 580);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Medium);
        QVERIFY(!header->hotkeyBadge()->isVisible());
        QVERIFY(!app.view().mainAction()->isVisible());
        MainActionButton *wide = app.view().wideMainAction();
        QVERIFY(wide->isVisible());
        QCOMPARE(wide->text(), QString("Revise Prompt"));
        QCOMPARE(app.view().resultPane()->emptyHint(),
                 QString("Enter a prompt and click \u201cRefine Prompt\u201d"));
        QVERIFY(!app.versions()->modelLabel()->isVisible());
        QVERIFY(header->nameLabel()->isVisible());
        QVERIFY(app.view().resultPane()->unsavedWord()->isVisible());

        // Only the sidebar opened in a small window leaves a narrow column.
        app.content->sidebarCollapse().setShown(true);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Narrow);
        QVERIFY(!header->nameLabel()->isVisible());
        QVERIFY(header->newChatButton()->text().isEmpty());
        QCOMPARE(header->newChatButton()->accessibleName(), QString("New Chat"));
        QVERIFY(app.view().resultPane()->unsavedMark()->isVisible());
        QVERIFY(!app.view().resultPane()->unsavedWord()->isVisible());

        app.content->sidebarCollapse().setShown(false);
        app.window->resize(780, 580);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Wide);
        QVERIFY(header->hotkeyBadge()->isVisible());
        QCOMPARE(header->newChatButton()->text(), QString("New Chat"));
    }

    void folderIndicatorShowsOnlyOtherFolders() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QTRY_VERIFY(app.store().state().foldersLoaded);
        const QString chatId = app.seedChat(1);
        app.content->openChat(chatId);
        WorkspaceTopBar *bar = app.view().topBar();
        QCOMPARE(bar->folderName(), QString());
        await(app.store().createFolder("Work"));
        QString workId;
        for (const Folder &folder : app.store().state().folders)
            if (folder.name == "Work")
                workId = folder.id;
        QVERIFY(!workId.isEmpty());
        await(app.store().moveHistoryToFolder(chatId, workId));
        QTRY_COMPARE(bar->folderName(), QString("Work"));
        await(app.store().moveHistoryToFolder(chatId, QString(defaultFolderId)));
        QTRY_COMPARE(bar->folderName(), QString());
        app.window->resize(620, 580);
        app.content->sidebarCollapse().setShown(true);
        await(app.store().moveHistoryToFolder(chatId, workId));
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Narrow);
        QVERIFY(!bar->folderIndicator()->isVisible());
    }

    void panesSplitInHalfAndKeepThirtyPercent() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QSplitter *splitter = app.view().splitter();
        QTRY_VERIFY(splitter->isVisible());
        const QList<int> sizes = splitter->sizes();
        QVERIFY(std::abs(sizes[0] - sizes[1]) <= 1);

        QSplitterHandle *handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(splitter->width(), 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(splitter->width(), 0));
        const QList<int> dragged = splitter->sizes();
        const double share = double(dragged[0]) / (dragged[0] + dragged[1]);
        QVERIFY2(share >= 0.299 && share < 0.35, qPrintable(QString::number(share)));

        // The main action stays on the handle.
        MainActionButton *action = app.view().mainAction();
        const QPoint actionCentre = action->mapTo(&app.view(), action->rect().center());
        const QPoint handleCentre = handle->mapTo(&app.view(), handle->rect().center());
        QVERIFY(std::abs(actionCentre.x() - handleCentre.x()) <= 2);
        QVERIFY(std::abs(actionCentre.y() - handleCentre.y()) <= 2);
    }

    // The round main action sits on the handle whatever changes the layout, so a click on
    // the handle's middle lands on it; in a narrow window the wide button replaces it.
    void mainActionFollowsTheHandle() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QTRY_VERIFY(app.view().splitter()->isVisible());
        QSplitter *splitter = app.view().splitter();
        const auto drag = [splitter](int by) {
            QSplitterHandle *handle = splitter->handle(1);
            const QPoint grip = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, grip);
            QTest::mouseMove(handle, grip + QPoint(by, 0));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(by, 0));
        };
        const QList<std::pair<const char *, std::function<void()>>> layouts{
            {"1400x1000",
             [&app] {
                 app.window->resize(1400, 1000);
             }},
            {"600x500",
             [&app] {
                 app.window->resize(600, 500);
             }},
            {"900x700",
             [&app] {
                 app.window->resize(900, 700);
             }},
            {"handle dragged left",
             [&drag] {
                 drag(-120);
             }},
            {"handle dragged right",
             [&drag] {
                 drag(200);
             }},
            {"versions bar appears",
             [&app] {
                 app.content->openChat(app.seedChat(2));
             }},
            {"maximised",
             [&app] {
                 app.window->showMaximized();
             }},
            {"restored",
             [&app] {
                 app.window->showNormal();
             }},
            {"780x580",
             [&app] {
                 app.window->resize(780, 580);
             }},
        };
        for (const auto &[name, change] : layouts) {
            change();
            // Every event the change caused has been handled: no later pass may be needed.
            QTest::qWait(50);
            MainActionButton *round = app.view().mainAction();
            if (app.content->widthClass() != WidthClass::Wide) {
                QVERIFY2(!round->isVisible() && app.view().wideMainAction()->isVisible(), name);
                continue;
            }
            QSplitterHandle *handle = splitter->handle(1);
            const QPoint handleCentre = handle->mapTo(&app.view(), handle->rect().center());
            const QPoint actionCentre = round->mapTo(&app.view(), round->rect().center());
            QVERIFY2((handleCentre - actionCentre).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1: action at %2,%3, handle at %4,%5")
                                    .arg(name)
                                    .arg(actionCentre.x())
                                    .arg(actionCentre.y())
                                    .arg(handleCentre.x())
                                    .arg(handleCentre.y())));
            QWidget *hit = app.view().childAt(handleCentre);
            QVERIFY2(hit == round || round->isAncestorOf(hit), name);
        }
        QVERIFY(app.versions()->isVisible());
    }

    // While the title streams in, the result pane only says it is streaming: no marker and no
    // title text ever shows, at whatever point the stream is cut.
    void streamedTitleNeverShows() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        QTest::keyClicks(app.input(), "rough");
        QStringList seen;
        QStringList seenWithoutBadge;
        connect(app.result(), &QPlainTextEdit::textChanged, app.result(),
                [&app, &seen] { seen << app.result()->toPlainText(); });
        connect(app.result(), &QPlainTextEdit::textChanged, app.result(),
                [&app, &seenWithoutBadge] {
                    if (app.workspace().isRefining() &&
                        !app.view().resultPane()->streamingBadge()->isVisible())
                        seenWithoutBadge << app.result()->toPlainText();
                });
        app.server.enqueue(
            splitEverywhere(stream(contract("Sorting Script Title", "Write a sorter."), 1)));
        click(app.view().mainAction());
        QTRY_VERIFY(!app.workspace().isRefining());
        QCOMPARE(app.result()->toPlainText(), QString("Write a sorter."));
        QVERIFY(seen.size() > 5);
        for (const QString &text : std::as_const(seen)) {
            QVERIFY2(!text.contains('-') && !text.contains("Title") && !text.contains("TITLE"),
                     qPrintable(text));
            QVERIFY2(QString("Write a sorter.").startsWith(text), qPrintable(text));
        }
        QVERIFY(seenWithoutBadge.isEmpty());
    }

    // Tab reaches the chips; the arrows move between them, Enter selects, Delete asks to
    // delete; the focused control shows a 2 px ring in the primary colour, in both themes.
    void versionChipsByKeyboard() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(3));
        QTRY_VERIFY(app.window->isActiveWindow());
        QCOMPARE(app.workspace().selectedIndex(), 2);

        app.result()->setFocus(Qt::MouseFocusReason);
        QToolButton *first = app.chip(0)->selectButton();
        for (int presses = 0; presses < 12 && !first->hasFocus(); ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(first->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));

        FocusRing *ring = app.content->themes().focusRing();
        QVERIFY(ring);
        QCOMPARE(ring->target(), first);
        for (const ThemePreference theme : {ThemePreference::Dark, ThemePreference::Light}) {
            app.content->themes().setPreference(theme);
            const QColor primary = app.content->themes().palette().primary;
            const QImage drawn = first->grab().toImage();
            const QColor edge = drawn.pixelColor(1, drawn.height() / 2);
            QVERIFY2(edge == primary, qPrintable(edge.name() + " is not " + primary.name()));
        }

        QTest::keyClick(first, Qt::Key_Right);
        QToolButton *second = app.chip(1)->selectButton();
        QVERIFY(second->hasFocus());
        QCOMPARE(ring->target(), second);
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(app.workspace().selectedIndex(), 1);
        QCOMPARE(app.result()->toPlainText(), QString("content 2"));
        QTest::keyClick(app.chip(1)->selectButton(), Qt::Key_End);
        QVERIFY(app.chip(2)->selectButton()->hasFocus());
        QTest::keyClick(app.chip(2)->selectButton(), Qt::Key_Right);
        QVERIFY(app.chip(2)->selectButton()->hasFocus());
        QTest::keyClick(app.chip(2)->selectButton(), Qt::Key_Home);
        QVERIFY(app.chip(0)->selectButton()->hasFocus());

        // Delete on v1 refuses with a toast; on v2 it asks first.
        QTest::keyClick(app.chip(0)->selectButton(), Qt::Key_Delete);
        QVERIFY(!app.view().deleteDialog());
        QVERIFY(!app.toastTitles().isEmpty());
        QTest::keyClick(app.chip(0)->selectButton(), Qt::Key_Right);
        QTest::keyClick(app.chip(1)->selectButton(), Qt::Key_Delete);
        QTRY_VERIFY(app.view().deleteDialog() && app.view().deleteDialog()->isVisible());
        app.view().deleteDialog()->reject();
        QCOMPARE(app.versions()->chips().size(), 3);

        // A click gives no ring, except in a text box.
        click(app.versions()->bookmarkButton());
        QVERIFY(app.versions()->bookmarkButton()->hasFocus());
        QCOMPARE(ring->target(), nullptr);
        app.input()->setFocus(Qt::MouseFocusReason);
        QCOMPARE(ring->target(), app.input());
    }

    // The card is as tall as its wrapped lines: three lines of input show whole.
    void versionHoverCardFitsItsLines() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        const HistoryItem chat = app.store().addToHistory(
            QString("a long rough prompt about sorting numbers ").repeated(8), "content 1",
            "Seeded", "model-1");
        app.content->openChat(chat.id);
        // Once the chips have their places, from elsewhere (a move to the pointer's own place
        // is dropped).
        QTest::qWait(50);
        QTest::mouseMove(app.window.get(), QPoint(1, 1));
        QTest::mouseMove(app.chip(0)->selectButton(), app.chip(0)->selectButton()->rect().center());
        QTRY_VERIFY(app.versions()->hoverCard() && app.versions()->hoverCard()->isVisible());
        VersionHoverCard *card = app.versions()->hoverCard();
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text()));
            QVERIFY2(card->rect().contains(rectIn(label, card)), qPrintable(label->text()));
        }
        QVERIFY(rectIn(card, app.window.get()).top() >= 0);
    }

    // Toasts start below the header, clear of the hotkey badge and New Chat.
    void toastsStayBelowTheHeader() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(1));
        QTest::mouseClick(app.chip(0)->deleteButton(), Qt::LeftButton);
        Toaster *toaster = app.content->toaster();
        QTRY_VERIFY(toaster->isVisible());
        const QRect header = rectIn(app.content->header(), app.window.get());
        for (const QSize size : {QSize(780, 580), QSize(600, 500), QSize(1400, 1000)}) {
            app.window->resize(size);
            QTest::qWait(20);
            QVERIFY(toaster->geometry().top() >
                    rectIn(app.content->header(), app.window.get()).bottom());
            QVERIFY(!toaster->geometry().intersects(header));
            // Nor the pickers of the workspace's top bar, which a toast used to hold under it.
            QVERIFY(toaster->geometry().top() >
                    rectIn(app.view().topBar(), app.window.get()).bottom());
        }
        // A new workspace brings a new top bar; the toasts keep below it.
        app.content->newChat();
        app.content->toaster()->showToast(ToastKind::Info, QStringLiteral("again"));
        QTest::qWait(20);
        QVERIFY(toaster->geometry().top() > rectIn(app.view().topBar(), app.window.get()).bottom());
        // Only the toasts take the pointer: spread apart, the gap between two lets it through.
        app.content->toaster()->showToast(ToastKind::Info, QStringLiteral("third"));
        QTest::mouseMove(toaster->visibleToasts().first());
        QTRY_VERIFY(toaster->isExpanded());
        const QRect front = toaster->visibleToasts().at(0)->geometry();
        const QRect next = toaster->visibleToasts().at(1)->geometry();
        const QPoint gap((front.left() + front.right()) / 2, (front.bottom() + next.top()) / 2);
        QVERIFY(next.top() > front.bottom() + 1);
        QVERIFY(!toaster->mask().contains(gap));
        QVERIFY(toaster->mask().contains(front.center()));
    }

    // The workspace folds its controls by the width of its own column, not the window's.
    void widthClassFollowsTheColumnBesideTheSidebar() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(2));
        QCOMPARE(app.content->widthClass(), WidthClass::Wide);
        // Opened in a small window the sidebar leaves 780 - 320 px.
        app.content->sidebarCollapse().setShown(true);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Medium);
        QVERIFY(app.view().wideMainAction()->isVisible());
        QVERIFY(!app.view().mainAction()->isVisible());

        WorkspaceTopBar *bar = app.view().topBar();
        const QList<QWidget *> controls{bar->sidebarButton(), bar->modeSwitch(),
                                        bar->templatePicker(), bar->providerPicker(),
                                        bar->modelPicker()};
        const auto settled = [&] {
            for (QWidget *control : controls)
                if (!control->isVisible() || !bar->rect().contains(rectIn(control, bar)))
                    return false;
            return true;
        };
        for (const QSize size : {QSize(600, 500), QSize(780, 580), QSize(1000, 580)}) {
            app.window->resize(size);
            QTest::qWait(50);
            // Under load the bar's wrapping can take more than one turn of the event loop.
            QTRY_VERIFY(settled());
            const QString where = QStringLiteral("%1 px column").arg(app.view().width());
            // The workspace never reaches under the sidebar.
            QVERIFY(app.content->sidebar()->isVisible());
            QCOMPARE(rectIn(app.content->workspaceView(), app.content).left(),
                     HistorySidebar::kWidth);
            QCOMPARE(app.view().width(), app.content->width() - HistorySidebar::kWidth);
            // Every control whole inside the bar, none over another.
            for (qsizetype i = 0; i < controls.size(); ++i) {
                const QRect at = rectIn(controls[i], bar);
                QVERIFY2(controls[i]->isVisible() && bar->rect().contains(at), qPrintable(where));
                for (qsizetype j = i + 1; j < controls.size(); ++j)
                    QVERIFY2(!at.intersects(rectIn(controls[j], bar)), qPrintable(where));
            }
            QVERIFY2(!rectIn(bar, app.window.get())
                          .intersects(rectIn(app.view().inputPane(), app.window.get())),
                     qPrintable(where));
        }

        app.window->resize(1400, 700);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Wide);
        app.content->sidebarCollapse().setShown(false);
        QCOMPARE(rectIn(app.content->workspaceView(), app.content).left(), SidebarRail::kWidth);
        app.window->resize(600, 580);
        QTRY_COMPARE(app.content->widthClass(), WidthClass::Medium);
    }

    // Beside the sidebar at the smallest window every part of the refine page is whole and in
    // its column; at a large window too.
    void refinePageFitsTheColumnBesideTheSidebar() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.store().updateSettings([](AppSettings &s) {
            s.globalHotkey = {true, "CommandOrControl+Shift+Q"};
        });
        app.content->openChat(app.seedChat(5));
        QTest::keyClicks(app.result(), "x");
        QVERIFY(app.versions()->saveButton()->isVisibleTo(app.versions()));
        // Opened by hand, so the smallest window keeps it.
        app.content->sidebarCollapse().setShown(true);
        QWidget *page = app.versions()->parentWidget();
        for (const QSize size : {QSize(600, 500), QSize(1400, 1000)}) {
            app.window->resize(size);
            QTest::qWait(50);
            QCOMPARE(rectIn(&app.view(), app.content).left(), HistorySidebar::kWidth);
            const QString where = QStringLiteral("%1 px column: ").arg(app.view().width());
            // The page scrolls up and down in a short window, never sideways.
            QTRY_VERIFY2(page->width() <= page->parentWidget()->width(), qPrintable(where));
            // The round main action rides on the handle between the panes.
            QStringList cut;
            QTRY_VERIFY2(
                (cut = cutParts(page, {app.view().mainAction(), app.view().compareAction()}) +
                       cutParts(app.view().topBar()))
                    .isEmpty(),
                qPrintable(where + cut.join("; ")));
        }

        // While streaming (its badge shown), and in a new chat (the empty result's hint).
        app.window->resize(600, 500);
        const QString answer = contract("Title", "streamed answer");
        app.server.enqueue(stream(answer, 6, answer.indexOf("answer")));
        click(app.view().wideMainAction());
        QTRY_VERIFY(app.view().resultPane()->streamingBadge()->isVisible());
        QTest::qWait(50);
        QStringList cut = cutParts(page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        QTRY_COMPARE(app.server.heldStreams(), 1);
        app.server.release();
        QTRY_VERIFY(!app.workspace().isRefining());
        click(app.content->header()->newChatButton());
        page = app.versions()->parentWidget();
        QTRY_VERIFY(app.view().resultPane()->showsEmptyHint());
        QTest::qWait(50);
        // The hint scrolls in its short pane: whole, not squeezed.
        cut = cutParts(page) +
              cutParts(app.view().resultPane()->findChild<QWidget *>("resultEmptyHint"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // The setup guide lays out fully in any window: nothing reaches past its visible width.
    void setupGuideIsNeverCutOff() {
        App app;
        QVERIFY(app.started());
        ProviderSetupGuide *guide = app.view().setupGuide();
        QTRY_VERIFY(guide->isVisible());
        auto *scroll = guide->findChild<QScrollArea *>("setupScroll");
        QVERIFY(scroll);
        // Beside the history sidebar the workspace gets only part of the window: a width
        // limit on it stands in for that.
        // The last two have the real sidebar beside the workspace.
        const QList<std::tuple<QSize, int, bool>> layouts{
            {QSize(900, 700), QWIDGETSIZE_MAX, false},   {QSize(900, 700), 640, false},
            {QSize(600, 500), QWIDGETSIZE_MAX, false},   {QSize(600, 500), 340, false},
            {QSize(1400, 1000), QWIDGETSIZE_MAX, false}, {QSize(600, 500), QWIDGETSIZE_MAX, true},
            {QSize(1400, 1000), QWIDGETSIZE_MAX, true}};
        for (const auto &[size, workspaceWidth, sidebar] : layouts) {
            app.view().setMaximumWidth(workspaceWidth);
            app.window->resize(size);
            app.content->sidebarCollapse().setShown(sidebar);
            QTest::qWait(50);
            QVERIFY(guide->width() >= app.view().width() - 40);
            // A tall window shows the whole guide: it does not sit in a short scrolled box.
            if (size.height() >= 1000)
                QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
            const QRect visible = scroll->viewport()->rect();
            for (QWidget *part : scroll->widget()->findChildren<QWidget *>()) {
                if (!part->isVisible())
                    continue;
                const QRect at = rectIn(part, scroll->viewport());
                QVERIFY2(at.left() >= visible.left() && at.right() <= visible.right(),
                         qPrintable(QStringLiteral("%1 px: %3 %4 ends at %5 of %6")
                                        .arg(app.view().width())
                                        .arg(part->objectName(), part->accessibleName())
                                        .arg(at.right())
                                        .arg(visible.right())));
            }
        }
    }

    // Switching the theme while running keeps the sidebar's fonts, and neither the switch nor
    // scrolling the setup guide logs a Qt warning (init() fails the test on any).
    void themeSwitchKeepsFontsAndLogsNothing() {
        App app;
        QVERIFY(app.started());
        app.window->resize(900, 500);
        app.content->sidebarCollapse().setShown(true);
        ProviderSetupGuide *guide = app.view().setupGuide();
        QTRY_VERIFY(guide->isVisible());
        const auto fonts = [&app] {
            QList<QFont> seen;
            for (const char *name :
                 {"sidebarAppName", "providerButton", "settingsButton", "sidebarNewChat"}) {
                auto *widget = app.content->sidebar()->findChild<QWidget *>(name);
                seen << (widget ? widget->font() : QFont());
            }
            return seen;
        };
        const QList<QFont> before = fonts();
        QCOMPARE(before.first().weight(), QFont::DemiBold);
        for (const ThemePreference theme : {ThemePreference::Light, ThemePreference::Dark}) {
            app.content->themes().setPreference(theme);
            QTest::qWait(20);
            QCOMPARE(fonts(), before);
        }
        auto *scroll = guide->findChild<QScrollArea *>("setupScroll");
        QVERIFY(scroll);
        for (int step = 0; step <= scroll->verticalScrollBar()->maximum(); step += 20) {
            scroll->verticalScrollBar()->setValue(step);
            scroll->viewport()->repaint();
        }
        guide->grab();
    }

    void everyControlHasANameAndTakesTheKeyboard() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(2));
        QTest::keyClicks(app.result(), "x");
        const auto widgets = app.window->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *widget : widgets) {
            const bool control = qobject_cast<QAbstractButton *>(widget) ||
                                 qobject_cast<QComboBox *>(widget) ||
                                 qobject_cast<QPlainTextEdit *>(widget);
            if (!control || !widget->isVisible())
                continue;
            if (widget == app.chip(0)->deleteButton())
                continue; // never shown: its place only answers a click
            ++checked;
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(widget->focusPolicy() & Qt::TabFocus, qPrintable(widget->objectName()));
        }
        QVERIFY(checked >= 20);

        // Tab walks from the input box to the result box: Tab does not type into them.
        app.input()->setFocus();
        QTest::keyClick(app.input(), Qt::Key_Tab);
        QVERIFY(!app.input()->hasFocus());
        QVERIFY(!app.input()->toPlainText().contains('\t'));
        // Return is a line break, never a refine.
        const int requests = app.server.requests().size();
        app.input()->setFocus();
        QTest::keyClick(app.input(), Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(app.server.requests().size(), requests);
        QVERIFY(!app.workspace().isRefining());
    }

    // Tab walks the window in reading order: the folded sidebar, the header, the top bar, each
    // pane's buttons then its text (the round actions on the divider between them, the wide ones
    // under them), the versions bar as its parts stand, then the send controls.
    void tabOrderFollowsTheScreen() {
        App app;
        QVERIFY(app.started());
        app.useStreamingProvider();
        app.content->openChat(app.seedChat(2));
        QTest::keyClicks(app.result(), "x");
        QTRY_VERIFY(app.window->isActiveWindow());
        const QStringList top{
            "sidebarToggle", "modeRefine", "modeSkillGenerator", "templatePicker", "providerPicker",
            "modelPicker",   "inputPaste", "inputCopy",          "inputClear",     "inputEditor"};
        const QStringList bottom{"resultBookmark", "resultCopy",        "resultCompress",
                                 "resultEditor",   "versionPrevious",   "versionChipButton",
                                 "versionTag",     "versionChipButton", "versionTag",
                                 "versionDelete",  "versionBookmark",   "versionCompare",
                                 "versionSave",    "versionRevise",     "sendTarget",
                                 "sendButton",     "bottomCopy",        "railExpand",
                                 "railNewChat",    "railSearch",        "railSettings",
                                 "newChat"};
        const QList<std::pair<QSize, QStringList>> layouts{
            {QSize(780, 580), top + QStringList{"mainAction", "compareAction"} + bottom},
            {QSize(600, 580), top + bottom},
        };
        for (const auto &[size, expected] : layouts) {
            app.window->resize(size);
            QTest::qWait(50);
            QStringList chain = expected;
            if (size.width() < 700) {
                // Off the divider the actions come after the result box.
                const qsizetype at = chain.indexOf("resultEditor") + 1;
                chain.insert(at, "compareActionWide");
                chain.insert(at, "mainActionWide");
            }
            app.view().topBar()->sidebarButton()->setFocus(Qt::TabFocusReason);
            QStringList walked;
            QList<QWidget *> seen;
            for (int presses = 0; presses < 60; ++presses) {
                QWidget *focus = QApplication::focusWidget();
                if (!focus || seen.contains(focus))
                    break;
                seen << focus;
                walked << focus->objectName();
                QTest::keyClick(focus, Qt::Key_Tab);
            }
            QCOMPARE(walked, chain);
        }
        // A new chat's workspace takes the same place after the header.
        app.content->newChat();
        app.content->sidebarRail()->settingsButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), app.content->header()->newChatButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), app.view().topBar()->sidebarButton());
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
