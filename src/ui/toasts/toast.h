#pragma once

#include "ui/toasts/toastkind.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>

#include <chrono>

class QLabel;

namespace quilltide {

// One notice of the toast area: icon, title and optional description. Its display time runs
// only while it is not paused and it announces `expired` when the time is used up.
class Toast final : public QFrame {
    Q_OBJECT
public:
    Toast(ToastKind kind, const QString &title, const QString &description,
          std::chrono::milliseconds duration, QWidget *parent = nullptr);

    ToastKind kind() const { return m_kind; }
    QString title() const;
    QString description() const;
    // Display time still to run.
    std::chrono::milliseconds remaining() const;
    bool isRunning() const { return m_timer.isActive(); }

    void pause();
    void resume();

Q_SIGNALS:
    void expired();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    ToastKind m_kind;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
    QTimer m_timer;
    QElapsedTimer m_running;
    std::chrono::milliseconds m_remaining;
};

} // namespace quilltide
