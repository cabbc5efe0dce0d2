#pragma once

#include "ui/toasts/toastkind.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace quilltide {

class Toast;

// The toast area in the top right corner of a window. At most three toasts show at once,
// stacked with the newest in front; while the pointer rests on the area it spreads them
// apart, and while it does, or while the window is hidden or minimised, no display time runs.
// Only the toasts themselves take the pointer: the gaps between them let it through.
// Older toasts beyond the three wait behind, their time still running.
class Toaster final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};
    static constexpr int kMaxVisible = 3;

    // Becomes a child of `window` (a top-level widget) and follows its size.
    explicit Toaster(QWidget *window);

    // Toasts start below the lowest bottom edge of the edges shown (widgets of the window,
    // such as its header and the workspace's top bar), so they never cover their controls.
    // An edge that is deleted drops out by itself.
    void addTopEdge(QWidget *edge);

    // The toaster of the window that `widget` belongs to; nullptr when there is none.
    static Toaster *of(const QWidget *widget);

    Toast *showToast(ToastKind kind, const QString &title, const QString &description = {},
                     std::chrono::milliseconds duration = kDefaultDuration);

    // Newest first.
    const QList<Toast *> &toasts() const { return m_toasts; }
    QList<Toast *> visibleToasts() const;
    bool isExpanded() const { return m_hovered; }
    bool isPaused() const { return m_paused; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void remove(Toast *toast);
    void updatePaused();
    void relayout();
    int top() const;

    QWidget *m_window;
    QList<QPointer<QWidget>> m_edges;
    QList<Toast *> m_toasts;
    bool m_hovered = false;
    bool m_paused = false;
};

} // namespace quilltide
