/*
 * Checks how the theme is chosen, stored and drawn, and that fonts and icons come from the bundled
 * resources. Most tests build the same chain: a LocalStorage on a temporary folder, a
 * SystemAppearance that knows the desktop's colour scheme, and a ThemeManager that combines both
 * and applies the result. The theme goes to the application-wide palette and style sheet, which
 * outlive a test, so each test makes its own ThemeManager before looking at colours. A stored
 * "theme" entry has to be written before the ThemeManager is constructed. Desktop changes are fed
 * in by calling the slot directly, or through a fake portal on a private bus.
 */
#include "tempdatadir.h"

#include "desktop/sendtargettable.h"
#include "storage/localstorage.h"
#include "ui/theme/applicationfonts.h"
#include "ui/theme/systemappearance.h"
#include "ui/theme/themedialog.h"
#include "ui/theme/thememanager.h"
#include "ui/theme/themeoptionbutton.h"
#include "ui/theme/themestylesheet.h"
#include "ui/widgets/svgicons.h"
#include "ui/workspace/sendtargeticons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QToolTip>

#include <atomic>
#include <memory>

using namespace quilltide;
using namespace quilltide::test;
using namespace std::chrono_literals;

namespace {

// A bus connection that never connected: no portal, so the palette decides.
QDBusConnection noBus() {
    return QDBusConnection(QStringLiteral("quilltide-test-no-bus"));
}

// Reads the application's palette, so it shows the theme applied last, whichever ThemeManager
// applied it.
QColor windowColour() {
    return QApplication::palette().color(QPalette::Window);
}

// The colour in the middle of a widget as it is drawn.
QColor drawnColour(QWidget *widget, QPoint at = {}) {
    // grab() renders the widget into a pixmap, so this works for widgets that were never shown.
    const QImage image = widget->grab().toImage();
    // A default QPoint is (0, 0) and counts as null, so the top left pixel cannot be asked for: it
    // gives the middle instead. For a 200 by 120 widget that is (100, 60).
    return image.pixelColor(at.isNull() ? QPoint(image.width() / 2, image.height() / 2) : at);
}

// Reads the file itself rather than going through LocalStorage, so it sees what reached the disk.
// A caller must flush the storage first.
QString storedTheme(const QString &file) {
    QFile json(file);
    if (!json.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    // Gives "<absent>" when the member is missing or is not a string, and also when the file is
    // not a JSON object. That differs from "<no file>", so a failed comparison tells the cases
    // apart.
    return QJsonDocument::fromJson(json.readAll())
        .object()
        .value(QStringLiteral("theme"))
        .toString(QStringLiteral("<absent>"));
}

// Delivers a change as if it had come from the desktop, without any bus. In the portal's colour
// scheme setting 1 asks for dark, 2 for light and 0 states no preference.
void settingChanged(SystemAppearance &system, uint scheme) {
    system.onSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                            QStringLiteral("color-scheme"), QDBusVariant(QVariant(scheme)));
}

} // namespace

// A stand-in for the desktop portal's Settings interface on a private bus.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the test thread sets it while Read() may be running in the portal's thread.
    std::atomic<uint> scheme = 1;

public Q_SLOTS:
    // Called over D-Bus in the portal's thread. With scheme at 1 the caller gets a variant holding
    // a variant holding the unsigned 1, so the reader has to unwrap twice; other keys get an empty
    // string in a single variant.
    QDBusVariant Read(const QString &settingNamespace, const QString &key) {
        if (settingNamespace == QLatin1StringView("org.freedesktop.appearance") &&
            key == QLatin1StringView("color-scheme"))
            // The portal answers a variant inside the variant.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme.load()))));
        return QDBusVariant(QVariant(QString()));
    }

Q_SIGNALS:
    // Carries the value one level deep, unlike the reply of Read(), so the receiving side has to
    // cope with both shapes.
    void SettingChanged(const QString &settingNamespace, const QString &key,
                        const QDBusVariant &value);
};

class TestAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Whatever desktop runs the tests, the application must see no session bus of its own.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Set again for each test because Qt Test drops the patterns when a test function ends. A test
    // that expects another warning must announce it with ignoreMessage(), which takes precedence.
    void init() {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void firstStartIsDarkAndStoresNothing() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);

        QCOMPARE(themes.preference(), ThemePreference::Dark);
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Dark);
        // Applied by the constructor, before any window shows.
        QCOMPARE(windowColour(), QColor("#0a0a0a"));
        // The default is used but not written, so a user who never chose a theme can still be told
        // from one who chose "Dark".
        QVERIFY(!storage.item(QStringLiteral("theme")));
    }

    void switchingPersistsAndSurvivesARestart() {
        TempDataDir data;
        const QString file = data.paths().localStorageFile();
        {
            // Lives in an inner scope so that this storage and its manager are gone before the
            // same file is opened again below.
            LocalStorage storage(file);
            // Other members of the storage are left alone.
            storage.setItem(QStringLiteral("quilltide-storage"),
                            QStringLiteral("{\"version\":12}"));
            SystemAppearance system(noBus());
            ThemeManager themes(storage, system);
            // The two signals are counted apart: the preference is what the user chose, the
            // effective theme is what is drawn, and one can change without the other.
            QSignalSpy effective(&themes, &ThemeManager::effectiveThemeChanged);
            QSignalSpy preference(&themes, &ThemeManager::preferenceChanged);

            themes.setPreference(ThemePreference::Light);
            QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
            QCOMPARE(windowColour(), QColor("#ffffff"));
            QCOMPARE(storage.item(QStringLiteral("theme")), std::optional<QString>("light"));
            QCOMPARE(effective.size(), 1);
            QCOMPARE(preference.size(), 1);

            // Choosing the current preference changes nothing.
            themes.setPreference(ThemePreference::Light);
            QCOMPARE(effective.size(), 1);
            QCOMPARE(preference.size(), 1);

            themes.setPreference(ThemePreference::System); // palette fallback: light
            QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
            // Going from Light to System changes the preference but still draws light, so the
            // effective theme must not be announced a second time.
            QCOMPARE(effective.size(), 1);
            // storedTheme() reads the file, so the pending write has to be on disk first.
            storage.flush();
            QCOMPARE(storedTheme(file), QStringLiteral("system"));
        }
        LocalStorage reopened(file);
        QCOMPARE(reopened.item(QStringLiteral("quilltide-storage")),
                 std::optional<QString>("{\"version\":12}"));
        SystemAppearance system(noBus());
        ThemeManager themes(reopened, system);
        // Comes from the file alone: the manager that made the choice no longer exists.
        QCOMPARE(themes.preference(), ThemePreference::System);
    }

    void storedWordsAreRead_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemePreference>("preference");
        QTest::addColumn<QString>("window");
        QTest::newRow("light") << "light" << ThemePreference::Light << "#ffffff";
        QTest::newRow("dark") << "dark" << ThemePreference::Dark << "#0a0a0a";
        // The stored words are case-sensitive: "Light" is not "light", so it counts as unknown and
        // the default, dark, applies.
        QTest::newRow("unknown word") << "Light" << ThemePreference::Dark << "#0a0a0a";
    }

    void storedWordsAreRead() {
        QFETCH(QString, stored);
        QFETCH(ThemePreference, preference);
        QFETCH(QString, window);
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        storage.setItem(QStringLiteral("theme"), stored);
        SystemAppearance system(noBus());
        // Announced before the ThemeManager is made, because the constructor is what logs it. It
        // is done only for unknown words, since Qt Test fails a test whose announced message does
        // not arrive.
        if (!parseThemePreference(stored))
            QTest::ignoreMessage(
                QtWarningMsg,
                qPrintable(QStringLiteral("Ignoring unknown theme preference ") + stored));
        ThemeManager themes(storage, system);
        QCOMPARE(themes.preference(), preference);
        QCOMPARE(windowColour(), QColor(window));
    }

    void systemPreferenceFollowsTheDesktopLive() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        storage.setItem(QStringLiteral("theme"), QStringLiteral("system"));
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);
        // No portal: the offscreen platform's light palette decides.
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);

        // No event loop runs between the call and the check, so the new theme must be applied
        // within the slot call.
        settingChanged(system, 1);
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Dark);
        QCOMPARE(windowColour(), QColor("#0a0a0a"));
        settingChanged(system, 2);
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
        // 0 is "no preference": back to the palette, which is light.
        settingChanged(system, 1);
        // The dark theme was applied just before, so a fallback that read the application's
        // current palette would stay dark. Light here means that the desktop's palette is
        // consulted, not the one the manager set.
        settingChanged(system, 0);
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
        // Other settings are not the colour scheme.
        system.onSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                QStringLiteral("accent-color"), QDBusVariant(QVariant(1u)));
        system.onSettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                                QStringLiteral("color-scheme"), QDBusVariant(QVariant(1u)));
        // Both calls carried the value 1, which would have switched to dark had either the
        // namespace or the key been ignored.
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);

        // With a fixed preference the desktop's setting has no effect.
        themes.setPreference(ThemePreference::Light);
        settingChanged(system, 1);
        // The drawn theme stays light, but the scheme is still recorded; choosing "System" below
        // relies on that.
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
        QCOMPARE(windowColour(), QColor("#ffffff"));
        // ...until "System" is chosen again, which takes the desktop's dark mode at once.
        themes.setPreference(ThemePreference::System);
        QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Dark);
    }

    // Runs the real D-Bus path: a private dbus-daemon, a FakePortal in its own thread on one
    // connection, and SystemAppearance on a second one. The first block covers the blocking read
    // at start and a live change, the second the delayed read under a fixed preference.
    void portalOnAPrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        // Staying in the foreground keeps the daemon a direct child, so bus.kill() reaches it. It
        // prints its address on standard output, the only way the test learns where to connect.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        QVERIFY(bus.waitForStarted());
        // Waits for a complete line, since reading earlier could give half an address.
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        // Guards run in reverse order of creation, so the portal made below is taken down before
        // the daemon is killed, also when a check returns early.
        auto stop = qScopeGuard([&] {
            bus.kill();
            bus.waitForFinished();
        });

        // The portal answers from its own thread, as a separate process would, so the blocking
        // start-up read can be served.
        QThread portalThread;
        portalThread.start();
        auto *portal = new FakePortal;
        // Must happen before the blocking call below: a blocking queued call to an object living
        // in the calling thread would deadlock.
        portal->moveToThread(&portalThread);
        auto stopPortal = qScopeGuard([&] {
            // Destroyed in its own thread, where D-Bus expects its signals (destroyed too).
            portal->deleteLater();
            // A deferred delete still pending when the loop ends is carried out as the thread
            // finishes, and wait() holds the test until then.
            portalThread.quit();
            portalThread.wait();
        });
        // Registered from the portal's thread, which then owns everything D-Bus adds to it.
        bool registered = false;
        // Blocks until the lambda has run, which makes it valid to capture locals by reference and
        // to read registered right afterwards without a lock.
        QMetaObject::invokeMethod(
            portal,
            [&] {
                // The connection is made here, in the portal's thread. The object is registered
                // before the service name is claimed, so a client that finds the name also finds
                // the object behind it.
                QDBusConnection service = QDBusConnection::connectToBus(address, "portal-side");
                registered =
                    service.isConnected() &&
                    service.registerObject(
                        QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                    service.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(registered);
        // A second connection with its own name, so calls and signals pass through the daemon as
        // they would between two processes.
        QDBusConnection client = QDBusConnection::connectToBus(address, "app-side");
        QVERIFY(client.isConnected());

        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        storage.setItem(QStringLiteral("theme"), QStringLiteral("system"));
        {
            SystemAppearance system(client);
            ThemeManager themes(storage, system);
            // Read before the first frame, although the palette says light.
            QCOMPARE(system.colorScheme(), std::optional<uint>(1));
            // Checked without waiting: when "System" is stored, the constructor must already have
            // the portal's answer, or the first window would flash in the wrong theme.
            QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Dark);

            // Created after the manager, so it counts only the live change and not the theme
            // applied at construction.
            QSignalSpy changed(&themes, &ThemeManager::effectiveThemeChanged);
            // Signals leave from the portal's own thread.
            QMetaObject::invokeMethod(portal, [portal] {
                Q_EMIT portal->SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                              QStringLiteral("color-scheme"),
                                              QDBusVariant(QVariant(2u)));
            });
            // Polled because the signal travels from the portal's thread through the daemon and
            // needs this thread's event loop to be delivered.
            QTRY_COMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
            QCOMPARE(changed.size(), 1);
        }
        {
            // With a fixed preference the answer arrives later and is kept for "System".
            storage.setItem(QStringLiteral("theme"), QStringLiteral("light"));
            portal->scheme = 1;
            SystemAppearance system(client);
            ThemeManager themes(storage, system);
            // The read does not block here, so the value is waited for. It says dark, and the
            // light theme must stay in spite of it.
            QTRY_COMPARE(system.colorScheme(), std::optional<uint>(1));
            QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Light);
            themes.setPreference(ThemePreference::System);
            // No waiting this time: the answer was kept while the preference was fixed, so
            // switching to "System" can use it at once.
            QCOMPARE(themes.effectiveTheme(), EffectiveTheme::Dark);
        }
        // Named connections are kept by Qt until they are closed by name. They are closed after
        // the blocks above, whose SystemAppearance objects were using the client side.
        QDBusConnection::disconnectFromBus("portal-side");
        QDBusConnection::disconnectFromBus("app-side");
    }

    void noSessionBusNeitherBlocksNorWarns() {
        // The test environment has no session bus; failOnWarning catches any complaint.
        QElapsedTimer clock;
        clock.start();
        SystemAppearance system;
        // Five seconds is the longest the read may wait. Finishing in under two shows that it gave
        // up at once instead of sitting out the limit.
        system.readNow(5s);
        system.readLater();
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!system.colorScheme());
        // Lets the event loop run for a moment, so that a warning from the delayed read would
        // still come up in this test and fail it.
        QTest::qWait(50);
    }

    void styleSheetReachesTheWidgets() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);

        QDialog dialog;
        dialog.resize(200, 120);
        auto *card = new QFrame(&dialog);
        // Style sheet rules pick the widget by this dynamic property. It is set before the widget
        // is first drawn, because Qt does not re-evaluate such rules by itself when a property
        // changes later.
        card->setProperty("card", true);
        card->setGeometry(20, 20, 160, 80);
        // The card covers x 20 to 179 and y 20 to 99, so (5, 5) lies on the dialog's background
        // and (100, 60) in the middle of the card.
        QCOMPARE(drawnColour(&dialog, {5, 5}), QColor("#0a0a0a"));
        QCOMPARE(drawnColour(&dialog, {100, 60}), QColor("#171717"));

        // The same widgets are drawn again, so the new sheet must reach widgets that already
        // exist.
        themes.setPreference(ThemePreference::Light);
        QCOMPARE(drawnColour(&dialog, {5, 5}), QColor("#ffffff"));
        QCOMPARE(drawnColour(&dialog, {100, 60}), QColor("#ffffff"));

        // Opaque colours become the short hex form and translucent ones rgba() with alpha from 0
        // to 255, as the hex form used here has no place for the alpha.
        const QList<QPair<QColor, QString>> colours{
            {QColor("#e5e5e5"), "#e5e5e5"},
            {QColor(255, 255, 255, 26), "rgba(255, 255, 255, 26)"},
        };
        for (const auto &[colour, css] : colours)
            QCOMPARE(ThemeStyleSheet::cssColor(colour), css);
        // The dark borders are white at 10 and 15 percent opacity.
        QCOMPARE(ThemePalette::dark().border, QColor(255, 255, 255, 26));
        // Alpha is rounded to whole steps of 255: 10 percent is 25.5, stored as 26, and 15 percent
        // is 38.25, stored as 38.
        QCOMPARE(ThemePalette::dark().input, QColor(255, 255, 255, 38));
        const QString sheet = ThemeStyleSheet::build(ThemePalette::dark());
        // A name alone between braces would be a placeholder that build() did not fill in.
        // Ordinary rule blocks do not match, since they hold more than letters.
        QVERIFY(!sheet.contains(QRegularExpression(QStringLiteral("\\{[A-Za-z]+\\}"))));
    }

    // A check box shows a box and a tick in either theme, and a destructive button looks
    // disabled when it is: a confirmation not yet ticked reads as "not yet".
    void checkBoxesAndDisabledButtonsAreVisible() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);

        QDialog dialog;
        dialog.resize(300, 140);
        auto *box = new QCheckBox(QStringLiteral("I understand"), &dialog);
        box->setGeometry(10, 10, 200, 30);
        auto *on = new QPushButton(QStringLiteral("Delete"), &dialog);
        on->setProperty("variant", QStringLiteral("destructive"));
        on->setGeometry(10, 60, 100, 34);
        auto *off = new QPushButton(QStringLiteral("Delete"), &dialog);
        off->setProperty("variant", QStringLiteral("destructive"));
        off->setGeometry(150, 60, 100, 34);
        off->setEnabled(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Sums the differences of the three channels and leaves alpha out, giving 0 to 765. For
        // #0a0a0a against #ffffff it is 3 x 245 = 735.
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        for (const ThemePreference theme : {ThemePreference::Dark, ThemePreference::Light}) {
            themes.setPreference(theme);
            const ThemePalette &palette = themes.palette();
            // The box's outline stands out from the dialog behind it.
            box->setChecked(false);
            QImage image = box->grab().toImage();
            int outline = 0;
            // Scans the left 30 columns, the end where the box is drawn, and keeps the pixel that
            // differs most from the background. More than 150 means over 50 steps per channel for
            // a grey outline on a grey background.
            for (int x = 0; x < 30; ++x)
                for (int y = 0; y < image.height(); ++y)
                    outline =
                        std::max(outline, distance(image.pixelColor(x, y), palette.background));
            QVERIFY2(outline > 150, qPrintable(QString::number(outline)));
            // Ticked, it fills with the primary colour.
            box->setChecked(true);
            image = box->grab().toImage();
            int filled = 0;
            // Counts pixels close to the primary colour; a distance under 30 is less than about 10
            // steps per channel. More than 60 of them needs a filled area, not just a coloured
            // edge.
            for (int x = 0; x < 30; ++x)
                for (int y = 0; y < image.height(); ++y)
                    filled += distance(image.pixelColor(x, y), palette.primary) < 30 ? 1 : 0;
            QVERIFY2(filled > 60, qPrintable(QString::number(filled)));

            // Grabbed with the dialog behind them: the disabled colour is see-through.
            const QColor enabled = dialog.grab(on->geometry()).toImage().pixelColor(8, 17);
            const QColor disabled = dialog.grab(off->geometry()).toImage().pixelColor(8, 17);
            QVERIFY2(distance(enabled, disabled) > 60,
                     qPrintable(enabled.name() + " and " + disabled.name()));
        }
    }

    // Tool tips are popover boxes and drop-down pickers show a chevron, in either theme.
    void tooltipsAndPickersFollowTheTheme() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);

        QWidget window;
        window.resize(300, 120);
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        combo->setGeometry(10, 10, 200, 34);
        auto *disabled = new QComboBox(&window);
        disabled->addItem(QStringLiteral("Off"));
        disabled->setGeometry(10, 60, 200, 34);
        disabled->setEnabled(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Same measure as a sum of channel differences, but with the allowance passed in, because
        // smoothed strokes rarely hit the exact colour.
        const auto near = [](const QColor &a, const QColor &b, int within) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <=
                   within;
        };
        // Pixels of the chevron's colour in the drop-down part at the right end.
        const auto chevronPixels = [&near](QComboBox *picker, const QColor &colour) {
            // For a picker 200 by 34 pixels this looks at columns 174 to 197 and rows 4 to 29,
            // which leaves out the frame and the text at the left.
            const QImage image = picker->grab().toImage();
            int count = 0;
            for (int x = image.width() - 26; x < image.width() - 2; ++x)
                for (int y = 4; y < image.height() - 4; ++y)
                    count += near(image.pixelColor(x, y), colour, 60) ? 1 : 0;
            return count;
        };
        for (const ThemePreference theme : {ThemePreference::Dark, ThemePreference::Light}) {
            themes.setPreference(theme);
            const ThemePalette &p = themes.palette();
            QVERIFY2(chevronPixels(combo, p.mutedForeground) >= 6, qPrintable(p.foreground.name()));
            // The disabled picker must draw a weaker chevron; comparing the two counts avoids
            // fixing its exact colour.
            QVERIFY(chevronPixels(disabled, p.mutedForeground) <
                    chevronPixels(combo, p.mutedForeground));

            // The offscreen platform cannot raise the tip's window, and says so.
            QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
            // An ignored message covers one occurrence, so it is announced again for each theme
            // just before the tip is shown.
            QToolTip::showText(window.mapToGlobal(QPoint(20, 100)), QStringLiteral("Tip"), &window);
            // A QPointer, because the tip's label may be deleted after it is hidden; the pointer
            // then turns null instead of dangling.
            QPointer<QWidget> tip;
            // The label's class is private to Qt, so it is found by class name among the top-level
            // windows. The lambda runs again on each poll until a visible one turns up.
            QTRY_VERIFY([&tip] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (top->inherits("QTipLabel") && top->isVisible())
                        tip = top;
                return tip != nullptr;
            }());
            // Four pixels in from the left edge and half way down falls in the padding before the
            // text.
            QCOMPARE(drawnColour(tip, {4, tip->height() / 2}), p.popover);
            // The tip has to be gone before the next round, or the search there could find this
            // one with the old theme's colours.
            QToolTip::hideText();
            QTRY_VERIFY(!tip || !tip->isVisible());
        }
    }

    void themeDialogTextsAndChoices() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        SystemAppearance system(noBus());
        ThemeManager themes(storage, system);

        ThemeDialog dialog(themes);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Theme"));
        QVERIFY(dialog.isModal());
        QStringList labels;
        // Only direct children are taken, which leaves out labels that sit inside the option
        // buttons.
        for (const QLabel *label :
             dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            labels << label->text();
        QCOMPARE(labels, (QStringList{"Theme", "Choose your preferred appearance."}));

        const QList<std::tuple<ThemePreference, QString, QString>> options{
            {ThemePreference::Light, "Light", "A clean, bright appearance"},
            {ThemePreference::Dark, "Dark", "Easy on the eyes in low light"},
            {ThemePreference::System, "System", "Follows your system preference"},
        };
        // The comparison below goes by index, so it fixes the order of the buttons as well as
        // their texts.
        const auto buttons = dialog.findChildren<ThemeOptionButton *>();
        QCOMPARE(buttons.size(), 3);
        for (qsizetype i = 0; i < options.size(); ++i) {
            const auto &[preference, name, description] = options[i];
            ThemeOptionButton *button = buttons[i];
            QCOMPARE(button->preference(), preference);
            QCOMPARE(button->name(), name);
            QCOMPARE(button->description(), description);
            QCOMPARE(button->accessibleName(), name);
            // Nothing stored yet: "Dark" is the marked one.
            const bool current = preference == ThemePreference::Dark;
            QCOMPARE(button->isCurrent(), current);
            QCOMPARE(button->property("variant").toString(),
                     current ? QStringLiteral("primary") : QStringLiteral("outline"));
            // The dialog is not shown yet, so isVisible() would be false for each mark;
            // isVisibleTo() tells whether it would show along with its button.
            QCOMPARE(button->checkMark()->isVisibleTo(button), current);
        }

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The buttons are stacked full width, one under the other.
        QVERIFY(buttons[0]->geometry().bottom() < buttons[1]->geometry().top());
        QCOMPARE(buttons[0]->width(), buttons[2]->width());

        // One click chooses, applies, stores and closes; there is no separate confirmation.
        QTest::mouseClick(dialog.optionButton(ThemePreference::Light), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(themes.preference(), ThemePreference::Light);
        QCOMPARE(storage.item(QStringLiteral("theme")), std::optional<QString>("light"));

        // A new dialog takes its mark from the manager's current preference, not from the default.
        ThemeDialog again(themes);
        QVERIFY(again.optionButton(ThemePreference::Light)->isCurrent());
        QVERIFY(!again.optionButton(ThemePreference::Dark)->isCurrent());
        // Closing it otherwise changes nothing.
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // Escape ends in Rejected, and the preference must be the same as before.
        QTest::keyClick(&again, Qt::Key_Escape);
        QCOMPARE(again.result(), int(QDialog::Rejected));
        QCOMPARE(themes.preference(), ThemePreference::Light);
        // Choosing the current one closes it and changes nothing.
        ThemeDialog third(themes);
        // Attached after the earlier choice of Light, so a count of zero speaks only for the click
        // on the option that is already current.
        QSignalSpy preference(&themes, &ThemeManager::preferenceChanged);
        third.show();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        // Space presses the focused button, so this also covers choosing from the keyboard.
        QTest::keyClick(third.optionButton(ThemePreference::Light), Qt::Key_Space);
        QCOMPARE(third.result(), int(QDialog::Accepted));
        QCOMPARE(preference.size(), 0);
    }

    void interComesFromTheResources() {
        QVERIFY(QFile::exists(QStringLiteral(":/fonts/Inter-Regular.otf")));
        QVERIFY(QFile::exists(QStringLiteral(":/fonts/LICENSE-Inter.txt")));
        // Changes the application's font for the whole process, so the tests that run after this
        // one use it too.
        QVERIFY(ApplicationFonts::install());
        QCOMPARE(QApplication::font().family(), QStringLiteral("Inter"));
        // QApplication::font() returns the family that was asked for, while QFontInfo returns the
        // one actually found. If the bundled file had failed to load, only this line would show
        // the substitute.
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Inter"));
        QCOMPARE(QApplication::font().pixelSize(), 14);
        QVERIFY(QFontInfo(ApplicationFonts::monospace()).fixedPitch());
    }

    void iconsAreBundledAndTinted() {
        for (const SendTarget &target : SendTargetTable::targets()) {
            const QString resource = SendTargetIcons::resourceFor(target.icon);
            QVERIFY2(QFile::exists(resource), qPrintable(resource));
            // An existing file may still fail to render, so the icon is drawn once for each
            // target.
            QVERIFY(!SendTargetIcons::icon(target, Qt::white).pixmap(16, 16).isNull());
        }
        for (const char *name : {"circle-check", "info", "triangle-alert", "octagon-x", "sun",
                                 "moon", "monitor", "check", "send"})
            QVERIFY2(QFile::exists(SvgIcons::lucide(QString::fromLatin1(name))), name);

        // Strokes (Lucide) and fills (brand marks) both take the requested colour.
        for (const QString &resource : {SvgIcons::lucide(QStringLiteral("octagon-x")),
                                        QStringLiteral(":/icons/simple-icons/claude.svg")}) {
            // Converted to a format whose colours are not multiplied by alpha, so the channel
            // thresholds below mean the same at any opacity.
            const QImage image = SvgIcons::pixmap(resource, QColor("#ff0000"), 32)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            // Smoothed edge pixels, with alpha under 200, are skipped; the rest must be clearly
            // red or they count as other. A single part that kept its own colour makes other
            // non-zero, and more than 20 red pixels rules out an empty drawing.
            int red = 0, other = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.alpha() < 200)
                        continue;
                    (c.red() > 200 && c.green() < 40 && c.blue() < 40 ? red : other)++;
                }
            }
            QVERIFY2(red > 20 && other == 0, qPrintable(resource));
        }
    }

    // Drawings are kept and handed out again: one kept for another colour, transparency or
    // mode would show a button in the wrong state.
    void iconsDrawnAgainKeepTheirColourAndMode() {
        const QString resource = SvgIcons::lucide(QStringLiteral("octagon-x"));
        struct Drawn {
            QRgb strongest = 0; // the most opaque pixel
        };
        // Reduces a drawing to its most opaque pixel, which shows both tint and opacity. The
        // starting value has alpha 0, so the first pixel with any opacity replaces it.
        const auto draw = [](const QIcon &icon, QIcon::Mode mode) {
            const QImage image =
                icon.pixmap(QSize(32, 32), mode).toImage().convertToFormat(QImage::Format_ARGB32);
            Drawn drawn;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > qAlpha(drawn.strongest))
                        drawn.strongest = image.pixel(x, y);
            return drawn;
        };
        // The same blue as below but with alpha 100, so a kept drawing looked up by red, green and
        // blue alone would be mistaken for the opaque one.
        const QColor faint(0, 0, 255, 100);
        // The first round fills the store of drawings and the second asks for the same four again,
        // when each must come back unmixed with the others. The blue requests differ only in mode
        // or in transparency.
        for (int round = 0; round < 2; ++round) {
            const Drawn red = draw(SvgIcons::icon(resource, Qt::red), QIcon::Normal);
            const Drawn blue = draw(SvgIcons::icon(resource, Qt::blue), QIcon::Normal);
            const Drawn disabled = draw(SvgIcons::icon(resource, Qt::blue), QIcon::Disabled);
            const Drawn faded = draw(SvgIcons::icon(resource, faint), QIcon::Normal);
            QCOMPARE(qAlpha(red.strongest), 255);
            QVERIFY(qRed(red.strongest) > 200 && qBlue(red.strongest) < 40);
            QVERIFY(qBlue(blue.strongest) > 200 && qRed(blue.strongest) < 40);
            QCOMPARE(qAlpha(blue.strongest), 255);
            // Where strokes cross, a faded icon is drawn twice over: compared, not fixed figures.
            QVERIFY2(qAlpha(disabled.strongest) < 220, "a disabled icon is drawn faded");
            // Alpha 100 drawn twice gives about 161, as 100 + 100 x 155 / 255, so the strongest
            // pixel can exceed the requested 100 and is compared with the disabled icon instead.
            QVERIFY2(qAlpha(faded.strongest) < qAlpha(disabled.strongest),
                     "the colour's transparency is kept");
        }
    }
};

// Both FakePortal and the test class use Q_OBJECT in this .cpp, so the moc output included below
// is needed for the slots, the signal and the exported D-Bus interface.
QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
