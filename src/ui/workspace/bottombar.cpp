/*
 * Lets the user pick a send target and asks for the refined prompt to be sent or copied; the work
 * itself is left to whoever receives the signals. The picker holds the fixed targets from
 * SendTargetTable and, while an origin is set, one more entry at its head. Each entry carries its
 * target id as item data, and lookups go by that id because positions shift when the origin entry
 * comes or goes. The last palette is kept, so icons can be redrawn when the copied state, the send
 * outcome or the origin changes.
 */
#include "ui/workspace/bottombar.h"

#include "desktop/sendtargettable.h"
#include "ui/widgets/svgicons.h"
#include "ui/widgets/wheelguard.h"
#include "ui/workspace/sendtargeticons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

BottomBar::BottomBar(QWidget *parent)
    : QWidget(parent)
    , m_target(new QComboBox(this))
    , m_send(new QPushButton(QStringLiteral("Send to App"), this))
    , m_copy(new QToolButton(this))
    , m_status(new QWidget(this))
    , m_statusIcon(new QLabel(m_status))
    , m_statusText(new QLabel(m_status)) {
    setObjectName(QStringLiteral("bottomBar"));
    m_target->setObjectName(QStringLiteral("sendTarget"));
    m_target->setAccessibleName(QStringLiteral("Send target"));
    m_target->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    WheelGuard::install(m_target);
    for (const SendTarget &target : SendTargetTable::targets())
        m_target->addItem(target.name, target.id);
    // Only possible once the loop above has filled the picker, as findData() searches its items.
    m_target->setCurrentIndex(m_target->findData(SendTargetTable::defaultTargetId()));

    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAccessibleName(QStringLiteral("Send to App"));
    m_send->setIconSize(QSize(16, 16));
    m_copy->setObjectName(QStringLiteral("bottomCopy"));
    m_copy->setToolTip(QStringLiteral("Copy refined prompt"));
    m_copy->setAccessibleName(QStringLiteral("Copy refined prompt"));
    m_copy->setIconSize(QSize(16, 16));
    m_copy->setAutoRaise(true);

    m_status->setObjectName(QStringLiteral("sendStatus"));
    // Matches the initial value of m_succeeded; setStatus() touches this property only when the
    // outcome changes, so the two must start out equal.
    m_statusText->setProperty("status", QStringLiteral("success"));
    // The line's room is kept while it is hidden: showing a message moves nothing.
    QSizePolicy statusPolicy = m_status->sizePolicy();
    statusPolicy.setRetainSizeWhenHidden(true);
    m_status->setSizePolicy(statusPolicy);
    // Room for one line of text or the 14 px status icon, whichever is taller, even before either
    // has been set.
    m_status->setMinimumHeight(std::max(fontMetrics().height(), 16));
    auto *statusLayout = new QHBoxLayout(m_status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_statusIcon);
    statusLayout->addWidget(m_statusText);
    m_status->hide();

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(m_target);
    row->addWidget(m_send);
    row->addWidget(m_copy);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 8);
    layout->setSpacing(4);
    layout->addLayout(row);
    layout->addWidget(m_status);

    // The target is read at the moment of the click, so the signal carries the current choice.
    connect(m_send, &QPushButton::clicked, this, [this] { Q_EMIT sendRequested(targetId()); });
    connect(m_copy, &QToolButton::clicked, this, &BottomBar::copyRequested);
    // Nothing to send or copy until the owner reports a result.
    setResultAvailable(false);
}

void BottomBar::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    for (int i = 0; i < m_target->count(); ++i) {
        const QString id = m_target->itemData(i).toString();
        // The origin's entry may not be in the table, so its icon is drawn from the kept copy
        // instead.
        if (const SendTarget *target = SendTargetTable::find(id))
            m_target->setItemIcon(i, SendTargetIcons::icon(*target, palette.foreground));
        else if (m_origin && id == m_origin->id)
            m_target->setItemIcon(i, SendTargetIcons::icon(*m_origin, palette.foreground));
    }
    updateStatusIcon();
    updateIcons();
}

void BottomBar::setWidthClass(WidthClass widthClass) {
    const bool iconOnly = widthClass == WidthClass::Narrow;
    m_send->setText(iconOnly ? QString() : QStringLiteral("Send to App"));
    // The tooltip stands in for the label only while the label is gone.
    m_send->setToolTip(iconOnly ? QStringLiteral("Send to App") : QString());
}

void BottomBar::setResultAvailable(bool available) {
    m_send->setEnabled(available);
    m_copy->setEnabled(available);
}

void BottomBar::setCopied(bool copied) {
    if (copied == m_copied)
        return;
    m_copied = copied;
    updateIcons();
}

void BottomBar::setStatus(const QString &message, bool succeeded) {
    // Re-polishing and redrawing are skipped while the outcome stays the same: two successes in a
    // row change only the text.
    if (succeeded != m_succeeded) {
        m_succeeded = succeeded;
        m_statusText->setProperty("status",
                                  succeeded ? QStringLiteral("success") : QStringLiteral("error"));
        // The property only takes effect in the style sheet after a re-polish.
        m_statusText->style()->unpolish(m_statusText);
        m_statusText->style()->polish(m_statusText);
        updateStatusIcon();
    }
    m_statusText->setText(message);
    m_status->setAccessibleName(message);
    // An empty message hides the strip, but its outcome is still stored above and sets the icon
    // for the next one.
    m_status->setVisible(!message.isEmpty());
}

void BottomBar::setOriginTarget(const std::optional<SendTarget> &target) {
    m_origin = target;
    const QString originId = SendTargetTable::originTargetId();
    const int existing = m_target->findData(originId);
    // Noted before the removal, because removeItem() moves the picker's current index and the old
    // choice could no longer be told.
    const bool wasSelected = existing >= 0 && m_target->currentIndex() == existing;
    if (existing >= 0)
        m_target->removeItem(existing);
    if (!target) {
        // Only a picker that stood on the removed entry is reset; a target the user chose in the
        // meantime stays selected.
        if (wasSelected)
            m_target->setCurrentIndex(m_target->findData(SendTargetTable::defaultTargetId()));
        return;
    }
    // The entry is found again through originTargetId(), so the target passed in must carry that
    // id for a later call to replace or remove it.
    m_target->insertItem(0, SendTargetIcons::icon(*target, m_palette.foreground), target->name,
                         target->id);
    // Sending back is what a capture is for, so it is what "Send to App" does first.
    m_target->setCurrentIndex(0);
}

QString BottomBar::targetId() const {
    return m_target->currentData().toString();
}

QString BottomBar::status() const {
    // Gives the text only while the strip counts as shown within the bar, whether or not the
    // window itself is visible.
    return m_status->isVisibleTo(this) ? m_statusText->text() : QString();
}

void BottomBar::updateStatusIcon() {
    const QString symbol = m_succeeded ? QStringLiteral("check") : QStringLiteral("x");
    const QColor &color = m_succeeded ? m_palette.success : m_palette.destructive;
    m_statusIcon->setPixmap(
        SvgIcons::pixmap(SvgIcons::lucide(symbol), color, 14, devicePixelRatioF()));
}

void BottomBar::updateIcons() {
    // The send icon takes primaryForeground and the copy icon the plain foreground; setCopied()
    // swaps the latter between a copy sign and a check.
    m_send->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("send")), m_palette.primaryForeground));
    m_copy->setIcon(SvgIcons::icon(
        SvgIcons::lucide(m_copied ? QStringLiteral("check") : QStringLiteral("copy")),
        m_palette.foreground));
}

} // namespace quilltide
