/*
 * Turns closing the main window into hiding it while the setting is on and a tray exists. apply()
 * brings the tray icon, its menu and Qt's quit-on-last-window rule in line with isActive(), and
 * runs at construction and after each change of the setting. The event filter catches the window's
 * close event, and quit() sets a flag that makes the filter stand aside.
 */
#include "ui/settings/backgroundmode.h"

#include "storage/localstorage.h"
#include "ui/widgets/svgicons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quilltide {

BackgroundMode::BackgroundMode(LocalStorage &storage, QWidget *window, bool trayAvailable,
                               QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_window(window)
    , m_trayAvailable(trayAvailable)
    , m_enabled(storage.item(storageKey()) == QLatin1StringView("true")) {
    if (m_window)
        m_window->installEventFilter(this);
    // With the mode inactive this also shows the window if it is not visible yet.
    apply();
}

// The menu has no parent and is deleted by hand; the tray icon is a child of this object.
BackgroundMode::~BackgroundMode() {
    delete m_menu;
    // Whoever runs without this object gets the usual ending back.
    QApplication::setQuitOnLastWindowClosed(true);
}

// Without a tray the choice is still stored, but nothing else changes.
void BackgroundMode::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_storage.setItem(storageKey(), enabled ? QStringLiteral("true") : QStringLiteral("false"));
    apply();
    Q_EMIT enabledChanged(enabled);
}

void BackgroundMode::quit() {
    // Set before close(), or the event filter would hide the window instead of letting it close.
    m_quitting = true;
    QApplication::setQuitOnLastWindowClosed(true);
    if (m_window)
        m_window->close();
    QCoreApplication::quit();
}

void BackgroundMode::apply() {
    // A hidden window is not a closed one: without this the last dialog closed while the window
    // is hidden would end the application.
    QApplication::setQuitOnLastWindowClosed(!isActive());
    if (!isActive()) {
        // Both pointers are cleared so that a later apply() builds a new pair.
        delete m_tray;
        m_tray = nullptr;
        delete m_menu;
        m_menu = nullptr;
        // Nothing would bring a hidden window back now.
        if (m_window && !m_window->isVisible() && !m_quitting)
            m_window->show();
        return;
    }
    // Already active: keep the existing icon and menu.
    if (m_tray)
        return;
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    connect(m_menu->addAction(QStringLiteral("Show Quilltide")), &QAction::triggered, this,
            &BackgroundMode::showRequested);
    connect(m_menu->addAction(QStringLiteral("Capture Selection")), &QAction::triggered, this,
            &BackgroundMode::captureRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
            &BackgroundMode::quit);
    QIcon icon = QApplication::windowIcon();
    // The executable sets the application's icon; a tray without any icon shows nothing.
    if (icon.isNull())
        icon = SvgIcons::icon(SvgIcons::lucide(QStringLiteral("sparkles")), QColor(0x8b5cf6));
    m_tray = new QSystemTrayIcon(icon, this);
    m_tray->setToolTip(QStringLiteral("Quilltide"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the right click that opens the menu, are left alone.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT showRequested();
            });
    m_tray->show();
}

bool BackgroundMode::eventFilter(QObject *watched, QEvent *event) {
    // Returning true keeps the event from the window, so its own close handling does not run;
    // ignore() tells Qt that the close was refused.
    if (watched == m_window && event->type() == QEvent::Close && isActive() && !m_quitting) {
        event->ignore();
        m_window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quilltide
