/*
 * Cuts the bytes of a descriptor into lines and hands them out as signals. A notification leads to
 * a read that fills m_buffer; takeLines emits the complete lines and leaves the unfinished tail
 * for the next read. End of input or a read error leads to finish, which hands over a last
 * unterminated line before it emits finished.
 */
#include "cli/mcp/stdinlinereader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace quilltide {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

} // namespace

StdinLineReader::StdinLineReader(int fd, qsizetype maxLineBytes, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_maxLineBytes(maxLineBytes)
    , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinLineReader::readAvailable);
}

StdinLineReader::~StdinLineReader() = default;

void StdinLineReader::readAvailable() {
    // One read per notification: the descriptor is readable, so it does not block, and the
    // event loop gets its turn between chunks of a long message.
    char chunk[kReadChunk];
    ssize_t got = 0;
    do {
        got = ::read(m_fd, chunk, sizeof(chunk));
    } while (got < 0 && errno == EINTR);
    // A wake-up with nothing to read is not the end of input, so the notifier stays on.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (got <= 0) {
        finish();
        return;
    }
    m_buffer.append(chunk, got);
    takeLines();
}

void StdinLineReader::takeLines() {
    qsizetype start = 0;
    while (!m_finished) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        // This line feed ends a line already reported: its tail is dropped without a signal, and
        // the next line is read normally.
        if (m_skippingLongLine) {
            m_skippingLongLine = false;
        } else if (end - start > m_maxLineBytes) {
            Q_EMIT lineTooLong();
        } else {
            QByteArray line = m_buffer.mid(start, end - start);
            if (line.endsWith('\r'))
                line.chop(1);
            Q_EMIT lineRead(line);
        }
        start = end + 1;
    }
    m_buffer.remove(0, start);
    // The tail has no line feed yet. With a limit of 10, ten waiting bytes are kept; an eleventh
    // reports the line, and later chunks of it are cleared without a second report.
    if (m_buffer.size() > m_maxLineBytes) {
        if (!m_skippingLongLine)
            Q_EMIT lineTooLong();
        m_skippingLongLine = true;
        m_buffer.clear();
    }
}

void StdinLineReader::finish() {
    if (m_finished)
        return;
    // A descriptor at its end stays readable, so an enabled notifier would keep firing.
    m_notifier->setEnabled(false);
    // A last message without its line feed still counts.
    if (!m_skippingLongLine && !m_buffer.trimmed().isEmpty()) {
        const QByteArray line = m_buffer;
        m_buffer.clear();
        Q_EMIT lineRead(line);
    }
    m_buffer.clear();
    // Set after the last lineRead and before finished, so a listener that asks isFinished sees
    // true only once that line has been handed over.
    m_finished = true;
    Q_EMIT finished();
}

} // namespace quilltide
