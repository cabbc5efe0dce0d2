/*
 * Takes HostApplication through its start-up, which registers the services, creates the window and
 * then runs the setup step, and checks the state after each stage. Each test creates its
 * TempDataDir before the host; those that need another data folder then change QUILLTIDE_DATA_DIR
 * before building the host that should use it. Service factories can be replaced, which lets one
 * test record the setup order and force a failure. Tests that look at geometry, native ids or
 * dialogs first wait until the window is exposed.
 */
#include "awaittask.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace quilltide;
using namespace quilltide::test;

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The offscreen platform's note about size hints is expected; any other warning fails.
    void init() {
        // The negative lookahead matches each warning that does not begin with the expected text,
        // and a match fails the test. Qt Test drops the pattern after every test function, so it
        // is set in init, which runs before each one.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void windowGeometryAndTitle() {
        TempDataDir data;
        HostApplication host;
        host.registerServices();
        MainWindow &window = host.createWindow();
        window.show();
        // Position and size are compared only once the window is on screen, since showing it may
        // still change them.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quilltide"));
        QCOMPARE(window.size(), QSize(900, 700));
        QCOMPARE(window.minimumSize(), QSize(600, 500));
        // QWIDGETSIZE_MAX is Qt's value for no upper limit, so the window may grow freely.
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        // Centres are whole pixels, so halving an even width or height rounds. The allowance of 2
        // is the sum of the horizontal and vertical differences.
        QVERIFY2((window.geometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window centre %1,%2 vs screen %3,%4")
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));

        // A request below the minimum is raised to 600 by 500, while the larger one after it is
        // taken as it is.
        window.resize(300, 200);
        QCOMPARE(window.size(), QSize(600, 500));
        window.resize(1400, 1000);
        QCOMPARE(window.size(), QSize(1400, 1000));
    }

    void ownWindowsAreKnownByTheirNativeId() {
        TempDataDir data;
        HostApplication host;
        host.registerServices();
        MainWindow &window = host.createWindow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The dialog is a window of its own with its own native id, so knowing only the main
        // window's id would not be enough.
        QWidget dialog(&window, Qt::Dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const WindowControl &control = host.services().window();
        QVERIFY(control.isOwnWindow(QString::number(window.winId())));
        QVERIFY(control.isOwnWindow(QString::number(dialog.winId())));
        // The sum exceeds both ids, so it cannot equal either: ids 1 and 2 would give 1003.
        const QString other = QString::number(window.winId() + dialog.winId() + 1000);
        // Zero, text that is not a number and a null string must be answered with false, not
        // treated as errors.
        for (const QString &id : {other, QStringLiteral("0"), QStringLiteral("abc"), QString()})
            QVERIFY2(!control.isOwnWindow(id), qPrintable(id));
    }

    void setupStepCreatesTheDataFolderWithItsParents() {
        TempDataDir data;
        const QString nested = data.path() + QStringLiteral("/a/b/c");
        // Set before the host is built, so that the setup step works with the nested path, of
        // which none of a, b and c exists yet.
        qputenv("QUILLTIDE_DATA_DIR", QFile::encodeName(nested));
        HostApplication host;
        host.registerServices();
        host.createWindow();
        host.runSetupStep();
        QVERIFY(QFileInfo(nested).isDir());
        // paths() is an optional, so it has to be checked before the next line dereferences it.
        QVERIFY(host.paths().has_value());
        QCOMPARE(host.paths()->dataDir(), nested);
        // The log file lives in the data folder, so the step has to create the folder before
        // opening the log.
        QVERIFY(QFileInfo::exists(nested + QStringLiteral("/quilltide.log")));
    }

    void setupStepOrderAndFailures() {
        TempDataDir data;
        QStringList order;
        ServiceFactories factories;
        // The factories note their calls in order, which they hold by reference, so the list must
        // outlive the host's use of them.
        factories.vault = [&](const QString &saltPath) -> std::unique_ptr<VaultService> {
            order << QStringLiteral("vault:") + QFileInfo(saltPath).fileName();
            // A factory may return null: setup carries on to autostart, as the recorded order
            // shows.
            return nullptr;
        };
        factories.autostart =
            [&](const AutostartConfig &config) -> std::unique_ptr<AutostartService> {
            order << QStringLiteral("autostart:") + config.entryName;
            // Unlike a null result, an exception ends the setup step and reaches its caller.
            throw Error(QStringLiteral("no launch agents here"));
        };
        HostApplication host(factories);
        host.registerServices();
        host.createWindow();
        QVERIFY_THROWS_EXCEPTION(Error, host.runSetupStep());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(order, (QStringList{QStringLiteral("vault:salt.txt"),
                                     QStringLiteral("autostart:Quilltide")}));

        // A data folder under a regular file cannot be created.
        QFile blocker(data.path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path asks for a folder x beneath a regular file, which no file system call can
        // create, whatever the permissions.
        qputenv("QUILLTIDE_DATA_DIR", QFile::encodeName(blocker.fileName() + QStringLiteral("/x")));
        // No services or window are set up here, so the folder failure has to surface before
        // either is needed.
        HostApplication blocked;
        try {
            blocked.runSetupStep();
            QFAIL("setup should fail");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("failed to create app local data directory"));
        }
    }

    void dialogsAreWindowModalAndAnswered() {
        TempDataDir data;
        HostApplication host;
        host.registerServices();
        MainWindow &window = host.createWindow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Must be armed before ask is awaited: the wait ends only when the box is answered, and
        // the timer fires from the event loop running meanwhile.
        QTimer::singleShot(0, this, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Delete this folder?"));
            // Clicking Yes completes the pending question with true, which the await below
            // returns.
            box->button(QMessageBox::Yes)->click();
        });
        QVERIFY(await(host.services().dialogs().ask(
            QStringLiteral("Delete this folder?"), QStringLiteral("Delete"), DialogKind::Warning)));
    }

    void closingTheWindowEndsTheRun() {
        TempDataDir data;
        HostApplication host;
        host.registerServices();
        MainWindow &window = host.createWindow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Qt quits the event loop when the last window that quits on close is closed.
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(window.testAttribute(Qt::WA_QuitOnClose));
        // close() returns false when the window rejects the close event, so this also shows that
        // nothing holds the window open.
        QVERIFY(window.close());
        const auto visible = QApplication::topLevelWidgets();
        // The list also contains hidden top-level widgets, so the check is for visibility and not
        // for an empty list.
        QVERIFY(std::none_of(visible.begin(), visible.end(),
                             [](const QWidget *widget) { return widget->isVisible(); }));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
