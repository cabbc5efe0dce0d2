#pragma once

#include <QByteArray>
#include <QString>

namespace quilltide {

// A provider's error text made fit for a message, a terminal and a log line: bounded in
// length, and without the control characters (terminal escapes among them) it may carry.
class ErrorBody final {
public:
    static constexpr qsizetype kMaxCharacters = 2000;
    // What the caller must keep of a body to show it: enough bytes for kMaxCharacters.
    static constexpr qsizetype kKeptBytes = 4 * kMaxCharacters;

    // The first kMaxCharacters of a body whose first bytes are `start` and whose length is
    // `totalBytes`, followed by "… (N more bytes)" when there is more.
    static QString shown(const QByteArray &start, qint64 totalBytes);
    // The same for a text already decoded (an error message inside a stream).
    static QString shown(const QString &text);
    // Removes control characters except line breaks and tabs.
    static QString withoutControls(const QString &text);
};

} // namespace quilltide
