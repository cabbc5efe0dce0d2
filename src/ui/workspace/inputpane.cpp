/*
 * Builds the input side of the workspace: a title, three header buttons and a plain-text editor.
 * The pane handles no clicks and doesn't watch its own editor; its owner reaches the widgets
 * through the accessors and reports back with setHasText() and setCopied(). Icons are drawn from
 * the stored palette, so setPalette() has to run before they have their theme colour.
 */
#include "ui/workspace/inputpane.h"

#include "ui/widgets/flowlayout.h"
#include "ui/widgets/longlineguard.h"
#include "ui/widgets/paneheaderbutton.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

QString InputPane::placeholder() {
    return QStringLiteral("Enter your prompt here...  Tip: Be specific about what you want to "
                          "achieve for better results.");
}

InputPane::InputPane(QWidget *parent)
    : QFrame(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_paste(new PaneHeaderButton("inputPaste", QStringLiteral("Paste"), this))
    , m_copy(new PaneHeaderButton("inputCopy", QStringLiteral("Copy"), this))
    , m_clear(new PaneHeaderButton("inputClear", QStringLiteral("Clear"), this)) {
    setObjectName(QStringLiteral("inputPane"));
    setProperty("card", true);

    auto *title = new QLabel(QStringLiteral("Input Prompt"), this);
    title->setObjectName(QStringLiteral("paneTitle"));
    title->setWordWrap(true);
    // One widget holds all three buttons, so the flow layout moves them to the next row together.
    auto *buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2);
    buttonRow->addWidget(m_paste);
    buttonRow->addWidget(m_copy);
    buttonRow->addWidget(m_clear);
    // In a narrow pane the buttons go under the title, and the title wraps.
    auto *header = new FlowLayout(nullptr, 6);
    header->addWidget(title);
    header->addWidget(buttons);
    header->setAlignment(buttons, Qt::AlignRight);

    m_editor->setObjectName(QStringLiteral("inputEditor"));
    m_editor->setAccessibleName(QStringLiteral("Input Prompt"));
    LongLineGuard::watch(m_editor);
    m_editor->setPlaceholderText(placeholder());
    // Tab moves on, so the keyboard can leave the box; Return stays a line break.
    m_editor->setTabChangesFocus(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    // The stretch gives spare height to the editor, not to the header.
    layout->addWidget(m_editor, 1);
    // The editor starts empty, so Copy and Clear start disabled.
    setHasText(false);
}

void InputPane::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    updateIcons();
}

void InputPane::setHasText(bool hasText) {
    m_copy->setEnabled(hasText);
    m_clear->setEnabled(hasText);
}

// The same value again returns early and redraws nothing; the check mark stays until a call with
// false.
void InputPane::setCopied(bool copied) {
    if (copied == m_copied)
        return;
    m_copied = copied;
    updateIcons();
}

// Icons are rendered in a fixed colour, so a new palette or a change of m_copied needs them drawn
// again.
void InputPane::updateIcons() {
    const QColor color = m_palette.foreground;
    m_paste->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("clipboard-paste")), color));
    m_copy->setIcon(SvgIcons::icon(
        SvgIcons::lucide(m_copied ? QStringLiteral("check") : QStringLiteral("copy")), color));
    m_clear->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("eraser")), color));
}

} // namespace quilltide
