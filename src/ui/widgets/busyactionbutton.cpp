/*
 * A push button that turns into the stop control of the work it stands for. setBusyLook() sets
 * m_busy and starts the m_arming timer; while that runs, event() swallows presses and updateLook()
 * fades the icon, and its timeout calls updateLook() again to show the stop at full strength.
 * State, palette and size changes all end in updateLook(), which derives the whole look from the
 * current fields.
 */
#include "ui/widgets/busyactionbutton.h"

#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"

#include <QKeyEvent>

namespace quilltide {

namespace {

constexpr int kWideIconSize = 16;

} // namespace

// The spinner takes its size from m_look, since look has been moved from by then; m_look must
// therefore stay declared before m_spinner.
BusyActionButton::BusyActionButton(Shape shape, Look look, QWidget *parent)
    : QPushButton(parent)
    , m_shape(shape)
    , m_look(std::move(look))
    , m_spinner(new Spinner(shape == Shape::Round ? m_look.roundIconSize : kWideIconSize, this)) {
    setCursor(Qt::PointingHandCursor);
    if (shape == Shape::Round) {
        setFixedSize(m_look.roundSize, m_look.roundSize);
        setIconSize(QSize(m_look.roundIconSize, m_look.roundIconSize));
    } else {
        setMinimumHeight(40);
        setIconSize(QSize(kWideIconSize, kWideIconSize));
    }
    m_spinner->hide();
    m_arming.setSingleShot(true);
    m_arming.setInterval(kStopDelay);
    connect(&m_arming, &QTimer::timeout, this, &BusyActionButton::updateLook);
    updateLook();
}

void BusyActionButton::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_spinner->setColor(palette.primaryForeground);
    updateLook();
}

bool BusyActionButton::setBusyLook(bool busy) {
    // A repeated call with the same state must not restart the delay, or the stop could stay
    // unarmed.
    if (busy == m_busy)
        return false;
    m_busy = busy;
    // With the 400 ms delay, a press 300 ms after the start is ignored and one at 450 ms gets
    // through. Going idle ends the delay at once.
    if (busy)
        m_arming.start();
    else
        m_arming.stop();
    updateLook();
    return true;
}

bool BusyActionButton::event(QEvent *event) {
    if (m_busy && m_arming.isActive()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Keys that press the button; Escape and the rest pass.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                key == Qt::Key_Select) {
                // Accepting keeps the key from travelling up to the window, where an
                // EnterClicksButtons filter would click this button after all.
                event->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void BusyActionButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    // The spinner is placed by hand, not by a layout, so a new size means centring it again.
    updateLook();
}

void BusyActionButton::updateLook() {
    const bool round = m_shape == Shape::Round;
    const QString idle = round ? m_look.roundIcon : m_look.wideIcon;
    const QString symbol = SvgIcons::lucide(m_busy ? QStringLiteral("square") : idle);
    if (round) {
        // The spinner turns around a small square, so progress and stop show together.
        m_spinner->setVisible(m_busy);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        const int side = m_busy ? m_look.stopSize : m_look.roundIconSize;
        setIconSize(QSize(side, side));
    } else {
        m_spinner->hide();
    }
    QColor tint = m_palette.primaryForeground;
    // A single-shot timer is already inactive when its timeout is emitted, so the redraw it
    // triggers comes out unfaded.
    if (m_busy && m_arming.isActive())
        tint.setAlphaF(0.5f);
    setIcon(SvgIcons::icon(symbol, tint));
}

} // namespace quilltide
