#pragma once

#include <QObject>

class QWidget;

namespace quilltide {

// In one window (not its dialogs, which have default buttons of their own), Enter or Return
// on a focused button that does nothing with it presses it, as Space does.
class EnterClicksButtons final : public QObject {
    Q_OBJECT
public:
    explicit EnterClicksButtons(QWidget *window);
    ~EnterClicksButtons() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace quilltide
