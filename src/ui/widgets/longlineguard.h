#pragma once

#include <QObject>
#include <QTextOption>

#include <functional>

class QPlainTextEdit;
class QTextDocument;
class QTextEdit;

namespace quilltide {

// Qt's word wrapping looks for a break opportunity over and over in a line that has none, so
// laying out one long line without spaces (a pasted blob, a minified file) takes time that
// grows with the square of its length: seconds at 200,000 characters, minutes at a million.
// While the text holds a line longer than kMaxWordWrappedLine, the guard wraps anywhere
// instead, which costs time in proportion to the text. It watches only what changed, so
// streaming into the editor stays cheap.
class LongLineGuard final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWordWrappedLine = 10000;

    // The guard lives as long as `edit`.
    static void watch(QPlainTextEdit *edit);
    static void watch(QTextEdit *edit);

    // Whether the watched editor wraps anywhere now.
    static bool wrapsAnywhere(const QPlainTextEdit *edit);

private:
    LongLineGuard(QObject *owner, QTextDocument *document,
                  std::function<void(QTextOption::WrapMode)> apply);
    void check(int position, int added);

    QTextDocument *m_document;
    std::function<void(QTextOption::WrapMode)> m_apply;
    bool m_anywhere = false;
};

} // namespace quilltide
