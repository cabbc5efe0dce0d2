#pragma once

#include "ui/theme/themepalette.h"

#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace quilltide {

class Spinner;

// The base of the panes' main buttons: round on the divider between two panes, or full width
// under them in narrow windows. While its work runs it is a stop control: a small square, which
// the round shape rings with a turning spinner. What it is called is the owner's.
class BusyActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Shape { Round, Wide };

    // A stop needs a deliberate press: for this long after the work starts, presses are
    // ignored (the second press of a double click would otherwise stop what the first began)
    // and the stop square shows faded.
    static constexpr std::chrono::milliseconds kStopDelay{400};

    // How one kind of button looks: the round shape's side, its icon and stop square, and the
    // Lucide icons shown while idle.
    struct Look {
        int roundSize;
        int roundIconSize;
        int stopSize;
        QString roundIcon;
        QString wideIcon;
    };

    void setPalette(const ThemePalette &palette);
    bool isBusy() const { return m_busy; }
    // Busy, and past the first kStopDelay: a press stops the work.
    bool isStopArmed() const { return m_busy && !m_arming.isActive(); }

protected:
    BusyActionButton(Shape shape, Look look, QWidget *parent);

    Shape shape() const { return m_shape; }
    // Switches between the idle and the stop look; returns whether anything changed.
    bool setBusyLook(bool busy);
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateLook();

    Shape m_shape;
    Look m_look;
    // Before the spinner: making it sends this button events that event() reads them in.
    bool m_busy = false;
    QTimer m_arming;
    Spinner *m_spinner;
    ThemePalette m_palette;
};

} // namespace quilltide
