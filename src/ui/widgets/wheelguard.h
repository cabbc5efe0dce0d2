#pragma once

#include <QObject>

class QWidget;

namespace quilltide {

// Keeps the mouse wheel from changing a picker the pointer merely passes over while the page
// scrolls: the picker takes the wheel only while it has keyboard focus, otherwise the wheel
// goes on to the widget under it.
class WheelGuard final : public QObject {
    Q_OBJECT
public:
    // Also makes the picker take focus by click or Tab only, never by the wheel.
    static void install(QWidget *picker);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace quilltide
