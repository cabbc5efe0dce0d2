// The launcher's way to a running window: the same socket as the single instance, the same
// line protocol, and no try where that socket cannot be trusted.
#include "host/instance/requestforwarder.h"
#include "host/instance/singleinstance.h"

#include "host/datapaths.h"
#include "tempdatadir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quilltide;

Q_DECLARE_METATYPE(quilltide::SingleInstance::Request)

namespace {

// Sets an environment variable for one scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable() {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

bool forwardInThread(const RequestForwarder &forwarder, const std::string &request) {
    bool delivered = false;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { delivered = forwarder.forward(request); }));
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return delivered;
}

} // namespace

class TestRequestForwarder final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<SingleInstance::Request>(); }

    // The launcher finds the socket the window listens on, however the data folder is named.
    void findsTheWindowsSocket_data() {
        QTest::addColumn<QString>("dataDir"); // relative to a scratch folder
        QTest::addColumn<bool>("viaXdgDataHome");
        QTest::addColumn<bool>("runtimeDir"); // a private XDG_RUNTIME_DIR, else the data folder's
        QTest::newRow("plain") << "data" << false << true;
        QTest::newRow("dots and slashes") << "./a/../data//" << false << true;
        QTest::newRow("non-ASCII and spaces") << "dätä földer/ünï" << false << true;
        QTest::newRow("XDG_DATA_HOME") << "share" << true << true;
        QTest::newRow("no runtime folder") << "data" << false << false;
    }
    void findsTheWindowsSocket() {
        QFETCH(QString, dataDir);
        QFETCH(bool, viaXdgDataHome);
        QFETCH(bool, runtimeDir);
        test::TempDataDir fixture;
        const QString given = fixture.outsidePath() + QLatin1Char('/') + dataDir;
        QDir().mkpath(given);
        ScopedVariable data("QUILLTIDE_DATA_DIR",
                            viaXdgDataHome ? QByteArray() : QFile::encodeName(given));
        ScopedVariable home("XDG_DATA_HOME",
                            viaXdgDataHome ? QFile::encodeName(given) : QByteArray());
        ScopedVariable runtime("XDG_RUNTIME_DIR",
                               runtimeDir ? qgetenv("XDG_RUNTIME_DIR") : QByteArray());
        const std::optional<QString> resolved = DataPaths::resolveDataDir();
        QVERIFY(resolved);
        SingleInstance instance(*resolved);
        QCOMPARE(instance.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);

        const RequestForwarder forwarder;
        QVERIFY(forwarder.socketPath());
        QCOMPARE(QString::fromStdString(*forwarder.socketPath()), instance.socketPath());
    }

    void deliversBothRequests() {
        test::TempDataDir fixture;
        SingleInstance instance(fixture.path());
        QCOMPARE(instance.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QSignalSpy requests(&instance, &SingleInstance::requested);
        const RequestForwarder forwarder;
        QVERIFY(forwardInThread(forwarder, "capture"));
        QVERIFY(forwardInThread(forwarder, "activate"));
        QTRY_COMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::Capture);
        QCOMPARE(requests.at(1).at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::Activate);
    }

    // Where no window listens the launcher goes on to start one, without waiting.
    void noWindowMeansNoDelay() {
        test::TempDataDir fixture;
        const QString socket = SingleInstance(fixture.path()).socketPath();
        QVERIFY(!RequestForwarder().socketPath());

        // Left by a window that was killed: bound, nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        const RequestForwarder forwarder;
        QVERIFY(forwarder.socketPath());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!forwarder.forward("activate"));
        QVERIFY(timer.elapsed() < 1000);
    }

    // A file that is not a socket, or a restart that waits for its predecessor: no try.
    void untrustedSocketsAreLeftToTheWindow() {
        test::TempDataDir fixture;
        SingleInstance instance(fixture.path());
        QCOMPARE(instance.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        {
            ScopedVariable restart("QUILLTIDE_RESTART_AFTER_PID", "12345");
            QVERIFY(!RequestForwarder().socketPath());
        }
        instance.release();
        QFile plain(instance.socketPath());
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!RequestForwarder().socketPath());
    }
};

QTEST_GUILESS_MAIN(TestRequestForwarder)
#include "tst_requestforwarder.moc"
