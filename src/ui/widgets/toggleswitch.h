#pragma once

#include <QAbstractButton>

namespace quilltide {

// An on/off switch: a checkable button drawn as a track with a sliding knob. Screen readers
// get a toggle button with its checked state; Space flips it like any button.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    // `accessibleName` is the label the switch sits beside.
    explicit ToggleSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quilltide
