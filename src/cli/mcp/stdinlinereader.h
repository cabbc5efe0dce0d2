#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace quilltide {

// Reads newline-delimited messages from a file descriptor (standard input) on the event loop.
// A line longer than the limit is never held whole: it is reported once and skipped to its end,
// so a client cannot make the process buffer without bound.
class StdinLineReader final : public QObject {
    Q_OBJECT
public:
    StdinLineReader(int fd, qsizetype maxLineBytes, QObject *parent = nullptr);
    ~StdinLineReader() override;

    qsizetype maxLineBytes() const { return m_maxLineBytes; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // One line without its line feed (and without a carriage return before it).
    void lineRead(const QByteArray &line);
    // A line passed the limit; what is left of it is dropped.
    void lineTooLong();
    // End of input, or the descriptor cannot be read any more.
    void finished();

private:
    void readAvailable();
    void takeLines();
    void finish();

    int m_fd;
    qsizetype m_maxLineBytes;
    QSocketNotifier *m_notifier;
    QByteArray m_buffer;
    bool m_skippingLongLine = false;
    bool m_finished = false;
};

} // namespace quilltide
