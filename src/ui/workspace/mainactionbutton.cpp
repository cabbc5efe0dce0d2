#include "ui/workspace/mainactionbutton.h"

#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"

namespace quilltide {

namespace {

constexpr int kRoundSize = 44;

} // namespace

MainActionButton::MainActionButton(Shape shape, QWidget *parent)
    : QPushButton(parent)
    , m_shape(shape)
    , m_spinner(new Spinner(shape == Shape::Round ? 20 : 16, this)) {
    setObjectName(shape == Shape::Round ? QStringLiteral("mainAction")
                                        : QStringLiteral("mainActionWide"));
    setCursor(Qt::PointingHandCursor);
    if (shape == Shape::Round) {
        setFixedSize(kRoundSize, kRoundSize);
        setIconSize(QSize(20, 20));
    } else {
        setMinimumHeight(40);
        setIconSize(QSize(16, 16));
    }
    m_spinner->hide();
    setState(QStringLiteral("Refine Prompt"), false);
}

void MainActionButton::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_spinner->setColor(palette.primaryForeground);
    updateLook();
}

void MainActionButton::setState(const QString &label, bool busy) {
    const bool changed = busy != m_busy;
    m_busy = busy;
    setAccessibleName(label);
    if (m_shape == Shape::Round)
        setToolTip(label);
    else
        setText(label);
    if (changed)
        updateLook();
}

void MainActionButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    updateLook();
}

void MainActionButton::updateLook() {
    m_spinner->setVisible(m_busy);
    if (m_shape == Shape::Round) {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        setIcon(m_busy ? QIcon()
                       : SvgIcons::icon(SvgIcons::lucide(QStringLiteral("arrow-right")),
                                        m_palette.primaryForeground));
        return;
    }
    // The wide button keeps its icon slot and lays the spinner over it.
    setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("sparkles")),
                           m_busy ? QColor(Qt::transparent) : m_palette.primaryForeground));
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int left = (width() - textWidth - iconSize().width() - 4) / 2;
    m_spinner->move(std::max(0, left), (height() - m_spinner->height()) / 2);
}

} // namespace quilltide
