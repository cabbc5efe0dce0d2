#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace quilltide {

// Draws a 2 px ring in one colour around the control that has the keyboard focus, in every
// window of the application, so the focus is plain to see whatever the control's own look.
// Controls focused by a click show it only when they take text.
class FocusRing final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 2;

    explicit FocusRing(QObject *parent = nullptr);
    ~FocusRing() override;

    void setColor(const QColor &color);
    void setRadius(int radius);
    // The control the ring is drawn around; null when none is.
    QWidget *target() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTarget(QWidget *widget);
    void repaintTarget();
    // The widget the ring is painted on: the scroll area's viewport covers the area itself.
    QWidget *surface() const;
    void paintRing(QWidget *surface);

    QPointer<QWidget> m_target;
    QColor m_color;
    int m_radius = 8;
    bool m_painting = false;
};

} // namespace quilltide
