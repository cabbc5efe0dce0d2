#pragma once

#include "ui/widgets/busyactionbutton.h"

namespace quilltide {

// The generate button: round with a wand on the divider between the generator's panels, or a
// full-width "Generate Skill" button under them in narrow windows. While a skill is being
// generated it is a stop control, "Stop generating", with a square in place of the wand.
class SkillGenerateButton final : public BusyActionButton {
    Q_OBJECT
public:
    static constexpr int kRoundSize = 52;

    explicit SkillGenerateButton(Shape shape, QWidget *parent = nullptr);

    void setBusy(bool busy);

private:
    void showLabel();
};

} // namespace quilltide
