#include "ui/workspace/bottombar.h"

#include "desktop/sendtargettable.h"
#include "ui/widgets/svgicons.h"
#include "ui/workspace/sendtargeticons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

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
    for (const SendTarget &target : SendTargetTable::targets())
        m_target->addItem(target.name, target.id);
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
    m_statusText->setProperty("status", QStringLiteral("success"));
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

    connect(m_send, &QPushButton::clicked, this, [this] { Q_EMIT sendRequested(targetId()); });
    connect(m_copy, &QToolButton::clicked, this, &BottomBar::copyRequested);
    setResultAvailable(false);
}

void BottomBar::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    for (int i = 0; i < m_target->count(); ++i) {
        if (const SendTarget *target = SendTargetTable::find(m_target->itemData(i).toString()))
            m_target->setItemIcon(i, SendTargetIcons::icon(*target, palette.foreground));
    }
    m_statusIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("check")),
                                             palette.success, 14, devicePixelRatioF()));
    updateIcons();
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

void BottomBar::setStatus(const QString &message) {
    m_statusText->setText(message);
    m_status->setAccessibleName(message);
    m_status->setVisible(!message.isEmpty());
}

QString BottomBar::targetId() const {
    return m_target->currentData().toString();
}

QString BottomBar::status() const {
    return m_status->isVisibleTo(this) ? m_statusText->text() : QString();
}

void BottomBar::updateIcons() {
    m_send->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("send")), m_palette.primaryForeground));
    m_copy->setIcon(SvgIcons::icon(
        SvgIcons::lucide(m_copied ? QStringLiteral("check") : QStringLiteral("copy")),
        m_palette.foreground));
}

} // namespace quilltide
