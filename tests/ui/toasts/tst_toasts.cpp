/*
 * Checks a Toaster placed in a bare 900 by 700 window: stacking order, display times, pausing and
 * colours. Every test starts from a new window and toaster built by init() and dropped by
 * cleanup(), so no toast carries over. The tests add toasts through showToast() and then compare
 * the full list, newest first, with the visible part of it. Timing tests pick waits longer than a
 * toast's life, so a clock that failed to stop would show as a missing toast.
 */
#include "tempdatadir.h"

#include "storage/localstorage.h"
#include "ui/theme/systemappearance.h"
#include "ui/theme/thememanager.h"
#include "ui/toasts/toast.h"
#include "ui/toasts/toaster.h"

#include <QDBusConnection>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;
using namespace std::chrono_literals;

namespace {

QStringList titles(const QList<Toast *> &toasts) {
    QStringList result;
    for (const Toast *toast : toasts)
        result << toast->title();
    return result;
}

// The toast drawn at a point of the area: the one the pointer would hit.
Toast *toastAt(Toaster &toaster, QPoint point) {
    // childAt() gives the deepest child, often a label inside a toast, so the loop climbs the
    // parents until it meets a Toast. A point on no child gives null.
    for (QWidget *hit = toaster.childAt(point); hit; hit = hit->parentWidget()) {
        if (auto *toast = qobject_cast<Toast *>(hit))
            return toast;
    }
    return nullptr;
}

} // namespace

class TestToasts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // The negative lookahead lets one platform plugin message through; a warning that starts
        // differently fails the test. Qt drops the pattern after each test function, so it is set
        // again here.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_toaster = new Toaster(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Keep the pointer well away from the toast area unless a test moves it there.
        QTest::mouseMove(m_window.get(), QPoint(50, 650));
    }

    void cleanup() {
        // The window is the toaster's parent and deletes it, so the plain pointer is cleared first
        // and does not dangle.
        m_toaster = nullptr;
        m_window.reset();
    }

    void atMostThreeNewestInFrontTopRight() {
        for (int i = 1; i <= 5; ++i)
            m_toaster->showToast(ToastKind::Info, QStringLiteral("T%1").arg(i));
        QCOMPARE(titles(m_toaster->toasts()), (QStringList{"T5", "T4", "T3", "T2", "T1"}));
        QCOMPARE(titles(m_toaster->visibleToasts()), (QStringList{"T5", "T4", "T3"}));
        // T1 and T2 stay in the list while hidden: falling out of the front three does not end a
        // toast.
        for (Toast *toast : m_toaster->toasts())
            QCOMPARE(toast->isVisible(), m_toaster->visibleToasts().contains(toast));

        // Top right of the window.
        const QRect area = m_toaster->geometry();
        QVERIFY(m_toaster->isVisible());
        // For a window 900 wide the right edge must lie from 861 to 899, which leaves a small
        // margin inside the window.
        QVERIFY(area.right() > m_window->width() - 40 && area.right() < m_window->width());
        QVERIFY(area.top() > 0 && area.top() < 40);

        // Stacked: the newest covers the older ones where they overlap.
        Toast *front = m_toaster->visibleToasts().first();
        QCOMPARE(toastAt(*m_toaster, front->geometry().center()), front);
        // Without a real overlap between the first two toasts the covering check would prove
        // nothing.
        QVERIFY(front->geometry().intersects(m_toaster->visibleToasts()[1]->geometry()));
        m_toaster->showToast(ToastKind::Success, QStringLiteral("T6"));
        QCOMPARE(
            toastAt(*m_toaster, m_toaster->visibleToasts().first()->geometry().center())->title(),
            QStringLiteral("T6"));
        // The list now runs T6, T5, T4, T3, so index 3 is T3, which the new toast has just pushed
        // out of view.
        QVERIFY(!m_toaster->toasts().at(3)->isVisible());
    }

    void kindsTextsAndDisplayTime() {
        Toast *toast = m_toaster->showToast(ToastKind::Error, QStringLiteral("Failed"),
                                            QStringLiteral("The provider did not answer"));
        QCOMPARE(toast->kind(), ToastKind::Error);
        QCOMPARE(toast->accessibleName(), QStringLiteral("Failed"));
        QCOMPARE(toast->accessibleDescription(), QStringLiteral("The provider did not answer"));
        QCOMPARE(Toaster::kDefaultDuration, 4000ms);
        // The clock is already running, so up to a second of delay is allowed for.
        QVERIFY(toast->remaining() <= 4000ms && toast->remaining() > 3000ms);
        QVERIFY(toast->isRunning());
        QCOMPARE(Toaster::of(m_window.get()), m_toaster);

        // Without a description only the title shows.
        Toast *bare = m_toaster->showToast(ToastKind::Success, QStringLiteral("Saved"));
        QVERIFY(!bare->findChild<QLabel *>(QStringLiteral("toastDescription"))->isVisibleTo(bare));

        // Toasts go when their time is up, and the area with the last one.
        m_toaster->showToast(ToastKind::Warning, QStringLiteral("Short"), {}, 150ms);
        // The other two have 4000 ms, so they are still there when the 150 ms toast goes.
        QTRY_COMPARE(titles(m_toaster->toasts()), (QStringList{"Saved", "Failed"}));
    }

    void olderToastsKeepTheirTimeWhileWaitingBehind() {
        // Three later toasts push this one to fourth place, where it is hidden. Its 200 ms must
        // run on there, while the 10 s toasts stay.
        m_toaster->showToast(ToastKind::Info, QStringLiteral("old"), {}, 200ms);
        for (int i = 0; i < 3; ++i)
            m_toaster->showToast(ToastKind::Info, QStringLiteral("new%1").arg(i), {}, 10s);
        QVERIFY(!m_toaster->toasts().last()->isVisible());
        QTRY_COMPARE(m_toaster->toasts().size(), 3);
        QVERIFY(!titles(m_toaster->toasts()).contains(QStringLiteral("old")));
    }

    void hoveringPausesAndSpreads() {
        for (int i = 0; i < 3; ++i)
            m_toaster->showToast(ToastKind::Info, QStringLiteral("T%1").arg(i), {}, 400ms);
        Toast *front = m_toaster->visibleToasts().first();
        // Toast geometry is relative to the toaster, but the pointer is moved in window
        // coordinates, hence mapToParent().
        QTest::mouseMove(m_window.get(), m_toaster->mapToParent(front->geometry().center()));
        QTRY_VERIFY(m_toaster->isPaused());
        QVERIFY(m_toaster->isExpanded());

        // Spread apart: no two toasts overlap.
        const auto shown = m_toaster->visibleToasts();
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i - 1]->geometry().bottom() < shown[i]->geometry().top());

        const auto before = front->remaining();
        // 700 ms is longer than the 400 ms each toast was given, so all three would be gone if
        // hovering did not stop their clocks.
        QTest::qWait(700);
        QCOMPARE(m_toaster->toasts().size(), 3);
        QCOMPARE(front->remaining(), before);

        // Leaving lets the time run on.
        QTest::mouseMove(m_window.get(), QPoint(50, 650));
        QTRY_VERIFY(!m_toaster->isPaused());
        QVERIFY(!m_toaster->isExpanded());
        QTRY_VERIFY_WITH_TIMEOUT(m_toaster->toasts().isEmpty(), 3000);
        QVERIFY(!m_toaster->isVisible());
    }

    void hiddenWindowStopsTheClock() {
        Toast *toast = m_toaster->showToast(ToastKind::Success, QStringLiteral("Sent"), {}, 300ms);
        m_window->hide();
        // Checked with no event loop in between: hiding the window has to pause the toaster at
        // once.
        QVERIFY(m_toaster->isPaused());
        const auto before = toast->remaining();
        QTest::qWait(600);
        QCOMPARE(m_toaster->toasts().size(), 1);
        QCOMPARE(toast->remaining(), before);

        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(!m_toaster->isPaused());
        QTRY_VERIFY_WITH_TIMEOUT(m_toaster->toasts().isEmpty(), 3000);
    }

    void toastsFollowTheTheme() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        // No connection of this name is opened here, so the object stays disconnected and the
        // desktop's own appearance cannot sway the colours.
        SystemAppearance system(QDBusConnection(QStringLiteral("quilltide-test-no-bus")));
        ThemeManager themes(storage, system);

        Toast *toast = m_toaster->showToast(ToastKind::Info, QStringLiteral("Theme"));
        const auto background = [toast] {
            return toast->grab().toImage().pixelColor(toast->width() / 2, 4);
        };
        // The icon is drawn in the toast's text colour, and redrawn when the theme changes.
        const auto iconInk = [toast] {
            const QImage icon =
                toast->findChild<QLabel *>(QStringLiteral("toastIcon"))->pixmap().toImage();
            // Takes the first fully opaque pixel, since smoothed edges are partly transparent. An
            // icon without one gives an invalid colour, which fails the comparison.
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor pixel = icon.pixelColor(x, y);
                    if (pixel.alpha() == 255)
                        return pixel;
                }
            }
            return QColor();
        };
        QCOMPARE(background(), QColor("#171717"));
        QCOMPARE(iconInk(), QColor("#fafafa"));
        themes.setPreference(ThemePreference::Light);
        // The same toast is grabbed again, so this covers restyling one already on show.
        QCOMPARE(background(), QColor("#ffffff"));
        QCOMPARE(iconInk(), QColor("#0a0a0a"));
    }

private:
    std::unique_ptr<QWidget> m_window;
    Toaster *m_toaster = nullptr;
};

QTEST_MAIN(TestToasts)
#include "tst_toasts.moc"
