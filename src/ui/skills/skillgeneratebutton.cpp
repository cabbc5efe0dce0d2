/*
 * Keeps the generate button's wording in step with its busy state, while the base class holds the
 * shape and the busy look.
 */
#include "ui/skills/skillgeneratebutton.h"

namespace quilltide {

SkillGenerateButton::SkillGenerateButton(Shape shape, QWidget *parent)
    : BusyActionButton(
          shape,
          {kRoundSize, 22, 11, QStringLiteral("wand-sparkles"), QStringLiteral("wand-sparkles")},
          parent) {
    setObjectName(shape == Shape::Round ? QStringLiteral("skillGenerate")
                                        : QStringLiteral("skillGenerateWide"));
    // setBusy() sets the label only on a change, so the first one must be set here.
    showLabel();
}

void SkillGenerateButton::setBusy(bool busy) {
    // Called on every change of the generator: the names change only with the state.
    if (setBusyLook(busy))
        showLabel();
}

void SkillGenerateButton::showLabel() {
    const QString label =
        isBusy() ? QStringLiteral("Stop generating") : QStringLiteral("Generate Skill");
    setAccessibleName(label);
    // The round shape carries its label as a tooltip instead of text.
    if (shape() == Shape::Round)
        setToolTip(label);
    else
        setText(label);
}

} // namespace quilltide
