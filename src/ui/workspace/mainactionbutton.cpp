#include "ui/workspace/mainactionbutton.h"

#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"

#include <QKeySequence>

namespace quilltide {

namespace {

constexpr int kRoundSize = 44;
constexpr int kStopSize = 10;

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

QString MainActionButton::shortcutText() {
    // Ctrl is the Command key on macOS; Qt names it so in the native text.
    return QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText);
}

void MainActionButton::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_spinner->setColor(palette.primaryForeground);
    updateLook();
}

void MainActionButton::setState(const QString &label, bool busy) {
    const bool changed = busy != m_busy;
    m_busy = busy;
    const QString shown = busy ? QStringLiteral("Stop generating") : label;
    setAccessibleName(shown);
    setToolTip(busy ? shown : QStringLiteral("%1 (%2)").arg(label, shortcutText()));
    if (m_shape == Shape::Wide)
        setText(shown);
    if (changed)
        updateLook();
}

void MainActionButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    updateLook();
}

void MainActionButton::updateLook() {
    const QString square = SvgIcons::lucide(QStringLiteral("square"));
    if (m_shape == Shape::Round) {
        // The spinner turns around a small square, so progress and stop show together.
        m_spinner->setVisible(m_busy);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        setIconSize(m_busy ? QSize(kStopSize, kStopSize) : QSize(20, 20));
        setIcon(SvgIcons::icon(m_busy ? square : SvgIcons::lucide(QStringLiteral("arrow-right")),
                               m_palette.primaryForeground));
        return;
    }
    m_spinner->hide();
    setIcon(SvgIcons::icon(m_busy ? square : SvgIcons::lucide(QStringLiteral("sparkles")),
                           m_palette.primaryForeground));
}

} // namespace quilltide
