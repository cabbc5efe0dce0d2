#pragma once

#include "ui/theme/themepalette.h"

#include <QPushButton>

namespace quilltide {

// "Compare models" beside the main action: a small round button under it on the divider, or a
// square one beside the full-width main action in narrow windows; its name is in the tooltip.
class CompareActionButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Shape { Round, Wide };

    explicit CompareActionButton(Shape shape, QWidget *parent = nullptr);

    // The keys that open the comparison, as the tooltip shows them.
    static QKeySequence shortcut();
    void setPalette(const ThemePalette &palette);
};

} // namespace quilltide
