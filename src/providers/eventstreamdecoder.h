#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <utility>

namespace quilltide {

// Splits a server-sent event stream into the payloads of its "data: " lines, however the
// bytes are cut into chunks. Lines end at a line feed (a carriage return before it is
// dropped); blank lines, comments (": ...") and other fields are skipped. Splitting bytes at
// line feeds is safe for UTF-8: a line feed never occurs inside a multi-byte sequence, so a
// sequence cut by a chunk boundary is simply completed with its line.
class EventStreamDecoder final {
public:
    // Calls onPayload(QByteArrayView) for each complete data line in order. A line still
    // open at the end of the chunk waits for the next one; a line never completed by the end
    // of the stream is not an event.
    template <typename OnPayload> void feed(QByteArrayView chunk, OnPayload &&onPayload) {
        const char *data = chunk.data();
        const qsizetype size = chunk.size();
        qsizetype start = 0;
        while (start < size) {
            const void *found = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
            if (!found)
                break;
            const qsizetype end = static_cast<const char *>(found) - data;
            if (m_pending.isEmpty()) {
                handleLine(QByteArrayView(data + start, end - start), onPayload);
            } else {
                m_pending.append(data + start, end - start);
                const QByteArray line = std::exchange(m_pending, QByteArray());
                handleLine(line, onPayload);
            }
            start = end + 1;
        }
        if (start < size)
            m_pending.append(data + start, size - start);
    }

    // Bytes of the line still waiting for its line feed.
    qsizetype pendingSize() const { return m_pending.size(); }

private:
    template <typename OnPayload> void handleLine(QByteArrayView line, OnPayload &onPayload) {
        if (m_atStart) {
            m_atStart = false;
            // A byte-order mark is not part of the first line.
            if (line.startsWith("\xEF\xBB\xBF"))
                line = line.sliced(3);
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("data: "))
            onPayload(line.sliced(6));
    }

    QByteArray m_pending;
    bool m_atStart = true;
};

} // namespace quilltide
