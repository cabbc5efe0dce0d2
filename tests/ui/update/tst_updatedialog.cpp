/*
 * Exercises the update flow at three levels: UpdateOperations alone, UpdateDialog on top of it,
 * and UpdateChecker, which runs the check and shows a message box or the dialog. Setup registers
 * fakes with the host services, and a test scripts them before it starts an action. FakeUpdater
 * then answers the check and replays download events, pausing where told so that a test can look
 * at a half-done state. Expected warnings are announced before the step that logs them, because
 * init() makes other warnings fail the test.
 */
#include "awaittask.h"
#include "fakeautostartservice.h"
#include "fakehostservices.h"
#include "host/error.h"
#include "host/hostcommands.h"
#include "tempdatadir.h"
#include "ui/theme/applicationfonts.h"
#include "ui/update/updatechecker.h"
#include "ui/update/updatedialog.h"
#include "ui/update/updatemessagebox.h"
#include "ui/update/updateoperations.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Answers checks from a queue and plays scripted download events; a download can be held
// until release() so the installing state can be looked at.
class FakeUpdater final : public QObject, public UpdaterService {
    Q_OBJECT
public:
    // The outcomes have a fixed order: a cancel beats checkFailure, which beats available. An
    // empty available means there is no update. The flag is cleared before the wait, so an earlier
    // cancel does not spoil a new check, while one made during the wait is still seen on resuming.
    QCoro::Task<std::optional<UpdateInfo>> check() override {
        ++checks;
        cancelled = false;
        if (holdCheck)
            co_await qCoro(this, &FakeUpdater::released);
        if (cancelled)
            throw Error(updateCancelledMessage());
        if (!checkFailure.isEmpty())
            throw Error(checkFailure);
        co_return available;
    }

    // Both parameters are taken by value because the coroutine can be suspended, and references to
    // the caller's temporaries might not outlive that.
    QCoro::Task<> downloadAndInstall(UpdateInfo update,
                                     std::function<void(const DownloadEvent &)> onEvent) override {
        downloads << update.version;
        cancelled = false;
        for (qsizetype i = 0; i < events.size(); ++i) {
            // holdAfter is the number of events delivered before the pause. With 2, events 0 and 1
            // go out and the wait comes before event 2; the default of -1 matches no index, so
            // nothing is held.
            if (i == holdAfter)
                co_await qCoro(this, &FakeUpdater::released);
            // Tested before each event, so after a cancel during the hold no further progress is
            // reported.
            if (cancelled)
                throw Error(updateCancelledMessage());
            onEvent(events.at(i));
        }
        // The failure comes after the last event, as if the download had worked and the install
        // step had not. An empty string still counts as a failure, because the test is on the
        // optional and not on its text.
        if (installFailure)
            throw Error(*installFailure);
    }

    void cancel() override {
        // The flag must be set before the signal: the waiting coroutine may resume during the emit
        // and reads the flag right away.
        cancelled = true;
        Q_EMIT released();
    }

    // Resumes a held call without cancelling it. The signal is not remembered, so a test has to
    // wait until the hold is reached before calling this.
    void release() { Q_EMIT released(); }

    std::optional<UpdateInfo> available;
    QString checkFailure;
    std::optional<QString> installFailure;
    QList<DownloadEvent> events;
    qsizetype holdAfter = -1;
    bool holdCheck = false;
    bool cancelled = false;
    int checks = 0;
    // Versions passed to downloadAndInstall(), noted before any event or failure, so attempts that
    // fail are listed too.
    QStringList downloads;

Q_SIGNALS:
    void released();
};

// No length stands for a server that does not tell the size.
DownloadEvent started(std::optional<qint64> length) {
    return {DownloadEvent::Kind::Started, length, 0};
}
// The count is the size of this chunk alone; adding up the total is left to the code under test.
DownloadEvent chunk(qint64 bytes) {
    return {DownloadEvent::Kind::Progress, std::nullopt, bytes};
}
DownloadEvent finished() {
    return {DownloadEvent::Kind::Finished, std::nullopt, 0};
}

UpdateInfo release030() {
    UpdateInfo info;
    info.currentVersion = QStringLiteral("0.2.0");
    info.version = QStringLiteral("0.3.0");
    info.date = QStringLiteral("2026-12-01T10:00:00Z");
    info.body = QStringLiteral("Faster\nSafer");
    return info;
}

// The order of members matters: host needs the data directory's path, and operations needs host
// and commands. Destruction runs the other way, so operations goes before the services it was
// given.
struct Setup {
    TempDataDir data;
    FakeHostServices host{data.path()};
    HostCommands commands;
    // The constructor hands this and the autostart fake to the host services as unique_ptr. The
    // plain pointers are kept to script and inspect the fakes and must not be deleted here.
    FakeUpdater *updater = new FakeUpdater;
    FakeAutostartService *autostart = new FakeAutostartService;
    QWidget window;
    UpdateOperations operations{host.services(), commands};

    Setup() {
        host.services().registerUpdater(std::unique_ptr<UpdaterService>(updater));
        host.services().registerAutostart(std::unique_ptr<AutostartService>(autostart));
        updater->available = release030();
        window.resize(900, 700);
    }
};

QStringList visibleTexts(const QWidget *root) {
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if root did, so texts can be read even
        // when root itself is not on screen.
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Buttons come in the order findChildren() finds them, so the list comparisons in the tests check
// that order as well as the texts.
QStringList visibleButtons(const QWidget *root) {
    QStringList texts;
    for (const QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(root))
            texts << button->text();
    }
    return texts;
}

QPushButton *buttonNamed(const QWidget *root, const QString &text) {
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        // Uses isVisible(), so the window must be on screen. A button with the right text that
        // belongs to a hidden state of the dialog is passed over.
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

// Makes the list types known to Qt's meta-type system, which addColumn() and QFETCH rely on. The
// macro specialises a global template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<DownloadEvent>)
Q_DECLARE_METATYPE(QList<DownloadProgress>)

class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Messages named with ignoreMessage() are taken out before this pattern is applied. An
        // announced message that does not arrive also fails the test, so those calls double as
        // checks of the log.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void byteSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        // Units step at 1024 and not at 1000, so 1000 is still given in bytes.
        QTest::newRow("bytes") << qint64(1000) << "1000 B";
        QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
        QTest::newRow("exact MB") << qint64(1048576) << "1 MB";
        // 1048576 + 102400 = 1150976 bytes, which is about 1.098 MB and rounds to 1.1.
        QTest::newRow("rounded to one place") << qint64(1024 * 1024 + 1024 * 100) << "1.1 MB";
        // 5 * 1024 GB = 5120 GB, as there is no step above GB. The leading qint64 makes the whole
        // product 64-bit; in int it would overflow.
        QTest::newRow("GB is the largest unit")
            << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120 GB";
    }

    void byteSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(UpdateOperations::formatBytes(bytes), text);
    }

    void progressArithmetic_data() {
        QTest::addColumn<QList<DownloadEvent>>("events");
        QTest::addColumn<QList<DownloadProgress>>("reports");
        // Four events give five reports, because an empty one comes before the first event. Chunks
        // are added up, and the percentage is a whole number: 333 of 1000 is 33. Finishing repeats
        // the last values.
        QTest::newRow("size known")
            << QList<DownloadEvent>{started(1000), chunk(333), chunk(667), finished()}
            << QList<DownloadProgress>{{0, std::nullopt, 0},
                                       {0, 1000, 0},
                                       {333, 1000, 33},
                                       {1000, 1000, 100},
                                       {1000, 1000, 100}};
        // Without a length the byte count still grows, 400 and then 1000, but the percentage stays
        // at 0. On finishing, the bytes received become the total, giving 1000 of 1000 and 100 %.
        QTest::newRow("size unknown: 0 % until finished")
            << QList<DownloadEvent>{started(std::nullopt), chunk(400), chunk(600), finished()}
            << QList<DownloadProgress>{{0, std::nullopt, 0},
                                       {0, std::nullopt, 0},
                                       {400, std::nullopt, 0},
                                       {1000, std::nullopt, 0},
                                       {1000, 1000, 100}};
    }

    void progressArithmetic() {
        QFETCH(QList<DownloadEvent>, events);
        QFETCH(QList<DownloadProgress>, reports);
        Setup s;
        s.updater->events = events;
        QList<DownloadProgress> seen;
        await(s.operations.downloadAndInstall(
            [&](const DownloadProgress &progress) { seen << progress; }));
        QCOMPARE(seen, reports);
        // The install runs its own check first, so one call to it costs one check. Autostart is
        // enabled once in the same run.
        QCOMPARE(s.updater->checks, 1);
        QCOMPARE(s.autostart->enables, 1);
    }

    void installEndsQuietlyWithoutAnUpdate() {
        Setup s;
        s.updater->available.reset();
        // Even the empty first report must not come, so reporting may begin only after an update
        // has been found. The task ends without an error.
        await(s.operations.downloadAndInstall(
            [](const DownloadProgress &) { QFAIL("no progress expected"); }));
        QVERIFY(s.updater->downloads.isEmpty());
        QCOMPARE(s.autostart->enables, 0);
    }

    void autostartFailureDoesNotFailTheInstall() {
        Setup s;
        s.updater->events = {started(10), chunk(10), finished()};
        s.autostart->failWith = QStringLiteral("no autostart folder");
        QTest::ignoreMessage(QtWarningMsg, "Failed to enable autostart: no autostart folder");
        await(s.operations.downloadAndInstall([](const DownloadProgress &) {}));
        // The fake counts the attempt although it fails. The test would end with an exception if
        // that failure came out of the install.
        QCOMPARE(s.autostart->enables, 1);
    }

    // The user's own "off" outlasts updates; without it an update turns start at login on.
    void autostartStaysOffWhenTheUserTurnedItOff() {
        Setup s;
        s.updater->events = {started(10), chunk(10), finished()};
        bool declined = true;
        // The callback reads the local variable by reference, so changing it between the two
        // installs shows that the choice is asked for again each time and not stored. The scripted
        // events are not used up and serve both runs.
        s.operations.setStartAtLoginDeclined([&declined] { return declined; });
        await(s.operations.downloadAndInstall([](const DownloadProgress &) {}));
        QCOMPARE(s.autostart->enables, 0);
        declined = false;
        await(s.operations.downloadAndInstall([](const DownloadProgress &) {}));
        QCOMPARE(s.autostart->enables, 1);
    }

    void relaunchFailures() {
        Setup s;
        s.host.process().failWith = QStringLiteral("exec failed");
        QTest::ignoreMessage(QtWarningMsg, "Failed to relaunch application: exec failed");
        // The log carries the bare reason, while the error thrown to the caller has "Relaunch
        // failed: " in front of it.
        try {
            await(s.operations.relaunch());
            QFAIL("relaunched");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Relaunch failed: exec failed"));
        }
        s.host.process().failWith = QString();
        await(s.operations.relaunch());
        // Both calls reached the process fake, the failed one included, so a failure does not
        // block a later attempt.
        QCOMPARE(s.host.process().restarts, 2);
    }

    void headingAndHintFollowAPixelSizedFont() {
        // The window's font is sized in pixels; init() fails the test on any warning.
        const QFont before = QApplication::font();
        // A font sized in pixels reports a point size of -1. Scaling that for the heading would
        // draw a Qt warning, so the heading has to be sized in pixels too.
        QFont pixels = before;
        pixels.setPixelSize(ApplicationFonts::bodyPixelSize());
        QApplication::setFont(pixels);
        {
            // The inner block destroys the dialog before the application's font is put back.
            Setup s;
            UpdateDialog dialog(s.operations, &s.host.services().urlOpener(), &s.window);
            const auto *heading = dialog.findChild<QLabel *>(QStringLiteral("updateHeading"));
            QVERIFY(heading);
            QCOMPARE(heading->font().pixelSize(), 17);
            QVERIFY(heading->font().bold());
        }
        QApplication::setFont(before);
    }

    void dialogWalksThroughItsStates() {
        Setup s;
        s.updater->events = {started(1000), chunk(250), chunk(750), finished()};
        s.updater->holdAfter = 2; // after the first chunk
        s.window.show();
        UpdateDialog dialog(s.operations, &s.host.services().urlOpener(), &s.window);
        UpdateCheckResult update{true,
                                 QStringLiteral("0.2.0"),
                                 QStringLiteral("0.3.0"),
                                 QStringLiteral("2026-12-01T10:00:00Z"),
                                 QStringLiteral("Faster\nSafer"),
                                 std::nullopt};
        dialog.setUpdate(update);
        dialog.present();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Update Available"));
        QCOMPARE(dialog.width(), 448);
        const QStringList available = visibleTexts(&dialog);
        for (const QString &text :
             {QStringLiteral("A new version of Quilltide is available!"),
              QStringLiteral("Current version: 0.2.0"), QStringLiteral("New version: 0.3.0"),
              QStringLiteral("Release Notes:"), QStringLiteral("Faster\nSafer")})
            QVERIFY2(available.contains(text), qPrintable(text));
        // Just the start of the line is checked, which leaves the wording of the date open.
        QVERIFY(std::any_of(available.begin(), available.end(), [](const QString &t) {
            return t.startsWith(QStringLiteral("Released: "));
        }));
        QCOMPARE(visibleButtons(&dialog),
                 (QStringList{QStringLiteral("Later"), QStringLiteral("Download from Website"),
                              QStringLiteral("Install Update")}));

        buttonNamed(&dialog, QStringLiteral("Download from Website"))->click();
        QTRY_COMPARE(s.host.urlOpener().opened, QList<QUrl>{UpdateDialog::downloadPage()});
        // Going to the website does not close the dialog, so installing from here is still
        // possible afterwards.
        QVERIFY(dialog.isVisible());

        buttonNamed(&dialog, QStringLiteral("Install Update"))->click();
        // The updater is now held after the start and the first chunk: 250 of 1000 bytes, 25 %.
        // The checks below rely on this pause, since without it the install would run on to its
        // end.
        QTRY_COMPARE(dialog.progress(),
                     std::optional<DownloadProgress>(DownloadProgress{250, 1000, 25}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Installing Update"));
        QCOMPARE(visibleButtons(&dialog), QStringList{QStringLiteral("Cancel")});
        const QStringList installing = visibleTexts(&dialog);
        QVERIFY(installing.contains(QStringLiteral("Downloading and installing version 0.3.0...")));
        QVERIFY(installing.contains(QStringLiteral("250 B / 1000 B")));
        QVERIFY(installing.contains(QStringLiteral("25%")));
        QVERIFY(installing.contains(
            QStringLiteral("Please wait while the update is being installed...")));
        QCOMPARE(dialog.findChild<QProgressBar *>()->value(), 25);
        QCOMPARE(dialog.findChild<QProgressBar *>()->height(), 8);
        // Neither Escape nor closing ends it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QVERIFY(dialog.isVisible());

        // Lets the remaining 750 bytes and the finish event through, which takes the dialog to its
        // complete stage.
        s.updater->release();
        QTRY_COMPARE(dialog.stage(), UpdateDialog::Stage::Complete);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Update Complete"));
        QVERIFY(visibleTexts(&dialog).contains(
            QStringLiteral("The update has been successfully installed!")));
        QVERIFY(visibleTexts(&dialog).contains(
            QStringLiteral("Please restart the application to complete the update and start using "
                           "version 0.3.0.")));
        QCOMPARE(visibleButtons(&dialog),
                 (QStringList{QStringLiteral("Restart Later"), QStringLiteral("Restart Now")}));

        // A failed restart shows its text in the complete state.
        s.host.process().failWith = QStringLiteral("no executable");
        // One failure is logged twice: first with the bare reason, then with the prefixed text of
        // the error that the dialog receives.
        QTest::ignoreMessage(QtWarningMsg, "Failed to relaunch application: no executable");
        QTest::ignoreMessage(QtWarningMsg,
                             "Failed to relaunch application: Relaunch failed: no executable");
        buttonNamed(&dialog, QStringLiteral("Restart Now"))->click();
        QTRY_COMPARE(dialog.errorMessage(),
                     std::optional<QString>(QStringLiteral("Relaunch failed: no executable")));
        QCOMPARE(dialog.stage(), UpdateDialog::Stage::Complete);
        QVERIFY(visibleTexts(&dialog).contains(QStringLiteral("Relaunch failed: no executable")));

        // Restart Later closes and forgets completion; reopening offers the update again.
        buttonNamed(&dialog, QStringLiteral("Restart Later"))->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.stage(), UpdateDialog::Stage::Available);
        dialog.present();
        // Finding the button on screen shows that the dialog is back in its first state and not
        // just marked so.
        QVERIFY(buttonNamed(&dialog, QStringLiteral("Install Update")));
    }

    void failedInstallReturnsWithTheError_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a message") << "The update signature does not match"
                                        << "The update signature does not match";
        // An empty message would leave the user with a blank error, so a general text takes its
        // place.
        QTest::newRow("without a message") << ""
                                           << "Failed to install update";
    }

    void failedInstallReturnsWithTheError() {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        Setup s;
        s.updater->events = {started(10), chunk(10), finished()};
        // Assigning the string fills the optional even when the text is empty, so the second row
        // fails the install as well.
        s.updater->installFailure = failure;
        s.window.show();
        UpdateDialog dialog(s.operations, &s.host.services().urlOpener(), &s.window);
        dialog.setUpdate({true, QStringLiteral("0.2.0"), QStringLiteral("0.3.0"), std::nullopt,
                          std::nullopt, std::nullopt});
        dialog.present();
        // The log keeps the original text. In the empty row both warnings end right after the
        // colon and space, while the dialog shows the fallback.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Failed to download and install update: ") + failure));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Failed to install update: ") + failure));
        buttonNamed(&dialog, QStringLiteral("Install Update"))->click();
        QTRY_COMPARE(dialog.errorMessage(), std::optional<QString>(shown));
        QCOMPARE(dialog.stage(), UpdateDialog::Stage::Available);
        // Old progress is dropped along with the installing state, so a retry does not start from
        // stale numbers.
        QVERIFY(!dialog.progress());
        QVERIFY(visibleTexts(&dialog).contains(shown));
        // No date and no notes: neither line shows.
        QVERIFY(!visibleTexts(&dialog).contains(QStringLiteral("Release Notes:")));
        // Later keeps the error for the next opening.
        buttonNamed(&dialog, QStringLiteral("Later"))->click();
        dialog.present();
        QVERIFY(visibleTexts(&dialog).contains(shown));
    }

    // A copy that cannot replace itself hears of the update and is sent to the website.
    void notInstallableCopyIsOfferedTheWebsite() {
        Setup s;
        s.window.show();
        UpdateInfo info = release030();
        info.notInstallable = QStringLiteral("Quilltide was installed with the system's package "
                                             "manager; update it there.");
        s.updater->available = info;
        UpdateChecker checker(s.host.services(), s.commands, &s.window);
        checker.checkForUpdates();
        // The checker's dialog can be asked for before it is shown, so the wait is for its
        // visibility and not for its existence.
        QTRY_VERIFY(checker.dialog()->isVisible());
        QVERIFY(visibleTexts(checker.dialog()).contains(*info.notInstallable));
        QCOMPARE(visibleButtons(checker.dialog()),
                 (QStringList{QStringLiteral("Later"), QStringLiteral("Download from Website")}));
        // With no install button offered, the website button takes over as the one that Enter
        // presses.
        QVERIFY(
            buttonNamed(checker.dialog(), QStringLiteral("Download from Website"))->isDefault());
    }

    void installCanBeCancelled() {
        Setup s;
        s.updater->events = {started(1000), chunk(250), chunk(750), finished()};
        s.updater->holdAfter = 2;
        s.window.show();
        UpdateDialog dialog(s.operations, &s.host.services().urlOpener(), &s.window);
        dialog.setUpdate({true, QStringLiteral("0.2.0"), QStringLiteral("0.3.0"), std::nullopt,
                          std::nullopt, std::nullopt});
        dialog.present();
        buttonNamed(&dialog, QStringLiteral("Install Update"))->click();
        // Waits until the download is held after the first chunk, so that the cancel meets an
        // install under way and not one that has yet to start.
        QTRY_VERIFY(dialog.progress() && dialog.progress()->downloaded == 250);
        // One warning here, against two for a failed install: a cancel is logged by the operation
        // but not reported a second time.
        QTest::ignoreMessage(QtWarningMsg, "Failed to download and install update: Cancelled");
        buttonNamed(&dialog, QStringLiteral("Cancel"))->click();
        QTRY_COMPARE(dialog.stage(), UpdateDialog::Stage::Available);
        // The user's own choice: no error box.
        QVERIFY(!dialog.errorMessage());
        QVERIFY(buttonNamed(&dialog, QStringLiteral("Install Update")));
    }

    void checkShowsAtOnceAndCanBeCancelled() {
        Setup s;
        s.window.show();
        s.updater->holdCheck = true;
        UpdateChecker checker(s.host.services(), s.commands, &s.window);
        QSignalSpy answered(&checker, &UpdateChecker::checked);
        checker.checkForUpdates();
        // The box must exist as soon as the call returns, with no event loop run in between, so a
        // slow check gives feedback at once.
        QVERIFY(checker.messageBox());
        QCOMPARE(checker.messageBox()->windowTitle(), QStringLiteral("Checking for Updates"));
        QVERIFY(
            visibleTexts(checker.messageBox()).contains(QStringLiteral("Checking for updates…")));
        QCOMPARE(visibleButtons(checker.messageBox()), QStringList{QStringLiteral("Cancel")});
        // The "Update check failed" warning of a real failure is not expected here, and it would
        // fail the test if it came.
        QTest::ignoreMessage(QtWarningMsg, "Failed to check for updates: Cancelled");
        buttonNamed(checker.messageBox(), QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!checker.messageBox());
        // Shows that the button reached the updater itself and did not merely close the box.
        QVERIFY(s.updater->cancelled);
        // Nothing pops up afterwards; a new check can start.
        QTest::qWait(50);
        QVERIFY(!checker.dialog()->isVisible());
        QCOMPARE(answered.size(), 0);
        s.updater->holdCheck = false;
        // The fake clears its cancelled flag at the start of a check, so this one runs through to
        // the available update.
        checker.checkForUpdates();
        QTRY_VERIFY(checker.dialog()->isVisible());
    }

    void menuEntryAnswers() {
        Setup s;
        s.window.show();
        UpdateChecker checker(s.host.services(), s.commands, &s.window);

        s.updater->available.reset();
        checker.checkForUpdates();
        QTRY_VERIFY(checker.messageBox());
        QCOMPARE(checker.messageBox()->windowTitle(), QStringLiteral("No Updates Available"));
        // The updater returned nothing this time, so the 0.2.0 shown here cannot come from an
        // UpdateInfo.
        QVERIFY(visibleTexts(checker.messageBox())
                    .contains(QStringLiteral("You're running the latest version (0.2.0).")));
        QCOMPARE(visibleButtons(checker.messageBox()), QStringList{QStringLiteral("OK")});
        buttonNamed(checker.messageBox(), QStringLiteral("OK"))->click();
        QTRY_VERIFY(!checker.messageBox());

        s.updater->checkFailure = QStringLiteral("offline");
        // A real failure is logged twice, with a different opening each time, and the box adds a
        // third wording for the user.
        QTest::ignoreMessage(QtWarningMsg, "Failed to check for updates: offline");
        QTest::ignoreMessage(QtWarningMsg, "Update check failed: offline");
        checker.checkForUpdates();
        QTRY_VERIFY(checker.messageBox());
        QCOMPARE(checker.messageBox()->windowTitle(), QStringLiteral("Update Check Failed"));
        QVERIFY(visibleTexts(checker.messageBox())
                    .contains(QStringLiteral("Unable to check for updates: offline")));
        QCOMPARE(visibleButtons(checker.messageBox()),
                 (QStringList{QStringLiteral("Download Manually"), QStringLiteral("OK")}));
        buttonNamed(checker.messageBox(), QStringLiteral("Download Manually"))->click();
        QTRY_COMPARE(s.host.urlOpener().opened, QList<QUrl>{UpdateDialog::downloadPage()});
        // Choosing the download also closes the box, unlike the website button in the update
        // dialog, which leaves its window open.
        QTRY_VERIFY(!checker.messageBox());

        // The failure text has to be cleared as well, because the fake throws on it before it
        // looks at available.
        s.updater->checkFailure.clear();
        s.updater->available = release030();
        checker.checkForUpdates();
        QTRY_VERIFY(checker.dialog()->isVisible());
        QCOMPARE(checker.dialog()->windowTitle(), QStringLiteral("Update Available"));
    }
};

// The moc output included below also covers FakeUpdater, whose signal is declared in this source
// file and not in a header.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
