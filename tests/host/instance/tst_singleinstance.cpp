/*
 * Drives SingleInstance over a real Unix socket: one object claims a data folder, and later claims
 * or raw lines sent to its socket must come out as its requested signal. Server and clients share
 * this process, so a blocking client runs in a worker thread while the main thread keeps the
 * server's event loop turning. Other helpers set the scene on disk and on the wire: sockets nobody
 * listens on, connections that stay silent, files owned by another user. A client that expects an
 * answer connects only after the first instance has claimed the folder.
 */
#include "host/instance/singleinstance.h"

#include "tempdatadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quilltide;

// Lets the signal spy keep the enum in a QVariant and the tests read it back with value().
Q_DECLARE_METATYPE(quilltide::SingleInstance::Request)

namespace {

// A later start runs in its own thread, since it blocks until the first one answers.
template <typename Result> Result inThread(std::function<Result()> work) {
    // Written by the worker and read only after wait() has reported its end, so it needs no lock.
    Result result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    // wait() gives false after 10 ms while the thread still runs, and the events handled in
    // between let the server in this thread accept and answer. A plain wait() would stall the
    // server and leave the client to its timeout.
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return result;
}

// A socket file bound at path, its owner gone.
void bindSocket(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // qstrncpy ends the copy with a null byte even when it has to cut it, so a path longer than
    // sun_path cannot run past the array.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    // bind() creates the file, and closing the descriptor does not remove it. As listen() is not
    // called, the path exists but refuses connections.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
}

// A connection that says nothing, left open.
int idleConnection(const QString &path) {
    // Non-blocking, so connect() returns at once even with a full backlog. The caller owns the
    // descriptor and has to close it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    return fd;
}

// Whether the server has closed a connection (EOF or reset).
bool closedByServer(int fd) {
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    // 0 is an orderly close, and -1 with EAGAIN a connection that is open but silent. Another
    // error, such as a reset or a connection never made, counts as closed. A byte that does arrive
    // is consumed and counts as open.
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

constexpr uid_t kOtherUser = 65534; // nobody

// Changes the owner of a link itself rather than of its target, and needs root. A failed
// comparison returns from this helper only: the test is marked as failed but goes on.
void giveAway(const QString &path) {
    QCOMPARE(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
}

// Relies on the lock standing beside the socket under the same base name: "a.sock" gives "a.lock".
QString lockPathOf(const QString &socketPath) {
    QString lock = socketPath;
    lock.replace(QStringLiteral(".sock"), QStringLiteral(".lock"));
    return lock;
}

// Gives the server's reply line, "not connected" when no connection comes about, or an empty array
// when the server hangs up without answering.
QByteArray sendRaw(const QString &path, const QByteArray &line) {
    return inThread<QByteArray>([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            return QByteArray("not connected");
        socket.write(line);
        socket.waitForBytesWritten(2000);
        // The wait fails on a disconnect or after 2 s of silence, which ends the loop without a
        // full line.
        while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
        }
        return socket.readLine();
    });
}

} // namespace

// Nothing is kept in members: a test makes its own data folder and its own instances.
class TestSingleInstance final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SingleInstance::Request>(); }

    void laterStartHandsItsRequestToTheFirst() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        QSignalSpy requests(&first, &SingleInstance::requested);
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        for (const auto request :
             {SingleInstance::Request::Activate, SingleInstance::Request::Capture}) {
            // The second instance is created, used and destroyed inside the worker thread, as a
            // QObject belongs to the thread that makes it.
            const auto claim = inThread<SingleInstance::Claim>(
                [&] { return SingleInstance(data.path()).claim(request); });
            QCOMPARE(claim, SingleInstance::Claim::Delivered);
            // In the second round last() may still be the earlier Activate, so the comparison is
            // repeated until Capture arrives.
            QTRY_COMPARE(requests.last().at(0).value<SingleInstance::Request>(), request);
        }
        // One signal for each delivered request; the claim of the first instance itself raises
        // none.
        QCOMPARE(requests.size(), 2);

        // Only the owner may connect.
        const QFile::Permissions permissions = QFileInfo(first.socketPath()).permissions();
        // Connecting to a Unix socket on Linux takes write permission on its file, so these bits
        // keep other accounts out.
        QVERIFY(!(permissions &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    void launcherTokenTravelsWithTheRequest() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        QSignalSpy requests(&first, &SingleInstance::requested);
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        const auto deliver = [&](SingleInstance::Request request, const QString &token) {
            return inThread<SingleInstance::Claim>(
                [&] { return SingleInstance(data.path()).claim(request, token); });
        };
        // An xdg-activation token and an X startup id pass as they are.
        QCOMPARE(deliver(SingleInstance::Request::Capture,
                         QStringLiteral("sway-5c1f1e2a-0b7d-4c61-9f3e-1a2b3c4d5e6f")),
                 SingleInstance::Claim::Delivered);
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(requests.last().at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::Capture);
        QCOMPARE(requests.last().at(1).toString(),
                 QStringLiteral("sway-5c1f1e2a-0b7d-4c61-9f3e-1a2b3c4d5e6f"));
        QCOMPARE(
            deliver(SingleInstance::Request::Activate, QStringLiteral("kwin-1234-5678_TIME90123")),
            SingleInstance::Claim::Delivered);
        QTRY_COMPARE(requests.size(), 2);
        QCOMPARE(requests.last().at(1).toString(), QStringLiteral("kwin-1234-5678_TIME90123"));
        // None, or one that cannot travel on the line: the request still arrives, tokenless.
        for (const QString &token :
             {QString(), QStringLiteral("two words"), QStringLiteral("l\u00e4nger"),
              QString(600, QLatin1Char('x'))}) {
            // The list holds two entries before each round. The new one makes it 3 and takeLast()
            // brings it back to 2, so the same count fits all four tokens.
            QCOMPARE(deliver(SingleInstance::Request::Activate, token),
                     SingleInstance::Claim::Delivered);
            QTRY_COMPARE(requests.size(), 3);
            QCOMPARE(requests.takeLast().at(1).toString(), QString());
        }

        // The launcher's own: XDG_ACTIVATION_TOKEN first, DESKTOP_STARTUP_ID otherwise.
        qputenv("DESKTOP_STARTUP_ID", "x11-startup");
        QCOMPARE(SingleInstance::launcherToken(), QStringLiteral("x11-startup"));
        qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
        // Both variables are set at this point, so this checks which of them wins.
        QCOMPARE(SingleInstance::launcherToken(), QStringLiteral("wayland-token"));
        // The environment belongs to the whole process and would otherwise carry over into later
        // tests.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }

    void otherDataFoldersRunTheirOwnInstance() {
        test::TempDataDir one;
        test::TempDataDir two;
        SingleInstance first(one.path());
        SingleInstance second(two.path());
        QVERIFY(first.socketPath() != second.socketPath());
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        // Both objects are alive here, so a lock or socket in common would keep the second claim
        // from being Primary.
        QCOMPARE(second.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
    }

    void strayLinesGetNoRequest() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        QSignalSpy requests(&first, &SingleInstance::requested);
        first.claim(SingleInstance::Request::Activate);
        QCOMPARE(sendRaw(first.socketPath(), "quit\n"), QByteArray("unknown\n"));
        QCOMPARE(sendRaw(first.socketPath(), "capture now\n"), QByteArray("unknown\n"));
        // An empty token is refused like an unknown word, and so is one with a space in it on the
        // next line.
        QCOMPARE(sendRaw(first.socketPath(), "capture token=\n"), QByteArray("unknown\n"));
        QCOMPARE(sendRaw(first.socketPath(), "capture token=a b\n"), QByteArray("unknown\n"));
        // An overlong line gets no reply at all, not even "unknown", so the read comes back empty.
        QCOMPARE(sendRaw(first.socketPath(), "capture token=" + QByteArray(600, 'x') + "\n"),
                 QByteArray());
        QCOMPARE(sendRaw(first.socketPath(), "activate\n"), QByteArray("ok\n"));
        // The five lines before raise no signal; only the last one counts, hence 1.
        QTRY_COMPARE(requests.size(), 1);
    }

    void socketLeftByACrashedRunIsTakenOver() {
        test::TempDataDir data;
        const QString path = SingleInstance(data.path()).socketPath();
        // A bound socket whose owner is gone: connecting to it is refused.
        bindSocket(path);
        QVERIFY(QFileInfo::exists(path));

        SingleInstance next(data.path());
        // bind() fails on a path that exists, so Primary means the leftover file was replaced.
        QCOMPARE(next.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QCOMPARE(sendRaw(path, "activate\n"), QByteArray("ok\n"));
    }
    // Where the link may live, and who may hold its names.
    void linkLivesOnlyInAPrivateFolder_data() {
        QTest::addColumn<QString>("runtime"); // unset, foreign, open, private
        QTest::addColumn<QString>("squat");   // none, lock, socket, tmp, folder, folder link
        QTest::addColumn<bool>("claimed");
        QTest::addColumn<bool>("inRuntime"); // the socket in the runtime folder, else data/run
        QTest::newRow("runtime folder missing") << "unset"
                                                << "none" << true << false;
        QTest::newRow("runtime folder another user's") << "foreign"
                                                       << "none" << true << false;
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "none" << true << false;
        QTest::newRow("runtime folder private") << "private"
                                                << "none" << true << true;
        QTest::newRow("missing, squatter in the temporary folder") << "unset"
                                                                   << "tmp" << true << false;
        // From this row on the claim must be refused: a name held by another user does not send
        // the instance to a different folder. The last column matters only for claimed rows, as a
        // refused one returns before the folder is checked.
        QTest::newRow("private, foreign lock") << "private"
                                               << "lock" << false << true;
        QTest::newRow("private, foreign socket") << "private"
                                                 << "socket" << false << true;
        QTest::newRow("missing, foreign lock") << "unset"
                                               << "lock" << false << false;
        QTest::newRow("missing, foreign socket") << "unset"
                                                 << "socket" << false << false;
        QTest::newRow("missing, fallback folder another user's") << "unset"
                                                                 << "folder" << false << false;
        QTest::newRow("missing, fallback folder a link") << "unset"
                                                         << "folder link" << false << false;
    }

    void linkLivesOnlyInAPrivateFolder() {
        QFETCH(QString, runtime);
        QFETCH(QString, squat);
        QFETCH(bool, claimed);
        QFETCH(bool, inRuntime);
        // Handing a file to another user takes root, while making a symbolic link does not, so
        // that row runs for everyone.
        if (::geteuid() != 0 && squat != QLatin1String("none") &&
            squat != QLatin1String("folder link"))
            QSKIP("Needs root to make files of another user");
        test::TempDataDir data;
        // Read before the variable may be unset below, as the folder's path is still needed.
        const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString fallback = data.path() + QStringLiteral("/run");
        if (runtime == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("Needs root to make a folder of another user");
            giveAway(runtimeDir);
        } else if (runtime == QLatin1String("open")) {
            // This is mode 0705: others may list and enter the folder, which is enough to rule it
            // out.
            QVERIFY(QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther));
        }
        const QString folder = inRuntime ? runtimeDir : fallback;
        if (squat == QLatin1String("folder")) {
            QDir().mkpath(fallback);
            giveAway(fallback);
        } else if (squat == QLatin1String("folder link")) {
            // The target comes first and the link second, so the fallback path becomes a link that
            // leads elsewhere.
            QVERIFY(QFile::link(data.outsidePath(), fallback));
        }

        // The socket's path depends on the folders arranged above, so it is asked for only now.
        // The probe makes no claim and is gone before the squatter's files appear.
        std::optional<SingleInstance> probe;
        probe.emplace(data.path());
        const QString socket = probe->socketPath();
        probe.reset();
        if (squat == QLatin1String("lock")) {
            QFile lock(lockPathOf(socket));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("1\nquilltide\nhost\n");
            lock.close();
            giveAway(lock.fileName());
        } else if (squat == QLatin1String("socket")) {
            bindSocket(socket);
            giveAway(socket);
        }
        // What another account could have made in the shared temporary folder.
        const QString shared = QDir::tempPath() + QLatin1Char('/') + QFileInfo(socket).fileName();
        if (squat == QLatin1String("tmp")) {
            // A file left there by an earlier run would make bind() fail.
            QFile::remove(shared);
            bindSocket(shared);
            giveAway(shared);
        }

        SingleInstance instance(data.path());
        QSignalSpy requests(&instance, &SingleInstance::requested);
        const SingleInstance::Claim claim = instance.claim(SingleInstance::Request::Activate);
        // Removed before the first check that can return, so nothing stays behind in the shared
        // folder. In rows that made no such file this does nothing.
        QFile::remove(shared);
        if (!claimed) {
            QCOMPARE(claim, SingleInstance::Claim::Refused);
            QVERIFY2(!instance.problem().isEmpty(), "no reason given");
            return;
        }
        QCOMPARE(claim, SingleInstance::Claim::Primary);
        QCOMPARE(QFileInfo(instance.socketPath()).absolutePath(), QDir(folder).absolutePath());
        // The folder is this user's alone.
        struct stat status {};
        // lstat() does not follow links, so a link in place of the folder would fail the S_ISDIR
        // check.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        // The mask covers all bits of group and others: 0700 leaves 0, while 0705 would leave 5.
        QCOMPARE(status.st_mode & 077, 0u);
        // A later start reaches it there.
        const auto later = inThread<SingleInstance::Claim>(
            [&] { return SingleInstance(data.path()).claim(SingleInstance::Request::Activate); });
        QCOMPARE(later, SingleInstance::Claim::Delivered);
        QTRY_COMPARE(requests.size(), 1);
    }

    // Idle connections go after their time and only a few are served at once, so a flood of
    // them neither holds the link nor closes it.
    void idleAndExcessConnectionsAreDropped() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        // Four connections at a time, each with 300 ms to say something.
        first.setConnectionLimits({4, std::chrono::milliseconds(300)});
        QSignalSpy requests(&first, &SingleInstance::requested);
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QList<int> clients;
        for (int i = 0; i < 40; ++i) {
            clients << idleConnection(first.socketPath());
            // Lets the server accept as the clients come, instead of leaving them to pile up in
            // the backlog.
            QCoreApplication::processEvents();
        }
        // Well below the 300 ms limit, so what is closed by now was dropped for the number of
        // connections and not for idling.
        QTest::qWait(50);
        int closedAtOnce = 0;
        for (int fd : std::as_const(clients))
            closedAtOnce += closedByServer(fd) ? 1 : 0;
        // With 4 of 40 served, about 36 should be gone; 30 leaves some slack for timing.
        QVERIFY2(closedAtOnce >= 30, qPrintable(QString::number(closedAtOnce)));
        // The few that were served go once their 300 ms are over. Asking repeatedly does no harm,
        // as a closed connection goes on reading as closed.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(), closedByServer), 3000);
        for (int fd : std::as_const(clients))
            ::close(fd);
        QCOMPARE(sendRaw(first.socketPath(), "activate\n"), QByteArray("ok\n"));
        QTRY_COMPARE(requests.size(), 1);
    }

    // Out of file descriptors, the server pauses accepting; it never gives up the socket.
    void runningOutOfDescriptorsDoesNotCloseTheLink() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        // Eight clients stay far below 64, so none is dropped for their number.
        first.setConnectionLimits({64, std::chrono::milliseconds(300)});
        QSignalSpy requests(&first, &SingleInstance::requested);
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QList<int> clients;
        // No events run in this loop, so the eight wait in the backlog and the server first tries
        // to accept them under the lowered limit.
        for (int i = 0; i < 8; ++i)
            clients << idleConnection(first.socketPath());
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit saved = limit;
        // No descriptor left: every accept fails with EMFILE.
        limit.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        // Runs the event loop while accepting fails, for longer than the 300 ms idle time.
        QTest::qWait(400);
        // Restored before the checks, which need descriptors of their own. Only the soft limit was
        // lowered, so raising it again takes no privilege.
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(QFileInfo::exists(first.socketPath()));
        for (int fd : std::as_const(clients))
            ::close(fd);
        // The answer shows that the server has taken up accepting again on the same socket.
        QCOMPARE(sendRaw(first.socketPath(), "activate\n"), QByteArray("ok\n"));
        QTRY_COMPARE(requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
