/*
 * Builds the strip above the workspace and decides which of its parts show. The hotkey setters and
 * the width class each store their own piece of state and then run updateVisibility(), which works
 * out the parts from all of it, so the setters may be called in any order. Clicks leave as
 * signals, and the header itself starts no chat and binds no key.
 */
#include "ui/workspace/appheader.h"

#include "desktop/acceleratortext.h"

#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quilltide {

AppHeader::AppHeader(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(QStringLiteral("Quilltide Desktop"), this))
    , m_badge(new QWidget(this))
    , m_keys(new QLabel(m_badge))
    , m_setupHotkey(new QPushButton(QStringLiteral("Set up hotkey"), this))
    , m_newChat(new QPushButton(QStringLiteral("New Chat"), this)) {
    setObjectName(QStringLiteral("appHeader"));
    m_icon->setObjectName(QStringLiteral("appIcon"));
    m_icon->setFixedSize(28, 28);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QStringLiteral("Quilltide"));
    m_name->setObjectName(QStringLiteral("appName"));

    m_badge->setObjectName(QStringLiteral("hotkeyBadge"));
    auto *badgeLabel = new QLabel(QStringLiteral("Global Hotkey:"), m_badge);
    badgeLabel->setProperty("muted", true);
    m_keys->setObjectName(QStringLiteral("keyCap"));
    m_keys->setProperty("monospace", true);
    auto *badgeLayout = new QHBoxLayout(m_badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(6);
    badgeLayout->addWidget(badgeLabel);
    badgeLayout->addWidget(m_keys);
    // Hidden at first, as is the setup button: both wait for an enabled hotkey that has been
    // registered.
    m_badge->hide();

    m_setupHotkey->setObjectName(QStringLiteral("setupHotkey"));
    m_setupHotkey->setAccessibleName(QStringLiteral("Set up hotkey"));
    m_setupHotkey->setToolTip(
        QStringLiteral("The hotkey needs a key binding in your desktop's settings"));
    // The tooltip's text is reused as the description, so the explanation is there without
    // hovering too.
    m_setupHotkey->setAccessibleDescription(m_setupHotkey->toolTip());
    m_setupHotkey->setProperty("variant", QStringLiteral("outline"));
    m_setupHotkey->hide();

    m_newChat->setObjectName(QStringLiteral("newChat"));
    m_newChat->setToolTip(QStringLiteral("Start a new chat (Ctrl+N)"));
    m_newChat->setAccessibleName(QStringLiteral("New Chat"));
    m_newChat->setAccessibleDescription(QStringLiteral("Start a new chat"));
    m_newChat->setProperty("variant", QStringLiteral("outline"));
    m_newChat->setIconSize(QSize(16, 16));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addStretch(1);
    layout->addWidget(m_badge);
    layout->addWidget(m_setupHotkey);
    layout->addSpacing(6);
    layout->addWidget(m_newChat);

    connect(m_newChat, &QPushButton::clicked, this, &AppHeader::newChatRequested);
    connect(m_setupHotkey, &QPushButton::clicked, this, &AppHeader::hotkeySetupRequested);
}

QString AppHeader::badgeText(const QString &accelerator, const QString &platform) {
    return AcceleratorText::badgeDisplay(accelerator, platform);
}

// The constructor sets no icons, so both stay blank until the first call. Call it again when the
// theme changes, since the colours are drawn into the images.
void AppHeader::setPalette(const ThemePalette &palette) {
    m_icon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("sparkles")),
                                       palette.primaryForeground, 16, devicePixelRatioF()));
    m_newChat->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("message-square-plus")),
                                      palette.foreground));
}

void AppHeader::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    updateVisibility();
}

void AppHeader::setHotkey(const GlobalHotkey &hotkey, const QString &platform) {
    // A disabled hotkey and an enabled one with an empty shortcut count the same: nothing to show,
    // and the key label is emptied.
    m_hotkeyShown = hotkey.enabled && !hotkey.shortcut.isEmpty();
    m_keys->setText(m_hotkeyShown ? badgeText(hotkey.shortcut, platform) : QString());
    // Read back from the label, so this has to follow the setText() above or it would announce the
    // previous shortcut.
    m_badge->setAccessibleName(QStringLiteral("Global Hotkey: ") + m_keys->text());
    updateVisibility();
}

void AppHeader::setHotkeyRegistered(bool registered) {
    m_hotkeyRegistered = registered;
    updateVisibility();
}

void AppHeader::setHotkeySetupNeeded(bool needed) {
    m_hotkeySetupNeeded = needed;
    updateVisibility();
}

QString AppHeader::hotkeyText() const {
    // isVisibleTo() asks whether the badge would show if the header did, so the answer also holds
    // before the window is on screen.
    return m_badge->isVisibleTo(this) ? m_keys->text() : QString();
}

void AppHeader::updateVisibility() {
    const bool wide = m_widthClass == WidthClass::Wide;
    // The badge and the setup button exclude each other through m_hotkeySetupNeeded. With an
    // enabled, registered hotkey that needs no setup, a Wide column shows the badge and a Medium
    // one shows neither.
    m_badge->setVisible(m_hotkeyShown && m_hotkeyRegistered && !m_hotkeySetupNeeded && wide);
    // Unlike the badge it stays at every width: it is the way to a hotkey that works.
    m_setupHotkey->setVisible(m_hotkeyShown && m_hotkeyRegistered && m_hotkeySetupNeeded);
    const bool narrow = m_widthClass == WidthClass::Narrow;
    m_name->setVisible(!narrow);
    // The button keeps its icon, tooltip and accessible name when its label goes.
    m_newChat->setText(narrow ? QString() : QStringLiteral("New Chat"));
}

} // namespace quilltide
