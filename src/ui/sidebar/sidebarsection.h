#pragma once

#include "ui/theme/themepalette.h"

#include <QWidget>

class QAbstractButton;
class QToolButton;

namespace quilltide {

// A collapsible part of the sidebar: a header (chevron, optional icon, bold title, optional
// count, optional action button at the right) over a body that shows while it is open.
class SidebarSection final : public QWidget {
    Q_OBJECT
public:
    SidebarSection(const QString &title, QWidget *body, QWidget *parent = nullptr);

    // "", or a Lucide icon name shown before the title; `filledColour` fills it (the star).
    void setIcon(const QString &iconName, const QColor &filledColour = {});
    // Shown as "(N)" after the title; negative hides it.
    void setCount(int count);
    // An icon button at the right end of the header.
    QToolButton *addAction(const QString &iconName, const QString &toolTip);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    QAbstractButton *headerButton() const;
    QWidget *body() const { return m_body; }
    void setPalette(const ThemePalette &palette);

Q_SIGNALS:
    void openChanged(bool open);

private:
    void updateHeader();

    QAbstractButton *m_header;
    QWidget *m_body;
    QString m_title;
    QString m_iconName;
    QColor m_filled;
    QList<QPair<QToolButton *, QString>> m_actions;
    ThemePalette m_palette;
    int m_count = -1;
    bool m_open = true;
};

} // namespace quilltide
