/*
 * Paints a checkable button as a track with a knob, at the left when off and at the right when on.
 * QAbstractButton supplies the clicking, the keys and the checked state; the code here sets it up,
 * fixes its size and draws it in palette colours.
 */
#include "ui/widgets/toggleswitch.h"

#include <QPainter>

namespace quilltide {

namespace {

constexpr int kWidth = 44;
constexpr int kHeight = 24;
constexpr int kKnobInset = 2;

} // namespace

ToggleSwitch::ToggleSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QSize ToggleSwitch::sizeHint() const {
    return {kWidth, kHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // Centred, in case the widget is given more room than its size hint.
    const QRectF track = QRectF(0, 0, kWidth, kHeight)
                             .translated((width() - kWidth) / 2.0, (height() - kHeight) / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(group, isChecked() ? QPalette::Highlight : QPalette::Mid));
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const qreal knob = kHeight - 2 * kKnobInset;
    // The knob is 24 - 2 * 2 = 20 wide. QRectF::right() is the true edge, unlike QRect's, so on a
    // track starting at 0 the knob sits at 2 when off and at 44 - 2 - 20 = 22 when on.
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    // An off knob in the background colour would vanish on a dark track.
    const QColor background = palette().color(group, QPalette::Window);
    const bool dark = background.lightness() < 128;
    painter.setBrush(!isChecked() && dark ? palette().color(group, QPalette::WindowText)
                                          : background);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

} // namespace quilltide
