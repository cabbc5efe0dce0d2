/*
 * Configures the base button and switches its wording and look between the idle action and the
 * stop control.
 */
#include "ui/workspace/mainactionbutton.h"

#include <QKeySequence>

namespace quilltide {

MainActionButton::MainActionButton(Shape shape, QWidget *parent)
    : BusyActionButton(
          shape, {44, 20, 10, QStringLiteral("arrow-right"), QStringLiteral("sparkles")}, parent) {
    setObjectName(shape == Shape::Round ? QStringLiteral("mainAction")
                                        : QStringLiteral("mainActionWide"));
    setState(QStringLiteral("Refine Prompt"), false);
}

QString MainActionButton::shortcutText() {
    // Ctrl is the Command key on macOS; Qt names it so in the native text.
    return QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText);
}

void MainActionButton::setState(const QString &label, bool busy) {
    setBusyLook(busy);
    const QString shown = busy ? QStringLiteral("Stop generating") : label;
    setAccessibleName(shown);
    // Idle reads like "Refine Prompt (Ctrl+Enter)"; the shortcut is left out while busy.
    setToolTip(busy ? shown : QStringLiteral("%1 (%2)").arg(label, shortcutText()));
    // The round button gets no text here, so its wording reaches users through the tooltip and
    // accessible name.
    if (shape() == Shape::Wide)
        setText(shown);
}

} // namespace quilltide
