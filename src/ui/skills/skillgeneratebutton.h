#pragma once

#include "ui/theme/themepalette.h"

#include <QPushButton>

namespace quilltide {

class Spinner;

// The generate button: round with a wand on the divider between the generator's panels, or a
// full-width "Generate Skill" button under them in narrow windows. While a skill is being
// generated it is a stop control, "Stop generating", with a square in place of the wand.
class SkillGenerateButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Shape { Round, Wide };
    static constexpr int kRoundSize = 52;

    explicit SkillGenerateButton(Shape shape, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLook();

    Shape m_shape;
    Spinner *m_spinner;
    ThemePalette m_palette;
    bool m_busy = false;
};

} // namespace quilltide
