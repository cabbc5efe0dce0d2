/*
 * Lays out four icon buttons in a fixed narrow column and forwards their clicks as signals,
 * leaving the actions to whoever listens. The constructor sets up everything except the icons,
 * which setPalette adds because they are tinted with a theme colour.
 */
#include "ui/sidebar/sidebarrail.h"

#include "ui/widgets/svgicons.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// The keys are only shown in the tooltip, as in "New chat (Ctrl+N)"; no shortcut is registered
// here. Empty keys give the bare label.
QToolButton *railButton(const QString &name, const QString &label, const QString &keys,
                        QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(keys.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, keys));
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    return button;
}

} // namespace

SidebarRail::SidebarRail(QWidget *parent)
    : QFrame(parent)
    , m_expand(railButton(QStringLiteral("railExpand"), QStringLiteral("Show sidebar"),
                          QStringLiteral("Ctrl+B"), this))
    , m_newChat(railButton(QStringLiteral("railNewChat"), QStringLiteral("New chat"),
                           QStringLiteral("Ctrl+N"), this))
    , m_search(railButton(QStringLiteral("railSearch"), QStringLiteral("Search chats"),
                          QStringLiteral("Ctrl+F"), this))
    , m_settings(railButton(QStringLiteral("railSettings"), QStringLiteral("Settings"), {}, this)) {
    setObjectName(QStringLiteral("sidebarRail"));
    setAccessibleName(QStringLiteral("History"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    // The side margins of 6 and a button of 36 add up to 48, the value of kWidth, so a change to
    // one of them affects the others.
    layout->setContentsMargins(6, 12, 6, 8);
    layout->setSpacing(6);
    layout->addWidget(m_expand, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_newChat, 0, Qt::AlignHCenter);
    layout->addWidget(m_search, 0, Qt::AlignHCenter);
    // The stretch takes the spare height and so pushes Settings to the bottom.
    layout->addStretch(1);
    layout->addWidget(m_settings, 0, Qt::AlignHCenter);
    connect(m_expand, &QToolButton::clicked, this, &SidebarRail::expandRequested);
    connect(m_newChat, &QToolButton::clicked, this, &SidebarRail::newChatRequested);
    connect(m_search, &QToolButton::clicked, this, &SidebarRail::searchRequested);
    connect(m_settings, &QToolButton::clicked, this, &SidebarRail::settingsRequested);
}

void SidebarRail::setPalette(const ThemePalette &palette) {
    const QColor colour = palette.sidebarForeground;
    // The tint is part of the icon, so a theme change needs new icons; until the first call the
    // buttons have none.
    m_expand->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("panel-left-open")), colour));
    m_newChat->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("square-pen")), colour));
    m_search->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("search")), colour));
    m_settings->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("settings")), colour));
}

} // namespace quilltide
