#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace quilltide {

// A small turning arc that shows work in progress in place of an icon.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    // Turns while shown; hidden it costs nothing.
    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace quilltide
