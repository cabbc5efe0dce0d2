// Starts the application's window on a fresh temporary data folder, brings it into its main
// states and saves each as a PNG: the empty workspace (dark and light), a chat with three
// versions and a version's hover card, the provider error dialog, a toast, the template
// manager (a row open, a row being edited), the usage dashboard over a month of calls, and the
// skill generator (empty, and with a Codex package whose SKILL.md draws format warnings), the
// history sidebar (projects, bookmarks and days; a folder's chats; the Settings menu; deleting a
// folder) and the settings dialog (hotkey on, recording, hotkey off).
//
//   quilltide_screenshots <output folder>     (run offscreen: QT_QPA_PLATFORM=offscreen)

#include "host/autostart/xdgautostartservice.h"
#include "host/datapaths.h"
#include "host/hostapplication.h"
#include "host/logging.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "host/vault/sodiumvaultservice.h"
#include "providers/pricing.h"
#include "refine/appcore.h"
#include "refine/compare/comparisonrequest.h"
#include "refine/compare/comparisonrunner.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "ui/analytics/analyticsdashboard.h"
#include "ui/compare/modelcomparisondialog.h"
#include "ui/mainwindowcontent.h"
#include "ui/providers/providererrordialog.h"
#include "ui/settings/hotkeyrecorder.h"
#include "ui/settings/settingsdialog.h"
#include "ui/sidebar/clearhistorydialog.h"
#include "ui/sidebar/folderdialog.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/renamechatdialog.h"
#include "ui/sidebar/settingsmenu.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/sidebar/sidebarmainview.h"
#include "ui/skills/skillgeneratorview.h"
#include "ui/skills/skillinputpanel.h"
#include "ui/tags/managetagsdialog.h"
#include "ui/tags/taglibrarydialog.h"
#include "ui/templates/templatemanagerdialog.h"
#include "ui/templates/templaterow.h"
#include "ui/theme/thememanager.h"
#include "ui/toasts/toaster.h"
#include "ui/widgets/confirmationdialog.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/workspace/deleteversiondialog.h"
#include "ui/workspace/versionchip.h"
#include "ui/workspace/versionhovercard.h"
#include "ui/workspace/versionsbar.h"
#include "ui/workspace/workspaceview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <functional>

using namespace quilltide;

namespace {

// Lets time pass while the event loop keeps running, so timers, animations, repaints and the
// sockets of the local servers below go on. A plain sleep would freeze them, since they run on
// this same thread. The 5 ms sleep per round keeps the loop from spinning at full load, and the
// wait may overshoot by a round. With 0 it returns at once and handles no events.
void wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Polls the condition about every 10 ms through wait(), so the work being waited for can progress
// between checks. The condition is tested first: if it already holds, true comes back without
// handling any event. The timeout is looked at only after a failed test, so a 2000 ms limit ends
// at the first failed check past 2000 ms.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        wait(10);
    }
    return true;
}

// The window as drawn, with top-level popups (cards, dialogs) painted where they stand.
QImage compose(QWidget *window, const QList<QWidget *> &overlays, bool dim) {
    // grab() renders the widget and its children into a pixmap without reading the screen, which
    // is why this works on the offscreen platform. Separate top-level windows are not part of it
    // and have to be passed as overlays.
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    // The shade goes on before the overlays, so the window darkens to about half (128 of 255)
    // while the dialogs on top keep their full brightness. White 255 in the window becomes about
    // 127.
    if (dim)
        painter.fillRect(image.rect(), QColor(0, 0, 0, 128));
    for (QWidget *overlay : overlays) {
        // Both corners are taken in global coordinates and subtracted, which gives the overlay's
        // place inside the window's image. An overlay at (400, 260) over a window at (100, 50) is
        // painted at (300, 210). Whatever lies outside the window's area is cut off, so dialogs
        // are centred before they are composed.
        const QPoint at = overlay->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
        painter.drawImage(at, overlay->grab().toImage());
    }
    return image;
}

// A month of metered calls as a user of several providers makes them: a few a day, more on
// weekdays, a local model now and then and some streamed calls that reported no usage.
void recordMonthOfCalls(HistoryDatabase &database) {
    // One provider and model pair. Keeping them together means a drawn call never joins a model to
    // another provider's price.
    struct Use {
        ProviderId provider;
        const char *model;
    };
    static const Use uses[] = {{ProviderId::openai, "gpt-4o-mini"},
                               {ProviderId::anthropic, "claude-sonnet-4.5"},
                               {ProviderId::groq, "llama-3.3-70b-versatile"},
                               {ProviderId::openai, "gpt-4o"},
                               {ProviderId::ollama, "llama3.2"},
                               {ProviderId::openrouter, "google/gemini-2.5-flash"}};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The fixed seed makes each run draw the same sequence of numbers, so the charts differ
    // between runs mainly by the current date.
    quint32 seed = 12345;
    // A small linear congruential generator that returns a value from 0 to below - 1. The
    // arithmetic wraps at 32 bits on purpose, and the lowest 8 bits are dropped because they
    // repeat with a short period in such generators. `below` must not be 0.
    const auto next = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    // Counts on across the days, so the ids call-0, call-1 and so on stay unique over the whole
    // month.
    int n = 0;
    // Runs from 29 days ago to today, oldest first: 30 dates, to match the 30-day period the
    // dashboard is later switched to.
    for (int day = 29; day >= 0; --day) {
        const QDate date = QDateTime::fromMSecsSinceEpoch(now).date().addDays(-day);
        // dayOfWeek() gives 6 for Saturday and 7 for Sunday. With next(6) adding 0 to 5, a weekend
        // day gets 1 to 6 calls and a weekday 4 to 9.
        const int calls = (date.dayOfWeek() >= 6 ? 1 : 4) + static_cast<int>(next(6));
        for (int c = 0; c < calls; ++c) {
            // The 6 must equal the number of rows in `uses`: a larger bound would read past the
            // array, a smaller one would leave out the last rows.
            const Use &use = uses[next(6)];
            AnalyticsEntry entry;
            entry.id = QStringLiteral("call-%1").arg(n++);
            entry.provider = use.provider;
            entry.model = QString::fromLatin1(use.model);
            // About one call in twelve draws 0 and leaves the token counts unset, which is
            // different from a count of zero. The others get 400 to 2899 input and 300 to 2099
            // output tokens, and the total is their sum.
            if (next(12) != 0) {
                entry.inputTokens = 400 + next(2500);
                entry.outputTokens = 300 + next(1800);
                entry.totalTokens = *entry.inputTokens + *entry.outputTokens;
            }
            // The cost comes from the same pricing function the application has, and it is handed
            // the token counts even when they are unset.
            entry.cost =
                calculateCost(entry.provider, entry.model, entry.inputTokens, entry.outputTokens);
            // From 700 to 9699 milliseconds.
            entry.duration = 700 + next(9000);
            // Counts from the start of the day: 9 to 18 whole hours plus a part of an hour, so
            // calls fall between 9:00 and just before 19:00. Draws of 5 and 1,800,000 give 14
            // hours and 30 minutes. The minimum with `now` matters for today, where the drawn hour
            // may still lie ahead.
            entry.timestamp = std::min(now, date.startOfDay().toMSecsSinceEpoch() +
                                                (9 + next(10)) * 3'600'000LL + next(3'600'000));
            entry.responseTime = entry.timestamp;
            // Reckoned back from the response, so that request time plus duration equals the
            // response time, also for calls moved back to `now`.
            entry.requestTime = entry.timestamp - entry.duration;
            // Blocks until the entry is stored. When the function returns the whole month is in
            // the database and the dashboard can load it.
            QCoro::waitFor(database.saveAnalyticsEntry(entry));
        }
    }
}

// Needs the dialog to have its final size already, because the position is worked out once from
// both sizes. In a window of 1100 x 720 a dialog of 500 x 300 goes to (300, 210) from the window's
// corner. That offset is mapped to global coordinates, as move() expects for a top-level window.
void centre(QWidget *dialog, QWidget *window) {
    dialog->move(window->mapToGlobal(QPoint((window->width() - dialog->width()) / 2,
                                            (window->height() - dialog->height()) / 2)));
}

// Writes one picture and prints its path to standard output, or an error to standard error. The
// image format follows from the .png ending of the name. The result is returned so that main can
// go on with the other pictures and still report the failure in its exit code.
bool save(const QImage &image, const QDir &folder, const char *name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Stands in for a local model server: every request gets `answer` as one chat completion.
class AnswerServer final {
public:
    // Builds the response body once and answers from the event loop of the thread that created the
    // server. Requests are therefore served only while that loop runs, as it does inside wait()
    // and waitUntil().
    explicit AnswerServer(const QString &answer) {
        // No port is given, so the system picks a free one. baseUrl() has to be asked after this
        // call, when serverPort() is known.
        m_server.listen(QHostAddress::LocalHost);
        // The answer is put in a JSON array so that Qt escapes its quotes and line breaks, then
        // the two brackets are cut off. The text a"b becomes ["a\"b"] and then "a\"b", a JSON
        // string that fits into the hand-written object around it.
        const QByteArray body =
            QByteArrayLiteral("{\"choices\":[{\"message\":{\"content\":") +
            QJsonDocument(QJsonArray{answer}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
            QByteArrayLiteral("}}]}");
        // The body is captured by value because the handlers run after the constructor has
        // returned.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, body] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // readyRead may come several times for one request. peek() leaves the bytes in the
            // buffer, so each call looks at the request from its beginning until it is complete.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                // Answer once the whole request (headers and body) has arrived.
                const QByteArray request = socket->peek(socket->bytesAvailable());
                const qsizetype end = request.indexOf("\r\n\r\n");
                // Takes the number between the header name (15 characters with the colon) and the
                // end of its line. The name is matched in exactly this spelling. Without the
                // header the length is 0 and the request counts as complete once its headers are.
                const qsizetype length = request.indexOf("Content-Length:") >= 0
                                             ? request.mid(request.indexOf("Content-Length:") + 15)
                                                   .split('\r')
                                                   .first()
                                                   .trimmed()
                                                   .toLongLong()
                                             : 0;
                // The 4 is the length of the blank line that ends the headers. With `end` at 120
                // and a length of 50, the answer waits until 174 bytes are there.
                if (end < 0 || request.size() < end + 4 + length)
                    return;
                // Empties the buffer so that the request just answered is not looked at again.
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // Queued data is still written before the socket closes. The close then triggers
                // the `disconnected` handler, which deletes the socket.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    // Loopback address with the port the system chose. It has no path, so the caller's client adds
    // its own.
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

// Stands in for the providers of a comparison: each model has its own answer, streamed as
// events when the request asks for a stream, else sent whole; both report their usage.
class CompareServer final {
public:
    // Works as AnswerServer does, on the event loop of the creating thread, but builds the reply
    // per request from its `model` and `stream` fields. Several connections can be open at once,
    // since each socket has its own handler and no state is shared between them.
    CompareServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray request = socket->peek(socket->bytesAvailable());
                const qsizetype end = request.indexOf("\r\n\r\n");
                // Here a complete request is one whose body parses as a JSON object. A body cut
                // off in the middle does not parse and gives an empty object, so the handler
                // returns and tries again with the next bytes. No length header is needed for
                // this.
                const QJsonObject body = QJsonDocument::fromJson(request.mid(end + 4)).object();
                if (end < 0 || body.isEmpty())
                    return;
                socket->readAll();
                const QString model = body.value(QStringLiteral("model")).toString();
                const QString text = answerFor(model);
                // The completion count is a rough four characters per token, so an answer of 300
                // characters reports 75. The prompt count is the same for each model, as they are
                // all sent the same task.
                const QJsonObject usage{
                    {QStringLiteral("prompt_tokens"), 412},
                    {QStringLiteral("completion_tokens"), static_cast<int>(text.size() / 4)}};
                QByteArray payload;
                if (body.value(QStringLiteral("stream")).toBool()) {
                    // Cuts the text into pieces of 12 characters, one event each. A text of 30
                    // characters becomes pieces of 12, 12 and 6, because mid() stops at the end of
                    // the string.
                    for (qsizetype at = 0; at < text.size(); at += 12) {
                        const QJsonObject delta{{QStringLiteral("content"), text.mid(at, 12)}};
                        const QJsonObject event{
                            {QStringLiteral("choices"),
                             QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}};
                        payload +=
                            "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
                    }
                    // The last event carries the usage with an empty `choices` list, as
                    // OpenAI-style streams do, and [DONE] closes the stream.
                    const QJsonObject last{{QStringLiteral("choices"), QJsonArray()},
                                           {QStringLiteral("usage"), usage}};
                    payload += "data: " + QJsonDocument(last).toJson(QJsonDocument::Compact) +
                               "\n\ndata: [DONE]\n\n";
                } else {
                    const QJsonObject message{{QStringLiteral("content"), text}};
                    const QJsonObject whole{
                        {QStringLiteral("choices"),
                         QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}},
                        {QStringLiteral("usage"), usage}};
                    payload = QJsonDocument(whole).toJson(QJsonDocument::Compact);
                }
                // The events are sent in one write with a total length, so the client gets the
                // stream format without delays between the pieces.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: " +
                              QByteArray(body.value(QStringLiteral("stream")).toBool()
                                             ? "text/event-stream"
                                             : "application/json") +
                              "\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    // Picks the answer by the vendor prefix of the model name. A name with neither prefix, such as
    // llama3.2, gets the last one. Each answer has a title part and a prompt part under their own
    // marker lines.
    static QString answerFor(const QString &model) {
        if (model.startsWith(QLatin1String("openai/")))
            return QStringLiteral(
                "---TITLE---\nStudent Note App Launch\n---PROMPT---\nYou are a product "
                "marketing writer. Write a 150-word announcement of a note-taking app for "
                "university students.\n\nInclude:\n- a headline of at most eight words\n- "
                "three benefits: offline sync, lecture recording, shared notebooks\n- a call "
                "to action with the launch date\n\nTone: friendly and direct.");
        if (model.startsWith(QLatin1String("anthropic/")))
            return QStringLiteral(
                "---TITLE---\nAnnouncing a Note App for Students\n---PROMPT---\nAct as a "
                "copywriter for a student productivity brand. Announce our new note-taking app "
                "in about 150 words.\n\nStructure: a catchy headline, a two-sentence hook, "
                "three short benefit bullets (offline sync, lecture recording, shared "
                "notebooks) and one closing call to action.\n\nAudience: first-year "
                "university students. Avoid jargon.");
        return QStringLiteral(
            "---TITLE---\nNote App Announcement\n---PROMPT---\nWrite a short, friendly "
            "announcement (about 150 words) for a new note-taking app for students. Mention "
            "offline sync, lecture recording and shared notebooks, and end with a call to "
            "action.");
    }

    QTcpServer m_server;
};

// Chats of earlier days, written before the window loads the history.
void seedEarlierDays(HostServices &services) {
    HistoryDatabase database(&services);
    const QDate today = QDate::currentDate();
    // The ages are spread over yesterday, three days ago and nine days ago so that the sidebar has
    // several day groups to show, with two chats in one of them.
    const struct {
        int daysAgo;
        const char *title;
        const char *model;
    } chats[] = {{1, "Weekly team update email", "gpt-4o-mini"},
                 {1, "SQL query for churn report", "claude-sonnet-4-5"},
                 {3, "Onboarding checklist", "llama3.2"},
                 {9, "Podcast intro script", "gpt-4o-mini"}};
    int n = 0;
    for (const auto &seed : chats) {
        HistoryItem chat;
        chat.id = QStringLiteral("seed-%1").arg(n++);
        chat.title = QString::fromUtf8(seed.title);
        chat.originalPrompt = chat.title->toLower();
        chat.refinedPrompt = QStringLiteral("You are an expert. ") + *chat.title;
        chat.model = QString::fromUtf8(seed.model);
        // `n` has already been raised for the id, so the chats stand at 10:29, 10:28, 10:27 and
        // 10:26 of their days. The two chats of yesterday thus have different times and a definite
        // order.
        chat.timestamp =
            QDateTime(today.addDays(-seed.daysAgo), QTime(10, 30 - n)).toMSecsSinceEpoch();
        QCoro::waitFor(database.saveHistoryItem(chat));
    }
}

} // namespace

int main(int argc, char **argv) {
    // Declared first so that it is destroyed last: the folder is removed after the host, whose
    // services keep their files in it, has gone.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    // Set before logging and the host start, so that a later lookup of the data folder finds the
    // temporary one and not the user's.
    qputenv("QUILLTIDE_DATA_DIR", data.path().toUtf8());
    Logging::install();
    Logging::setEchoToStandardError(false);
    QApplication app(argc, argv);
    // Read after QApplication has been made, which takes Qt's own options such as -platform out of
    // argc and argv. What is left first is the output folder, or `screenshots` in the current
    // directory if there is none.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(out.path()))
        return 1;

    ServiceFactories factories;
    factories.vault = [](const QString &saltPath) {
        return std::make_unique<SodiumVaultService>(saltPath);
    };
    factories.database = [](const DataPaths &paths) {
        return std::make_unique<SqliteDatabaseService>(paths.databaseFile());
    };
    // Start at login writes into the temporary folder, never the user's own.
    const QString autostartFolder = data.filePath(QStringLiteral("autostart"));
    // Captures the folder by reference. That holds because autostartFolder is declared before
    // `host` and so outlives it.
    factories.autostart = [&autostartFolder](const AutostartConfig &config) {
        AutostartEntry entry{config.entryName, QCoreApplication::applicationFilePath(),
                             config.arguments, QStringLiteral("com.quilltide.des")};
        return std::make_unique<XdgAutostartService>(std::move(entry), autostartFolder);
    };
    HostApplication host(std::move(factories));
    host.registerServices();
    MainWindow &window = host.createWindow();
    window.show();
    host.runSetupStep();
    // Comes after the setup step, because it writes through the host's services, and before the
    // content is created.
    seedEarlierDays(host.services());
    auto *content = new MainWindowContent(host.services(), host.commands(), *host.paths());
    window.setContent(content);
    window.resize(1100, 720);
    AppStore &store = content->core().store();
    // The history and the keys are loaded in the background. Changing settings or adding chats
    // before both are there could mix with the loading, so the program gives up if ten seconds
    // pass without them.
    if (!waitUntil([&] { return store.state().historyLoaded && store.state().apiKeysLoaded; }))
        return 1;
    // A local model needs no key, so the workspace is ready as on a configured machine.
    store.updateSettings([](AppSettings &settings) {
        settings.provider = ProviderId::ollama;
        settings.model = QStringLiteral("llama3.2");
    });
    // These pauses before a picture give layouts, repaints and animations time to settle.
    wait(300);

    // `ok` gathers the results of all the pictures. `&=` evaluates its right side even when `ok`
    // is already false, so one failed file does not keep the others from being written.
    bool ok = save(compose(&window, {}, false), out, "workspace-empty-dark.png");
    content->themes().setPreference(ThemePreference::Light);
    wait(200);
    ok &= save(compose(&window, {}, false), out, "workspace-empty-light.png");
    content->themes().setPreference(ThemePreference::Dark);
    wait(200);

    // This chat and the two revisions after it make the three versions of the picture. The
    // returned item is kept because its id and title are used again for the dialogs further down.
    const HistoryItem chat = store.addToHistory(
        QStringLiteral("write a product announcement for our new note-taking app"),
        QStringLiteral("You are a product marketing writer. Write a 200-word announcement for "
                       "a new note-taking app aimed at students.\n\nInclude:\n- one headline\n"
                       "- three key benefits\n- a call to action"),
        QStringLiteral("Product Announcement for Note App"), QStringLiteral("llama3.2"));
    store.addRevision(chat.id,
                      QStringLiteral("You are a product marketing writer. Write a 150-word "
                                     "announcement for a note-taking app for university "
                                     "students, friendly tone."),
                      QStringLiteral("llama3.2"),
                      QStringLiteral("write a short, friendly product announcement for students"),
                      QStringLiteral("costar-framework"), QStringLiteral("COSTAR Framework"),
                      ChangeType::both);
    store.addRevision(chat.id,
                      QStringLiteral("Role: product marketer. Task: announce a note-taking app "
                                     "for students in 150 words. Format: headline, three "
                                     "benefits, call to action."),
                      QStringLiteral("llama3.2"), QString(), QStringLiteral("rtf-framework"),
                      QStringLiteral("RTF Framework"), ChangeType::framework);
    store.toggleBookmark(chat.id, 1);
    content->openChat(chat.id);
    content->workspace()->selectVersion(1);
    wait(300);
    VersionsBar *bar = content->workspaceView()->versionsBar();
    VersionChip *chip = bar->chips().at(1);
    const QPointF local = chip->rect().center();
    // No real mouse exists offscreen, so the hover is made by sending the enter event straight to
    // the chip. The event needs the same point three times: in the chip, in the window and on the
    // screen.
    QEnterEvent enter(local, chip->mapTo(&window, local), chip->mapToGlobal(local));
    QCoreApplication::sendEvent(chip, &enter);
    // The card appears with a delay of its own, so its visibility is waited for, for two seconds
    // at most.
    waitUntil([&] { return bar->hoverCard() && bar->hoverCard()->isVisible(); }, 2000);
    wait(100);
    ok &= save(compose(&window, {}, false), out, "chat-versions.png");
    QEvent leave(QEvent::Leave);
    // Ends the hover, so that the card does not stay open in the pictures that follow.
    QCoreApplication::sendEvent(chip, &leave);
    wait(300);

    content->showProviderError(
        QStringLiteral("API error: 401 - {\"error\":{\"message\":\"Incorrect API key provided: "
                       "sk-proj-****************************abcd\",\"type\":"
                       "\"invalid_request_error\",\"code\":\"invalid_api_key\"}}"));
    wait(300);
    // Asked for after the error has been shown, and moved by hand so that it stands in the middle
    // of the window in the composed image.
    ProviderErrorDialog *dialog = content->providerErrorDialog();
    dialog->move(window.mapToGlobal(
        QPoint((window.width() - dialog->width()) / 2, (window.height() - dialog->height()) / 2)));
    wait(100);
    ok &= save(compose(&window, {dialog}, true), out, "provider-error-dialog.png");
    dialog->close();
    wait(200);

    content->toaster()->showToast(ToastKind::Success, QStringLiteral("Version deleted"),
                                  QStringLiteral("Version has been removed and remaining "
                                                 "versions renumbered"));
    wait(400);
    ok &= save(compose(&window, {}, false), out, "toast.png");
    wait(4500); // the toast leaves

    // The skill generator: empty, then a Codex package from a local model.
    AnswerServer model(QStringLiteral(
        "---\nname: release-notes\ndescription: Writes release notes from merged pull requests. "
        "Use when tagging a release or when the user asks for a changelog.\nversion: 1.0.0\n"
        "license: MIT\n---\n\nWrites clear, grouped release notes. Use when tagging a release.\n\n"
        "## Overview\nCollects merged pull requests since the last tag and groups them.\n\n"
        "## Instructions\n1. Find the previous tag with `git describe --tags --abbrev=0`.\n"
        "2. List merged pull requests since that tag.\n3. Group them under Added, Changed and "
        "Fixed.\n\n## Examples\n- \"Write the notes for v2.4.0\"\n\n## Edge Cases\n- No "
        "previous tag: start from the first commit.\n"));
    // Sends the local provider chosen above to the built-in server, so no model has to be
    // installed. `model` lives until the end of main, longer than any request to it.
    store.updateSettings(
        [&model](AppSettings &settings) { settings.ollamaBaseUrl = model.baseUrl(); });
    content->newChat();
    wait(200);
    WorkspaceView *view = content->workspaceView();
    view->setMode(WorkspaceMode::SkillGenerator);
    wait(300);
    ok &= save(compose(&window, {}, false), out, "skill-generator-empty.png");
    SkillInputPanel *input = view->skillGeneratorView()->inputPanel();
    input->descriptionEditor()->setPlainText(
        QStringLiteral("Writes release notes from the merged pull requests since the last tag."));
    input->frameworkBox(QStringLiteral("codex"))->setChecked(true);
    SkillGenerator *generator = view->skillGenerator();
    generator->generate();
    // Either outcome ends the wait, so a generation that reports an error is pictured as well. Ten
    // seconds with neither a package nor an error end the program.
    if (!waitUntil([&] { return generator->package().has_value() || generator->errorMessage(); }))
        return 1;
    wait(300);
    ok &= save(compose(&window, {}, false), out, "skill-generator-package.png");
    generator->setSelectedTab(QStringLiteral("openai.yaml"));
    // A second picture at a small size shows how the package view copes with little room. The size
    // is put back afterwards because the next dialogs are measured from the window.
    window.resize(600, 500);
    wait(400);
    ok &= save(compose(&window, {}, false), out, "skill-generator-narrow.png");
    window.resize(1100, 720);
    view->setMode(WorkspaceMode::Refine);
    wait(300);

    // The template manager with a template of the user's own, its row open.
    SystemPrompt mine;
    mine.name = QStringLiteral("Release Notes Writer");
    mine.content = QStringLiteral("You turn rough change lists into release notes.\n\n"
                                  "- Group changes under Added, Changed and Fixed\n"
                                  "- One line per change, user-facing wording\n"
                                  "- No internal ticket numbers");
    // The id is taken from the returned prompt, since the store's copy carries the id under which
    // the dialog's row is found later.
    const QString mineId = store.addSystemPrompt(mine).id;
    auto *templates = new TemplateManagerDialog(store, &window);
    templates->setPalette(content->themes().palette());
    // At the window's 1100 x 720 the width is at most 1020 and the height at most 612 (85
    // percent), so the dimmed window stays visible around the dialog. Set before centre(), which
    // relies on the size.
    templates->resize(std::min(TemplateManagerDialog::kMaxWidth, window.width() - 80),
                      std::min(templates->sizeHint().height() + 40, window.height() * 85 / 100));
    centre(templates, &window);
    templates->show();
    wait(200);
    templates->row(QStringLiteral("costar-framework"))->disclosureButton()->click();
    wait(200);
    ok &= save(compose(&window, {templates}, true), out, "template-manager.png");
    templates->row(mineId)->editButton()->click();
    wait(200);
    ok &= save(compose(&window, {templates}, true), out, "template-manager-editing.png");
    templates->close();
    wait(100);

    // The dashboard over a month of calls.
    HistoryDatabase *database = content->core().database();
    recordMonthOfCalls(*database);
    auto *dashboard = new AnalyticsDashboard(AnalyticsDashboard::loaderFor(*database), &window);
    dashboard->setPalette(content->themes().palette());
    dashboard->resize(window.width() - 120, window.height() - 40);
    centre(dashboard, &window);
    dashboard->show();
    // Waits for the first load before switching the period, then again after the click, which
    // starts another one. Otherwise the picture could show the loading state instead of the
    // charts.
    waitUntil([&] { return !dashboard->isLoading(); });
    dashboard->periodButton(AnalyticsPeriod::last30Days)->click();
    waitUntil([&] { return !dashboard->isLoading(); });
    wait(200);
    ok &= save(compose(&window, {dashboard}, true), out, "analytics-dashboard.png");
    dashboard->tabs()->setCurrentIndex(1);
    // Scrolls to the bottom to show the end of the tab. The scroll area is found by its object
    // name, and if there is none the picture shows the tab unscrolled.
    if (auto *body = dashboard->findChild<QScrollArea *>(QStringLiteral("analyticsBody")))
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    wait(200);
    ok &= save(compose(&window, {dashboard}, true), out, "analytics-dashboard-models.png");
    dashboard->tabs()->setCurrentIndex(0);
    content->themes().setPreference(ThemePreference::Light);
    // The dialog was given its palette explicitly, and that is a copy. After a theme change it has
    // to be set again.
    dashboard->setPalette(content->themes().palette());
    wait(200);
    ok &= save(compose(&window, {dashboard}, true), out, "analytics-dashboard-light.png");
    content->themes().setPreference(ThemePreference::Dark);
    dashboard->close();
    wait(100);

    // The history sidebar: projects with counts, tags, bookmarks and the day groups.
    HistorySidebar *sidebar = content->sidebar();
    // Runs a coroutine without a result to its end, so the statements after it can rely on what it
    // did. The event loop runs meanwhile, so other handlers may fire during the call.
    const auto awaitTask = [](QCoro::Task<> task) {
        QCoro::waitFor(std::move(task));
    };
    awaitTask(store.createFolder(QStringLiteral("Client work")));
    awaitTask(store.createFolder(QStringLiteral("Research")));
    // The two folders were added last, Client work before Research, so the first of them is the
    // second from the end. With one folder there before, the list has 3 entries and this takes
    // index 1. The later uses of this expression need the same order, so no folder may be created
    // in between.
    const QString clientWork = store.state().folders.at(store.state().folders.size() - 2).id;
    // Selected while the next two chats are added so that they are filed under it. The default
    // folder is selected again afterwards.
    store.selectFolder(clientWork);
    const HistoryItem filed =
        store.addToHistory(QStringLiteral("draft a proposal for the website redesign"),
                           QStringLiteral("You are a senior consultant. Draft a proposal..."),
                           QStringLiteral("Website redesign proposal"),
                           QStringLiteral("claude-sonnet-4-5"), QStringLiteral("text"));
    store.addToHistory(QStringLiteral("react hook for debounced search"),
                       QStringLiteral("Write a React hook..."),
                       QStringLiteral("Debounced search hook"), QStringLiteral("gpt-4o-mini"),
                       QStringLiteral("code"));
    store.toggleBookmark(filed.id);
    store.selectFolder(QString(defaultFolderId));
    const Tag urgent =
        QCoro::waitFor(store.createTag(QStringLiteral("urgent"), QStringLiteral("#ef4444")));
    QCoro::waitFor(store.createTag(QStringLiteral("ideas"), QStringLiteral("#8b5cf6")));
    // One of the two tags is put on a chat; the other stays unused, so the lists show both cases.
    awaitTask(store.addTagToVersion(filed.id, VersionType::main, urgent.id));
    window.resize(1100, 760);
    wait(400);
    ok &= save(compose(&window, {}, false), out, "sidebar-main.png");

    // A folder's chats.
    SidebarListView *folders = sidebar->mainView()->folderList();
    sidebar->showFolder(store.state().folders.at(store.state().folders.size() - 2));
    wait(300);
    ok &= save(compose(&window, {}, false), out, "sidebar-folder.png");
    sidebar->showMain();
    wait(200);

    // The Settings menu, open above its button.
    sidebar->openSettingsMenu();
    wait(300);
    // The menu is an overlay without the shade, since it opens over a window that remains in use.
    ok &=
        save(compose(&window, {sidebar->settingsMenu()}, false), out, "sidebar-settings-menu.png");
    sidebar->settingsMenu()->close();
    wait(200);

    // The settings dialog: the hotkey on with its default, recording, and off.
    content->openSettingsDialog();
    SettingsDialog *settings = content->settingsDialog();
    // The start-at-login switch is enabled some time after the dialog opens. Waiting for it avoids
    // a picture with the switch still greyed out.
    waitUntil([&] { return settings->isVisible() && settings->startAtLoginSwitch()->isEnabled(); },
              2000);
    wait(300);
    ok &= save(compose(&window, {settings}, true), out, "settings-hotkey.png");
    settings->recorder()->startRecording();
    wait(300);
    ok &= save(compose(&window, {settings}, true), out, "settings-recording.png");
    // Recording is ended before the switch is clicked, so the next picture shows the off state
    // alone. The second click further down turns the hotkey on again before the dialog is
    // dismissed.
    settings->recorder()->cancelRecording();
    settings->hotkeySwitch()->click();
    wait(300);
    ok &= save(compose(&window, {settings}, true), out, "settings-hotkey-off.png");
    settings->hotkeySwitch()->click();
    settings->reject();
    wait(200);

    // Deleting a folder asks first.
    FolderDialog *folderDialog = sidebar->folderDialog();
    // Opening is itself a coroutine, so it is awaited before the dialog is measured and moved. It
    // is dismissed with reject() and not confirmed.
    awaitTask(folderDialog->openDelete(store.state().folders.at(store.state().folders.size() - 2)));
    wait(300);
    folderDialog->move(window.mapToGlobal(QPoint((window.width() - folderDialog->width()) / 2,
                                                 (window.height() - folderDialog->height()) / 2)));
    wait(100);
    ok &= save(compose(&window, {folderDialog}, true), out, "sidebar-folder-delete.png");
    folderDialog->reject();
    Q_UNUSED(folders);

    // Compare models: three pairs side by side, each with its figures.
    CompareServer compareServer;
    // Both providers are sent to one server, which tells them apart by the model name. The server
    // does not look at the key, which only has to be present for the provider to count as set up.
    store.updateSettings([&compareServer](AppSettings &settings) {
        settings.ollamaBaseUrl = compareServer.baseUrl();
        settings.openrouterGatewayUrl = compareServer.baseUrl();
        settings.apiKeys.openrouter = QStringLiteral("sk-or-demo");
    });
    content->newChat();
    content->workspace()->setInputText(
        QStringLiteral("write a product announcement for our new note-taking app"));
    wait(200);
    content->workspaceView()->openModelComparison();
    ModelComparisonDialog *comparison = content->workspaceView()->modelComparison();
    if (!comparison)
        return 1;
    comparison->resize(1060, 660);
    // The two prefixed names select the first two answers of CompareServer and llama3.2 falls
    // through to the third, so the columns show three different texts.
    comparison->setPickedPairs(
        {{ProviderId::openrouter, QStringLiteral("openai/gpt-4o-mini")},
         {ProviderId::openrouter, QStringLiteral("anthropic/claude-3-haiku")},
         {ProviderId::ollama, QStringLiteral("llama3.2")}});
    comparison->startRun();
    // The server answers on this same thread, so the run can finish only because waitUntil() keeps
    // handling events.
    waitUntil([comparison] { return !comparison->runner().isRunning(); });
    wait(300);
    centre(comparison, &window);
    wait(100);
    ok &= save(compose(&window, {comparison}, true), out, "compare-models.png");
    comparison->reject();
    wait(200);

    // Every confirmation and small dialog in both themes, inside the smallest window and a large
    // one: check boxes, focus rings and disabled buttons must show in each.
    struct DialogShot {
        const char *name;
        std::function<QWidget *()> open;
        std::function<void(QWidget *)> prepare;
    };
    // The tab reason marks the focus as coming from the keyboard, the case in which a focus ring
    // is expected. A dialog without a check box is left as it is.
    const auto focusFirst = [](QWidget *dialog) {
        if (auto *box = dialog->findChild<QCheckBox *>())
            box->setFocus(Qt::TabFocusReason);
    };
    // The cast is unchecked, so this may be attached only to shots whose dialog is a
    // ConfirmationDialog. The loop below enables the button again after the picture.
    const auto disableDestructive = [](QWidget *dialog) {
        if (auto *confirm = static_cast<ConfirmationDialog *>(dialog)->confirmButton())
            confirm->setEnabled(false);
    };
    // The functions capture main's local variables by reference and are called while those still
    // exist. Since the list is gone through once per theme and size, each `open` has to bring
    // about the state it needs itself, for example by opening the chat again.
    const QList<DialogShot> shots{
        {"compare-models-dialog",
         [&] {
             content->workspaceView()->openModelComparison();
             return static_cast<QWidget *>(content->workspaceView()->modelComparison());
         },
         {}},
        {"rename-chat",
         [&] {
             sidebar->renameDialog()->openFor(chat.id, chat.title.value_or(QString()));
             return static_cast<QWidget *>(sidebar->renameDialog());
         },
         {}},
        {"clear-history",
         [&] {
             sidebar->clearHistoryDialog()->open();
             return static_cast<QWidget *>(sidebar->clearHistoryDialog());
         },
         focusFirst},
        {"clear-history-disabled",
         [&] {
             sidebar->clearHistoryDialog()->open();
             return static_cast<QWidget *>(sidebar->clearHistoryDialog());
         },
         disableDestructive},
        {"tag-library",
         [&] {
             sidebar->mainView()->manageTagsAction()->trigger();
             return static_cast<QWidget *>(sidebar->tagLibrary());
         },
         {}},
        {"version-tags",
         [&] {
             // The chat must be the open one before tags or deletion are asked for, because these
             // requests name only a version. The short wait lets the workspace take it up.
             content->openChat(chat.id);
             wait(100);
             content->workspaceView()->requestTags(1);
             return static_cast<QWidget *>(content->workspaceView()->tagsDialog());
         },
         focusFirst},
        {"delete-version",
         [&] {
             content->openChat(chat.id);
             wait(100);
             content->workspaceView()->requestDeleteVersion(2);
             return static_cast<QWidget *>(content->workspaceView()->deleteDialog());
         },
         focusFirst},
        {"delete-version-disabled",
         [&] {
             content->openChat(chat.id);
             wait(100);
             content->workspaceView()->requestDeleteVersion(2);
             return static_cast<QWidget *>(content->workspaceView()->deleteDialog());
         },
         disableDestructive},
        {"provider-error",
         [&] {
             content->showProviderError(QStringLiteral("API error: 401 - Incorrect API key"));
             return static_cast<QWidget *>(content->providerErrorDialog());
         },
         {}},
    };
    // Two themes times two window sizes give four rounds. With nine dialogs and one picture of the
    // skill generator in each, that makes 40 files.
    for (const bool light : {false, true}) {
        content->themes().setPreference(light ? ThemePreference::Light : ThemePreference::Dark);
        for (const QSize size : {QSize(600, 500), QSize(1400, 1000)}) {
            window.resize(size);
            wait(200);
            // Gives endings such as -dark-small.png. Together with the shot's name a file is
            // called, for instance, dialog-rename-chat-light-large.png, so no round overwrites
            // another.
            const QByteArray suffix = QByteArray(light ? "-light-" : "-dark-") +
                                      (size.width() < 1000 ? "small" : "large") + ".png";
            for (const DialogShot &shot : shots) {
                QWidget *dialog = shot.open();
                // A dialog that did not open makes the exit code 1, but the remaining pictures are
                // still taken.
                if (!dialog) {
                    std::fprintf(stderr, "no dialog for %s\n", shot.name);
                    ok = false;
                    continue;
                }
                wait(300);
                centre(dialog, &window);
                if (shot.prepare)
                    shot.prepare(dialog);
                wait(100);
                ok &= save(compose(&window, {dialog}, true), out,
                           (QByteArray("dialog-") + shot.name + suffix).constData());
                // The dialogs are used again in later rounds, so a button greyed out for one
                // picture must not stay that way. The checked cast skips dialogs of other kinds.
                if (auto *confirmation = qobject_cast<ConfirmationDialog *>(dialog))
                    confirmation->confirmButton()->setEnabled(true);
                // Each dialog is dismissed and not confirmed, so nothing is deleted or cleared and
                // the next round finds the same chat and versions. The unchecked cast means `open`
                // must return a QDialog.
                static_cast<QDialog *>(dialog)->reject();
                wait(150);
            }
            // The skill generator's framework boxes, one focused and one ticked.
            content->workspaceView()->setMode(WorkspaceMode::SkillGenerator);
            wait(200);
            // A widget gets the keyboard focus only in the active window, and a dialog was active
            // until just now. Without this the focus ring could be missing.
            window.activateWindow();
            SkillInputPanel *panel = content->workspaceView()->skillGeneratorView()->inputPanel();
            // setChecked() gives the same state in each of the four rounds, where a click would
            // flip the box each time.
            panel->frameworkBox(QStringLiteral("codex"))->setChecked(true);
            panel->frameworkBox(QStringLiteral("codex"))->setFocus(Qt::TabFocusReason);
            wait(200);
            ok &= save(compose(&window, {}, false), out,
                       (QByteArray("dialog-skill-checkboxes") + suffix).constData());
            // Back to the refine view, where the next round's dialogs are opened from.
            content->workspaceView()->setMode(WorkspaceMode::Refine);
            wait(100);
        }
    }
    content->themes().setPreference(ThemePreference::Dark);
    window.resize(1100, 720);
    // Removed only here because the loop above opens the model comparison again, and before the
    // state is written out.
    store.updateSettings([](AppSettings &settings) { settings.apiKeys.openrouter.clear(); });

    // Writes out pending state while the host and the temporary folder still exist. Both go when
    // main returns, the folder last.
    store.persistNow();
    // 0 means that each picture was written and each dialog opened. The early returns above give 1
    // as well.
    return ok ? 0 : 1;
}
