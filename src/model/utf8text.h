#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quilltide {

// Text held as UTF-8 instead of UTF-16. A large history keeps every chat's first input and
// answer in memory for the sidebar and its search, and prompts are mostly ASCII, so this
// halves what they take; the text reads as a QString wherever it is shown or edited.
class Utf8Text final {
public:
    Utf8Text() = default;
    // Implicit, like the QString fields it replaces.
    Utf8Text(const QString &text)
        : m_utf8(text.toUtf8()) {
        // The conversion reserves three bytes per character; the history keeps every text.
        m_utf8.squeeze();
    }
    Utf8Text(const char *utf8)
        : m_utf8(utf8) {}

    static Utf8Text fromUtf8(QByteArrayView utf8) {
        Utf8Text text;
        text.m_utf8 = utf8.toByteArray();
        return text;
    }

    QString toString() const { return QString::fromUtf8(m_utf8); }
    operator QString() const { return toString(); }
    const QByteArray &utf8() const { return m_utf8; }
    bool isEmpty() const { return m_utf8.isEmpty(); }

    bool operator==(const Utf8Text &) const = default;
    friend bool operator==(const Utf8Text &text, const QString &other) {
        return text.toString() == other;
    }

private:
    QByteArray m_utf8;
};

} // namespace quilltide
