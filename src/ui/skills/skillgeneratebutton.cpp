#include "ui/skills/skillgeneratebutton.h"

#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"

namespace quilltide {

SkillGenerateButton::SkillGenerateButton(Shape shape, QWidget *parent)
    : QPushButton(parent)
    , m_shape(shape)
    , m_spinner(new Spinner(shape == Shape::Round ? 22 : 16, this)) {
    setObjectName(shape == Shape::Round ? QStringLiteral("skillGenerate")
                                        : QStringLiteral("skillGenerateWide"));
    setCursor(Qt::PointingHandCursor);
    if (shape == Shape::Round) {
        setFixedSize(kRoundSize, kRoundSize);
        setIconSize(QSize(22, 22));
    } else {
        setMinimumHeight(40);
        setIconSize(QSize(16, 16));
    }
    m_spinner->hide();
    m_busy = true; // forces the first update
    setBusy(false);
}

void SkillGenerateButton::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_spinner->setColor(palette.primaryForeground);
    updateLook();
}

void SkillGenerateButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    const QString label = busy ? QStringLiteral("Generating...") : QStringLiteral("Generate Skill");
    setAccessibleName(label);
    if (m_shape == Shape::Round)
        setToolTip(label);
    else
        setText(label);
    updateLook();
}

void SkillGenerateButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    updateLook();
}

void SkillGenerateButton::updateLook() {
    m_spinner->setVisible(m_busy);
    const QString wand = SvgIcons::lucide(QStringLiteral("wand-sparkles"));
    if (m_shape == Shape::Round) {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        setIcon(m_busy ? QIcon() : SvgIcons::icon(wand, m_palette.primaryForeground));
        return;
    }
    // The wide button keeps its icon slot and lays the spinner over it.
    setIcon(SvgIcons::icon(wand, m_busy ? QColor(Qt::transparent) : m_palette.primaryForeground));
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int left = (width() - textWidth - iconSize().width() - 4) / 2;
    m_spinner->move(std::max(0, left), (height() - m_spinner->height()) / 2);
}

} // namespace quilltide
