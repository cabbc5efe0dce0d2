#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quilltide {

// The header over the workspace: the application icon and name, the global hotkey badge and
// the "New Chat" button.
class AppHeader final : public QFrame {
    Q_OBJECT
public:
    explicit AppHeader(QWidget *parent = nullptr);

    // The shortcut as the header shows it: "CommandOrControl" as "Cmd" on macOS and "Ctrl"
    // elsewhere (first occurrence only), and each "+" spaced out. Parts are not trimmed.
    static QString badgeText(const QString &accelerator, const QString &platform);

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);
    void setHotkey(const GlobalHotkey &hotkey, const QString &platform);
    // The badge only shows while the combination is really registered, so the window never
    // advertises a key that does nothing.
    void setHotkeyRegistered(bool registered);
    // The combination is registered but nothing hears it until the desktop binds it: the
    // header offers "Set up hotkey" in place of the badge.
    void setHotkeySetupNeeded(bool needed);

    QLabel *nameLabel() const { return m_name; }
    QWidget *hotkeyBadge() const { return m_badge; }
    QString hotkeyText() const;
    QPushButton *newChatButton() const { return m_newChat; }
    QPushButton *setupHotkeyButton() const { return m_setupHotkey; }

Q_SIGNALS:
    void newChatRequested();
    void hotkeySetupRequested();

private:
    void updateVisibility();

    QLabel *m_icon;
    QLabel *m_name;
    QWidget *m_badge;
    QLabel *m_keys;
    QPushButton *m_setupHotkey;
    QPushButton *m_newChat;
    WidthClass m_widthClass = WidthClass::Wide;
    bool m_hotkeyShown = false;
    bool m_hotkeyRegistered = false;
    bool m_hotkeySetupNeeded = false;
};

} // namespace quilltide
