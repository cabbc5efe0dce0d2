// The compositor's window list through the wlr foreign-toplevel protocol, against a real
// headless sway session with two foot windows: titles, app ids and the activated one as sway
// itself reports them, activation proven by sway's own focus, and a closed window told apart
// from one that did not come forward.
#include "host/wayland/waylandtoplevelservice.h"

#include "awaittask.h"
#include "swaysession.h"
#include "swaytestmain.h"
#include "tempdatadir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace quilltide;

namespace {

test::SwaySession *session = nullptr;
test::TempDataDir *dataDir = nullptr;

// A foot window with a fixed title and app id, running nothing that would retitle it.
pid_t startFoot(const QString &appId, const QString &title) {
    return session->startClient({QStringLiteral("foot"), QStringLiteral("--app-id"), appId,
                                 QStringLiteral("--title"), title, QStringLiteral("sleep"),
                                 QStringLiteral("600")});
}

const Toplevel *byAppId(const QList<Toplevel> &list, const QString &appId) {
    for (const Toplevel &toplevel : list) {
        if (toplevel.appId == appId)
            return &toplevel;
    }
    return nullptr;
}

QString describe(const QList<Toplevel> &list) {
    QStringList parts;
    for (const Toplevel &toplevel : list)
        parts << QStringLiteral("%1:%2:%3%4")
                     .arg(toplevel.id, toplevel.appId, toplevel.title,
                          toplevel.activated ? QStringLiteral(" (activated)") : QString());
    return parts.join(QStringLiteral(", "));
}

QList<Toplevel> listing(WaylandToplevelService &service) {
    const std::optional<QList<Toplevel>> list = test::await(service.toplevels());
    return list.value_or(QList<Toplevel>());
}

} // namespace

class TestToplevelSway final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsActivatesAndNoticesClosedWindows() {
        const pid_t first = startFoot(QStringLiteral("first.editor"), QStringLiteral("Notes one"));
        QVERIFY(session->waitForWindow(QStringLiteral("first.editor")));
        const pid_t second =
            startFoot(QStringLiteral("second.editor"), QStringLiteral("Draft \u00e9 two"));
        QVERIFY(session->waitForWindow(QStringLiteral("second.editor")));
        QTRY_COMPARE(session->focusedAppId(), QStringLiteral("second.editor"));

        WaylandToplevelService service;
        QList<Toplevel> list = listing(service);
        QCOMPARE(list.size(), 2);
        const Toplevel *one = byAppId(list, QStringLiteral("first.editor"));
        const Toplevel *two = byAppId(list, QStringLiteral("second.editor"));
        QVERIFY2(one && two, qPrintable(describe(list)));
        QCOMPARE(one->title, QStringLiteral("Notes one"));
        QCOMPARE(two->title, QStringLiteral("Draft \u00e9 two"));
        QVERIFY2(!one->activated && two->activated, qPrintable(describe(list)));
        QVERIFY(one->id != two->id);
        const QString firstId = one->id;
        const QString secondId = two->id;

        // A focus change made elsewhere shows in the next listing; ids stay.
        session->swaymsg({QStringLiteral("[app_id=\"first.editor\"] focus")});
        QTRY_VERIFY_WITH_TIMEOUT(
            byAppId(listing(service), QStringLiteral("first.editor"))->activated, 5000);
        list = listing(service);
        QCOMPARE(byAppId(list, QStringLiteral("first.editor"))->id, firstId);
        QVERIFY(!byAppId(list, QStringLiteral("second.editor"))->activated);

        // Activation is reported only once the compositor has moved the focus.
        QCOMPARE(test::await(service.activate(secondId)), ToplevelActivation::Activated);
        QCOMPARE(session->focusedAppId(), QStringLiteral("second.editor"));
        QCOMPARE(test::await(service.activate(firstId)), ToplevelActivation::Activated);
        QCOMPARE(session->focusedAppId(), QStringLiteral("first.editor"));

        // A window that went away, and ids that never were, are closed; the other stays.
        session->stopClient(first);
        QTRY_VERIFY_WITH_TIMEOUT(!session->appIds().contains(QStringLiteral("first.editor")),
                                 10000);
        QCOMPARE(test::await(service.activate(firstId)), ToplevelActivation::Closed);
        QCOMPARE(test::await(service.activate(QStringLiteral("999"))), ToplevelActivation::Closed);
        // The same window number from another connection of the run names nothing here.
        QVERIFY(secondId.startsWith(QStringLiteral("1.")));
        QCOMPARE(test::await(service.activate(QStringLiteral("2.") + secondId.mid(2))),
                 ToplevelActivation::Closed);
        QCOMPARE(test::await(service.activate(QStringLiteral("--help"))),
                 ToplevelActivation::Closed);
        list = listing(service);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().id, secondId);
        session->stopClient(second);
    }

    void noDisplayMeansNoList() {
        // Answers at once rather than after the time limit.
        WaylandToplevelService service(QByteArrayLiteral("wayland-no-such-display"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::await(service.toplevels()), std::nullopt);
        QCOMPARE(test::await(service.activate(QStringLiteral("1"))), ToplevelActivation::NotShown);
        QVERIFY(clock.elapsed() < 900);
    }
};

int main(int argc, char **argv) {
    return test::runInSway<TestToplevelSway, QCoreApplication>(argc, argv, session, dataDir);
}

#include "tst_toplevelsway.moc"
