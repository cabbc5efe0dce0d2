/*
 * Puts a static handler in front of the current Qt message handler, keeps the text of matching
 * messages and puts the earlier handler back on destruction. Qt takes a plain function pointer, so
 * category, lines and earlier handler are static and shared: a second capture alive at the same
 * time would overwrite those of the first.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quilltide::test {

// Collects the lines of one logging category (the vault's unless told) while it lives,
// passing every message on as before.
class LogCapture final {
public:
    explicit LogCapture(QByteArray category = QByteArrayLiteral("quilltide.vault")) {
        // Set before the handler is installed, so the first message is already matched against the
        // new category.
        s_category = std::move(category);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        s_previous = m_previous;
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return s_lines; }
    void clear() { s_lines.clear(); }
    QString all() const { return s_lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (context.category && QByteArray(context.category) == s_category)
            s_lines << text;
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QByteArray s_category;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace quilltide::test
