#include "ui/widgets/longlineguard.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace quilltide {

LongLineGuard::LongLineGuard(QObject *owner, QTextDocument *document,
                             std::function<void(QTextOption::WrapMode)> apply)
    : QObject(owner)
    , m_document(document)
    , m_apply(std::move(apply)) {
    // Emitted before the document's layout runs, so the mode is right for that layout.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { check(position, added); });
    check(0, document->characterCount());
}

void LongLineGuard::watch(QPlainTextEdit *edit) {
    auto *guard = new LongLineGuard(edit, edit->document(), [edit](QTextOption::WrapMode mode) {
        edit->setWordWrapMode(mode);
    });
    guard->setObjectName(QStringLiteral("longLineGuard"));
}

void LongLineGuard::watch(QTextEdit *edit) {
    auto *guard = new LongLineGuard(edit, edit->document(), [edit](QTextOption::WrapMode mode) {
        edit->setWordWrapMode(mode);
    });
    guard->setObjectName(QStringLiteral("longLineGuard"));
}

bool LongLineGuard::wrapsAnywhere(const QPlainTextEdit *edit) {
    return edit->wordWrapMode() == QTextOption::WrapAnywhere;
}

void LongLineGuard::check(int position, int added) {
    // Without a long line anywhere (the text is shorter than one), words wrap again.
    if (m_document->characterCount() <= kMaxWordWrappedLine) {
        if (m_anywhere) {
            m_anywhere = false;
            m_apply(QTextOption::WrapAtWordBoundaryOrAnywhere);
        }
        return;
    }
    if (m_anywhere)
        return;
    // Only the lines the change touched can have become long.
    const int end = position + added;
    for (QTextBlock block = m_document->findBlock(position);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (block.length() > kMaxWordWrappedLine) {
            m_anywhere = true;
            m_apply(QTextOption::WrapAnywhere);
            return;
        }
    }
}

} // namespace quilltide
