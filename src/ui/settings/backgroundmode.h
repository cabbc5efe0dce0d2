#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quilltide {

class LocalStorage;

// "Keep running in the background when the window is closed": off unless the user turns it
// on, kept in local storage. While it is on and the desktop has a system tray, closing the
// window only hides it (so the global hotkey keeps working) and a tray icon offers "Show
// Quilltide", "Capture Selection" and "Quit". Without a tray closing the window quits.
class BackgroundMode final : public QObject {
    Q_OBJECT
public:
    static QString storageKey() { return QStringLiteral("keep-running-in-background"); }

    // `window` is the main window; `trayAvailable` whether the desktop shows tray icons.
    BackgroundMode(LocalStorage &storage, QWidget *window, bool trayAvailable,
                   QObject *parent = nullptr);
    ~BackgroundMode() override;

    bool isAvailable() const { return m_trayAvailable; }
    // The stored choice.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // On, and a tray to come back from.
    bool isActive() const { return m_trayAvailable && m_enabled; }

    // Null while not active.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *trayMenu() const { return m_menu; }
    // "Quit" of the tray: ends the application even while closing only hides the window.
    void quit();

Q_SIGNALS:
    void showRequested();
    void captureRequested();
    void enabledChanged(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    LocalStorage &m_storage;
    QPointer<QWidget> m_window;
    bool m_trayAvailable;
    bool m_enabled = false;
    bool m_quitting = false;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace quilltide
