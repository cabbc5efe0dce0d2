/*
 * Draws a three-quarter arc that a timer turns by 30 degrees every 80 ms, so twelve steps make a
 * full turn in 960 ms. The timer follows the show and hide events.
 */
#include "ui/widgets/spinner.h"

#include <QPainter>
#include <QPen>

namespace quilltide {

namespace {

constexpr int kStepDegrees = 30;
constexpr int kStepMs = 80;

} // namespace

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent)
    , m_color(palette().color(QPalette::WindowText)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps from 330 back to 0, so the angle stays bounded however long it runs.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void Spinner::setColor(const QColor &color) {
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the width, but at least 1.5: a size of 16 gives 2, a size of 8 gives 1.5.
    const qreal stroke = std::max(1.5, width() / 8.0);
    QPen pen(m_color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the arc's outline, so without this inset the widget's edge would clip
    // it.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts angles in sixteenths of a degree, anticlockwise; the arc turns clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace quilltide
