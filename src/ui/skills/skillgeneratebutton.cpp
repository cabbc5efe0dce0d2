#include "ui/skills/skillgeneratebutton.h"

#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"

namespace quilltide {

namespace {

constexpr int kStopSize = 11;

} // namespace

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
    const QString label =
        busy ? QStringLiteral("Stop generating") : QStringLiteral("Generate Skill");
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
    const QString symbol =
        SvgIcons::lucide(m_busy ? QStringLiteral("square") : QStringLiteral("wand-sparkles"));
    if (m_shape == Shape::Round) {
        // The spinner turns around a small square, so progress and stop show together.
        m_spinner->setVisible(m_busy);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        setIconSize(m_busy ? QSize(kStopSize, kStopSize) : QSize(22, 22));
    } else {
        m_spinner->hide();
    }
    setIcon(SvgIcons::icon(symbol, m_palette.primaryForeground));
}

} // namespace quilltide
