#pragma once

#include "ui/theme/themepalette.h"

#include <QFrame>

class QToolButton;

namespace quilltide {

// The folded history sidebar: a narrow strip with the way back to the full sidebar and the
// three things most reached for there, New chat, Search and Settings.
class SidebarRail final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 48;

    explicit SidebarRail(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);

    QToolButton *expandButton() const { return m_expand; }
    QToolButton *newChatButton() const { return m_newChat; }
    QToolButton *searchButton() const { return m_search; }
    QToolButton *settingsButton() const { return m_settings; }

Q_SIGNALS:
    void expandRequested();
    void newChatRequested();
    void searchRequested();
    void settingsRequested();

private:
    QToolButton *m_expand;
    QToolButton *m_newChat;
    QToolButton *m_search;
    QToolButton *m_settings;
};

} // namespace quilltide
