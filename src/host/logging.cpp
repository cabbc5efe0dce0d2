/*
 * Formats Qt's log messages and writes them to standard error, to a log file, or to both.
 * install() makes handleMessage the process-wide handler, which reads two atomics for each
 * message: the file's descriptor and the echo switch. The other methods just change these atomics,
 * so they can be called before or after install().
 */
#include "host/logging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace quilltide {

// The category name becomes the prefix of a line, as in "quilltide.vault: text".
Q_LOGGING_CATEGORY(lcHost, "quilltide.host")
Q_LOGGING_CATEGORY(lcDatabase, "quilltide.database")
Q_LOGGING_CATEGORY(lcStore, "quilltide.store")
Q_LOGGING_CATEGORY(lcVault, "quilltide.vault")
Q_LOGGING_CATEGORY(lcProviders, "quilltide.providers")
Q_LOGGING_CATEGORY(lcAnalytics, "quilltide.analytics")
Q_LOGGING_CATEGORY(lcRefine, "quilltide.refine")
Q_LOGGING_CATEGORY(lcDesktop, "quilltide.desktop")
Q_LOGGING_CATEGORY(lcUi, "quilltide.ui")
Q_LOGGING_CATEGORY(lcUpdater, "quilltide.updater")

namespace {

constexpr qint64 kRotateAtBytes = 4 * 1024 * 1024;

// Lines come from the GUI thread and the worker threads; each is written with one write()
// on an O_APPEND descriptor, which keeps lines whole without a lock.
std::atomic<int> g_logFd{-1};
std::atomic<bool> g_echo{true};

char levelLetter(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'E';
    case QtFatalMsg:
        return 'F';
    }
    // Reached only by a value outside the enum, as each case above returns.
    return '?';
}

// Goes on after a partial write and gives up at the first error, dropping the rest; logging a
// failure from here would lead back into the handler.
void writeAll(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    QByteArray line;
    line.reserve(message.size() + 64);
    // Messages without a category, or in Qt's "default" one, get the plain program name.
    line += category.isEmpty() || category == "default" ? QByteArray("quilltide") : category;
    line += ": ";
    line += message.toUtf8();
    line += '\n';
    if (g_echo.load(std::memory_order_relaxed))
        writeAll(STDERR_FILENO, line);

    // -1 means that no file is open. File lines put a UTC time and a level letter before the text
    // that standard error gets.
    const int fd = g_logFd.load(std::memory_order_acquire);
    if (fd >= 0) {
        QByteArray stamped = QDateTime::currentDateTimeUtc()
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                 .toLatin1();
        stamped += ' ';
        stamped += levelLetter(type);
        stamped += ' ';
        stamped += line;
        writeAll(fd, stamped);
    }
    // Comes last so that the fatal line is written before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void Logging::install() {
    qInstallMessageHandler(handleMessage);
}

bool Logging::openLogFile(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    QFileInfo info(path);
    // Size is checked only when the file is opened, so a log may grow past 4 MiB during a run. One
    // older log is kept, with ".1" added to its name.
    if (info.exists() && info.size() > kRotateAtBytes) {
        const QString previous = path + QStringLiteral(".1");
        // QFile::rename does not overwrite, so the older log has to go first.
        QFile::remove(previous);
        QFile::rename(path, previous);
    }
    // Opened before the old descriptor is given up, so a failure leaves current logging as it was.
    // Mode 0600 applies only when the file is created.
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The exchange hands the old descriptor to a single caller, so it is closed once.
    const int previous = g_logFd.exchange(fd, std::memory_order_acq_rel);
    if (previous >= 0)
        ::close(previous);
    return true;
}

void Logging::setEchoToStandardError(bool echo) {
    g_echo.store(echo, std::memory_order_relaxed);
}

void Logging::closeLogFile() {
    const int previous = g_logFd.exchange(-1, std::memory_order_acq_rel);
    if (previous >= 0)
        ::close(previous);
}

} // namespace quilltide
