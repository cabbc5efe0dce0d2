/*
 * Follows the keyboard focus through an event filter on the application object, which sees the
 * events of every widget before they arrive. Focus events choose the target, and the target's
 * paint events are taken over so that the ring lands on top of the control's own drawing. The
 * target is a guarded pointer, so a control destroyed while focused simply leaves no ring.
 */
#include "ui/theme/focusring.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace quilltide {

namespace {

// Widgets that accept input methods count as text fields, as do line edits and spin boxes. A combo
// box counts only when editable, and a scroll area is also judged by its viewport, which can carry
// the attribute in its place.
bool takesText(const QWidget *widget) {
    if (widget->testAttribute(Qt::WA_InputMethodEnabled) ||
        qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
    return area && area->viewport()->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace

FocusRing::FocusRing(QObject *parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing() {
    qApp->removeEventFilter(this);
    setTarget(nullptr);
}

void FocusRing::setColor(const QColor &color) {
    m_color = color;
    repaintTarget();
}

void FocusRing::setRadius(int radius) {
    m_radius = radius;
    repaintTarget();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // An open drop-down list leaves the ring on its picker.
        if (!widget || widget != QApplication::focusWidget() ||
            widget->window()->windowType() == Qt::Popup)
            break;
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool clicked = reason == Qt::MouseFocusReason;
        // Tabbing to a button rings it and clicking a line edit rings that, but clicking a button
        // passes null and removes the ring.
        setTarget(!clicked || takesText(widget) ? widget : nullptr);
        break;
    }
    case QEvent::FocusOut: {
        // A window losing activation, or opening a drop-down list, keeps its focus widget.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (watched == m_target && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            setTarget(nullptr);
        break;
    }
    case QEvent::Paint:
        if (!m_painting && m_target && watched == surface()) {
            // The control paints itself first, then the ring goes on top.
            auto *widget = static_cast<QWidget *>(watched);
            // The resent event passes through this filter again; the flag lets it through to the
            // control instead of recursing. Returning true then stops the first delivery, which
            // would paint over the ring.
            m_painting = true;
            QCoreApplication::sendEvent(widget, event);
            m_painting = false;
            paintRing(widget);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// surface() depends on m_target, so the old control is repainted before the change to lose its
// ring and the new one after it to gain one.
void FocusRing::setTarget(QWidget *widget) {
    if (widget == m_target)
        return;
    repaintTarget();
    m_target = widget;
    repaintTarget();
}

void FocusRing::repaintTarget() {
    if (QWidget *on = surface())
        on->update();
}

QWidget *FocusRing::surface() const {
    if (!m_target)
        return nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_target.data()))
        return area->viewport();
    return m_target;
}

void FocusRing::paintRing(QWidget *on) {
    if (!m_color.isValid())
        return;
    QPainter painter(on);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, kWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inside the edge, so neighbours and clipping parents never cut it off.
    const QRectF ring =
        QRectF(on->rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    // A 100 by 12 control gives a ring of 98 by 10, so a radius of 8 is reduced to 5, half the
    // shorter side.
    const qreal radius = std::min<qreal>(m_radius, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, radius, radius);
}

} // namespace quilltide
