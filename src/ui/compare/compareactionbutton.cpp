/*
 * Sets up an icon-only push button in one of two shapes, which decide its object name and size.
 * The wording reaches the user through the tooltip and the accessible name alone.
 */
#include "ui/compare/compareactionbutton.h"

#include "ui/widgets/svgicons.h"

#include <QKeySequence>

namespace quilltide {

namespace {

constexpr int kRoundSize = 32;
constexpr int kIconSize = 16;

} // namespace

CompareActionButton::CompareActionButton(Shape shape, QWidget *parent)
    : QPushButton(parent) {
    const QString label = QStringLiteral("Compare models");
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setToolTip(QStringLiteral("%1 (%2)").arg(label, shortcut().toString(QKeySequence::NativeText)));
    setIconSize(QSize(kIconSize, kIconSize));
    // A push button in a dialog is auto-default, so Enter could trigger it without this.
    setAutoDefault(false);
    if (shape == Shape::Round) {
        setObjectName(QStringLiteral("compareAction"));
        setFixedSize(kRoundSize, kRoundSize);
    } else {
        // A square beside the full-width main action: a narrow column has no room for words.
        setObjectName(QStringLiteral("compareActionWide"));
        setMinimumHeight(40);
    }
    setPalette(ThemePalette());
}

QKeySequence CompareActionButton::shortcut() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return);
}

// Hides QWidget::setPalette with the theme's own type; just the icon is drawn again, in the
// foreground colour.
void CompareActionButton::setPalette(const ThemePalette &palette) {
    setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("git-compare")), palette.foreground));
}

} // namespace quilltide
