/*
 * Keeps a window's toasts in one overlay, newest first, and places them again whenever the list,
 * the hover state, the window's size or a top edge changes. Toasts run their own clocks, but
 * updatePaused() decides for all of them at once whether time passes. An expired toast comes back
 * through remove(), which takes it off the list before relayout() places the rest. Window and
 * edges are watched with an event filter, so neither needs to know about the overlay.
 */
#include "ui/toasts/toaster.h"

#include "ui/toasts/toast.h"

#include <QEvent>
#include <QRegion>

#include <algorithm>

namespace quilltide {

namespace {

constexpr int kMargin = 16;     // from the window's edges
constexpr int kBelowEdge = 8;   // between the top edge widget and the first toast
constexpr int kWidth = 356;     // of a toast, when the window allows
constexpr int kGap = 14;        // between spread toasts
constexpr int kPeek = 10;       // how far each older toast shows under a collapsed stack
constexpr qreal kShrink = 0.05; // narrower per step back in a collapsed stack

} // namespace

Toaster::Toaster(QWidget *window)
    : QWidget(window)
    , m_window(window) {
    setObjectName(QStringLiteral("toaster"));
    setAccessibleName(QStringLiteral("Notifications"));
    window->installEventFilter(this);
    hide();
    // Reads the starting state, since a window that is still hidden sends no event now. Toasts
    // added before it shows then wait with their full time.
    updatePaused();
}

// The edge must be a non-null descendant of the window, because top() maps its position with
// mapTo().
void Toaster::addTopEdge(QWidget *edge) {
    // Clears the null entries that deleted edges leave behind.
    m_edges.removeAll(nullptr);
    m_edges.append(edge);
    edge->installEventFilter(this);
    relayout();
}

int Toaster::top() const {
    int top = kMargin;
    for (const QPointer<QWidget> &edge : m_edges) {
        // An edge whose bottom lies at y = 48 puts the toasts at 56; with no edge shown they start
        // at 16. isVisibleTo() also counts an edge that is merely waiting for its window to show.
        if (edge && edge->isVisibleTo(m_window))
            top = std::max(top, edge->mapTo(m_window, QPoint(0, edge->height())).y() + kBelowEdge);
    }
    return top;
}

Toaster *Toaster::of(const QWidget *widget) {
    if (!widget)
        return nullptr;
    // The constructor makes the toaster a direct child of its window, so deeper levels need no
    // search.
    return widget->window()->findChild<Toaster *>(QString(), Qt::FindDirectChildrenOnly);
}

Toast *Toaster::showToast(ToastKind kind, const QString &title, const QString &description,
                          std::chrono::milliseconds duration) {
    auto *toast = new Toast(kind, title, description, duration, this);
    connect(toast, &Toast::expired, this, [this, toast] { remove(toast); });
    m_toasts.prepend(toast);
    // A toast is created stopped. If the area is paused, it stays so until updatePaused() resumes
    // the whole list.
    if (!m_paused)
        toast->resume();
    relayout();
    return toast;
}

QList<Toast *> Toaster::visibleToasts() const {
    return m_toasts.mid(0, kMaxVisible);
}

bool Toaster::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
            relayout();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            updatePaused();
            break;
        default:
            break;
        }
    } else if (m_edges.contains(qobject_cast<QWidget *>(watched))) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            relayout();
            break;
        default:
            break;
        }
    }
    // The filter just observes; the event still goes on to the watched widget.
    return QWidget::eventFilter(watched, event);
}

void Toaster::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    updatePaused();
    relayout();
}

void Toaster::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    updatePaused();
    relayout();
}

void Toaster::remove(Toast *toast) {
    m_toasts.removeOne(toast);
    toast->hide();
    // Deferred because this runs inside the toast's own expired signal, and deleting the sender
    // there would destroy an object still in use.
    toast->deleteLater();
    relayout();
}

void Toaster::updatePaused() {
    const bool paused = m_hovered || !m_window->isVisible() || m_window->isMinimized();
    // Acts on changes alone; leaving the area while the window is minimised, for example, keeps
    // every clock stopped.
    if (paused == m_paused)
        return;
    m_paused = paused;
    for (Toast *toast : std::as_const(m_toasts)) {
        if (paused)
            toast->pause();
        else
            toast->resume();
    }
}

void Toaster::relayout() {
    if (m_toasts.isEmpty()) {
        // Nothing to hover: hand the corner back to the window, and forget the pointer,
        // which no leave event will report once hidden.
        hide();
        if (m_hovered) {
            m_hovered = false;
            updatePaused();
        }
        return;
    }
    // A window 1000 wide gives the full 356, one 300 wide gives 268, and a very narrow one gives 0
    // rather than a negative width.
    const int width = std::max(0, std::min(kWidth, m_window->width() - 2 * kMargin));
    const QList<Toast *> shown = visibleToasts();

    QList<int> heights;
    for (Toast *toast : shown) {
        const int height = toast->heightForWidth(width);
        // heightForWidth() answers -1 when the layout's height does not depend on its width.
        heights << (height > 0 ? height : toast->sizeHint().height());
    }
    const int frontHeight = heights.first();

    int y = 0;
    int areaHeight = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        Toast *toast = shown[i];
        if (m_hovered) {
            toast->setGeometry(0, y, width, heights[i]);
            y += heights[i] + kGap;
            // Takes off the gap after the last toast, so the area ends at its bottom edge.
            areaHeight = y - kGap;
        } else {
            // Older toasts sit behind the front one, narrower, each peeking out below.
            const int inset = qRound(width * kShrink * i / 2.0);
            // At width 356 the second toast is inset by 9 and 10 down, the third by 18 and 20
            // down, leaving it 320 wide. All take the front toast's height, so exactly 10 pixels
            // of each show.
            const int top = static_cast<int>(i) * kPeek;
            toast->setGeometry(inset, top, width - 2 * inset, frontHeight);
            areaHeight = top + frontHeight;
        }
        toast->show();
    }
    // Newest in front: raise from the back to the front.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it)
        (*it)->raise();
    // These are hidden but not paused, so they can expire unseen; one comes into view when a newer
    // toast is removed.
    for (qsizetype i = kMaxVisible; i < m_toasts.size(); ++i)
        m_toasts[i]->hide();

    setGeometry(m_window->width() - kMargin - width, top(), width, areaHeight);
    QRegion area;
    for (const Toast *toast : shown)
        area += toast->geometry();
    // Toast geometries are already in this widget's coordinates, so their union serves as the mask
    // directly.
    setMask(area);
    show();
    raise();
}

} // namespace quilltide
