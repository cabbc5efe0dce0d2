/*
 * Shows one notice and counts down a display time that can be halted and continued. The
 * constructor leaves the timer stopped, so the countdown begins with the first resume(); pause()
 * folds the time spent so far into m_remaining, from which the next resume() starts afresh. When
 * the single-shot timer fires, expired is emitted, and hiding or deleting the toast is left to the
 * receiver.
 */
#include "ui/toasts/toast.h"

#include "ui/widgets/svgicons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kIconSize = 16;

} // namespace

Toast::Toast(ToastKind kind, const QString &title, const QString &description,
             std::chrono::milliseconds duration, QWidget *parent)
    : QFrame(parent)
    , m_kind(kind)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
    , m_remaining(duration) {
    setObjectName(QStringLiteral("toast"));
    setAccessibleName(title);
    setAccessibleDescription(description);
    setAttribute(Qt::WA_StyledBackground);

    m_icon->setObjectName(QStringLiteral("toastIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_title->setObjectName(QStringLiteral("toastTitle"));
    m_title->setWordWrap(true);
    m_description->setObjectName(QStringLiteral("toastDescription"));
    m_description->setWordWrap(true);
    m_description->setVisible(!description.isEmpty());
    // Plain text keeps characters such as < and & literal; QLabel would otherwise guess whether
    // the text is rich text.
    for (QLabel *label : {m_title, m_description})
        label->setTextFormat(Qt::PlainText);

    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_description);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Zeroed before the signal, so that remaining() answers 0 and resume() refuses to start
        // the toast again.
        m_remaining = std::chrono::milliseconds(0);
        Q_EMIT expired();
    });
    // The style sheet's colours reach the palette on polishing, so this comes before the icon is
    // drawn from it.
    ensurePolished();
    updateIcon();
}

QString Toast::title() const {
    return m_title->text();
}

QString Toast::description() const {
    return m_description->text();
}

std::chrono::milliseconds Toast::remaining() const {
    if (!m_timer.isActive())
        return m_remaining;
    // With 4000 ms left and 1500 ms elapsed this gives 2500 ms. The clamp below covers a timeout
    // that is delivered late.
    const auto spent = std::chrono::milliseconds(m_running.elapsed());
    return std::max(std::chrono::milliseconds(0), m_remaining - spent);
}

void Toast::pause() {
    if (!m_timer.isActive())
        return;
    // Read before the stop: once the timer is inactive, remaining() returns m_remaining without
    // the time just spent.
    m_remaining = remaining();
    m_timer.stop();
}

void Toast::resume() {
    if (m_timer.isActive() || m_remaining <= std::chrono::milliseconds(0))
        return;
    m_running.start();
    m_timer.start(m_remaining);
}

void Toast::changeEvent(QEvent *event) {
    QFrame::changeEvent(event);
    // The icon follows the text colour, which the style sheet changes with the theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateIcon();
}

void Toast::updateIcon() {
    m_icon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(toastIconName(m_kind)),
                                       palette().color(QPalette::WindowText), kIconSize,
                                       devicePixelRatioF()));
}

} // namespace quilltide
