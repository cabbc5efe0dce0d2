#include "host/instance/singleinstance.h"

#include "tempdatadir.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quilltide;

Q_DECLARE_METATYPE(quilltide::SingleInstance::Request)

namespace {

// A later start runs in its own thread, since it blocks until the first one answers.
template <typename Result> Result inThread(std::function<Result()> work) {
    Result result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return result;
}

QByteArray sendRaw(const QString &path, const QByteArray &line) {
    return inThread<QByteArray>([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            return QByteArray("not connected");
        socket.write(line);
        socket.waitForBytesWritten(2000);
        while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
        }
        return socket.readLine();
    });
}

} // namespace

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
            const auto claim = inThread<SingleInstance::Claim>(
                [&] { return SingleInstance(data.path()).claim(request); });
            QCOMPARE(claim, SingleInstance::Claim::Delivered);
            QTRY_COMPARE(requests.last().at(0).value<SingleInstance::Request>(), request);
        }
        QCOMPARE(requests.size(), 2);

        // Only the owner may connect.
        const QFile::Permissions permissions = QFileInfo(first.socketPath()).permissions();
        QVERIFY(!(permissions &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    void otherDataFoldersRunTheirOwnInstance() {
        test::TempDataDir one;
        test::TempDataDir two;
        SingleInstance first(one.path());
        SingleInstance second(two.path());
        QVERIFY(first.socketPath() != second.socketPath());
        QCOMPARE(first.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QCOMPARE(second.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
    }

    void strayLinesGetNoRequest() {
        test::TempDataDir data;
        SingleInstance first(data.path());
        QSignalSpy requests(&first, &SingleInstance::requested);
        first.claim(SingleInstance::Request::Activate);
        QCOMPARE(sendRaw(first.socketPath(), "quit\n"), QByteArray("unknown\n"));
        QCOMPARE(sendRaw(first.socketPath(), "capture now\n"), QByteArray("unknown\n"));
        QCOMPARE(sendRaw(first.socketPath(), "activate\n"), QByteArray("ok\n"));
        QTRY_COMPARE(requests.size(), 1);
    }

    void socketLeftByACrashedRunIsTakenOver() {
        test::TempDataDir data;
        const QString path = SingleInstance(data.path()).socketPath();
        // A bound socket whose owner is gone: connecting to it is refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));

        SingleInstance next(data.path());
        QCOMPARE(next.claim(SingleInstance::Request::Activate), SingleInstance::Claim::Primary);
        QCOMPARE(sendRaw(path, "activate\n"), QByteArray("ok\n"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
