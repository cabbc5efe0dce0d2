#pragma once

#include "host/datapaths.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"
#include "model/captureorigin.h"
#include "model/records.h"
#include "ui/toasts/toastertoastsink.h"
#include "ui/widgets/widthclass.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quilltide {

class AppCore;
class AppHeader;
class BackgroundMode;
class SettingsDialog;
class StartAtLogin;
class HistoryExportDialog;
class HistorySidebar;
class SidebarCollapse;
class SidebarRail;
class HotkeyCapture;
class HotkeyRegistration;
class ProviderErrorDialog;
class RefineWorkspace;
class SystemAppearance;
class ThemeManager;
class ProviderSettingsDialog;
class AnalyticsDashboard;
class TemplateManagerDialog;
class UpdateChecker;
class Toaster;
class WorkspaceView;

// What the window `main` shows: the history sidebar on the left, and the header and the refine
// workspace beside it, over the application's logic. It owns the window-level state:
// the theme, the toast area, the dialogs, the initial prompt from captures, and the workspace
// itself, which New Chat and a first capture replace with a fresh one.
class MainWindowContent final : public QWidget {
    Q_OBJECT
public:
    MainWindowContent(HostServices &services, HostCommands &commands, const DataPaths &paths,
                      QWidget *parent = nullptr);
    ~MainWindowContent() override;

    AppCore &core() const { return *m_core; }
    ThemeManager &themes() const { return *m_themes; }
    AppHeader *header() const { return m_header; }
    HistorySidebar *sidebar() const { return m_sidebar; }
    // The folded sidebar, shown in its place.
    SidebarRail *sidebarRail() const { return m_rail; }
    SidebarCollapse &sidebarCollapse() const { return *m_collapse; }
    // Ctrl+B and the buttons: folds a shown sidebar, shows a folded one.
    void toggleSidebar();
    // Shows the sidebar if folded and puts the keyboard in "Search chats".
    void focusSearch();
    WorkspaceView *workspaceView() const { return m_view; }
    RefineWorkspace *workspace() const { return m_workspace; }
    // Counts fresh workspaces; a change means the old one was discarded.
    int workspaceGeneration() const { return m_generation; }
    const QString &initialPrompt() const { return m_initialPrompt; }
    // The window's toast area, made on first use.
    Toaster *toaster();
    ProviderErrorDialog *providerErrorDialog() const;
    WidthClass widthClass() const { return m_widthClass; }

    // A fresh workspace with an empty input box.
    void newChat();
    // Shows a chat of the history: its first input, its last version selected.
    void openChat(const QString &chatId);
    // A saved skill in the skill generator's output, ready to copy, save or zip again.
    void openSkill(const QString &skillId);
    // Text delivered by the global hotkey capture, with the window it came from when that is
    // known. A capture without an origin forgets the previous one, so nothing is ever sent back
    // to a window the current text did not come from.
    // False when nothing changed: the input already held the text, or an edit of it.
    bool takeCapturedText(const QString &text, std::optional<CaptureOrigin> origin = std::nullopt);
    // The window the captured text came from. The workspace offers to send back to it until
    // New Chat or another chat replaces that text.
    void setCaptureOrigin(std::optional<CaptureOrigin> origin);
    const std::optional<CaptureOrigin> &captureOrigin() const { return m_captureOrigin; }
    // Runs the capture sequence once, as a use of the global hotkey does.
    void runCapture();
    // The same for a window not shown yet: the selection is copied while the other program
    // still has the focus, and the window appears afterwards whatever the outcome.
    void runCaptureThenShow();
    // Un-minimises and raises the window (a second start of the application asks for this).
    void bringToFront();
    HotkeyRegistration *hotkeyRegistration() const { return m_hotkeyRegistration; }
    void openThemeDialog();
    // The "Settings" dialog (global hotkey, start at login, running in the background).
    void openSettingsDialog();
    // "Set up hotkey": the settings at "How capture works on this desktop".
    void openHotkeySetup();
    SettingsDialog *settingsDialog() const;
    StartAtLogin &startAtLogin() const { return *m_startAtLogin; }
    // Made with the window it closes to the tray; null before the content is first shown
    // and the settings dialog first opened.
    BackgroundMode *backgroundMode() const;
    // The "AI Provider & Model" dialog, one for the whole run.
    void openProviderSettings();
    void showProviderError(const QString &message);
    // The "Prompt Templates" dialog.
    void openTemplateManager();
    // "Export History…": the format, a folder picker and the export's progress.
    void openHistoryExport();
    // Null until first opened.
    HistoryExportDialog *historyExportDialog() const;
    // The usage dashboard, one for the whole run: it keeps its period between openings.
    void openAnalyticsDashboard();
    // "Check for Updates": the check, then the update dialog or a message box.
    void checkForUpdates();
    // Null until first opened.
    UpdateChecker *updateChecker() const;
    TemplateManagerDialog *templateManager() const;
    AnalyticsDashboard *analyticsDashboard() const;

Q_SIGNALS:
    // "Open Settings" in the provider error dialog.
    void providerSettingsRequested();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replaceWorkspace();
    void updateWidthClass();
    void applySidebarShown(bool shown);
    void orderTabs();
    void updateHotkey();
    void updateHotkeyRegistration();
    void updateCaptureGuide();
    // Keeps a GNOME shortcut we wrote in step with the hotkey: removed when it is switched
    // off, rewritten when its keys change.
    void followGnomeBinding(const GlobalHotkey &previous, const GlobalHotkey &current);
    QString captureCommand() const;
    BackgroundMode &background();
    QCoro::Task<> exportTemplates();
    QCoro::Task<> importTemplates();

    HostServices &m_services;
    HostCommands &m_commands;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<SystemAppearance> m_appearance;
    std::unique_ptr<ThemeManager> m_themes;
    QPointer<ProviderSettingsDialog> m_settingsDialog;
    QPointer<SettingsDialog> m_preferencesDialog;
    std::unique_ptr<StartAtLogin> m_startAtLogin;
    QPointer<BackgroundMode> m_background;
    QPointer<TemplateManagerDialog> m_templateManager;
    QPointer<AnalyticsDashboard> m_analytics;
    QPointer<HistoryExportDialog> m_historyExport;
    QPointer<UpdateChecker> m_updateChecker;
    ToasterToastSink m_toastSink;
    QPointer<Toaster> m_toaster;
    AppHeader *m_header = nullptr;
    HistorySidebar *m_sidebar = nullptr;
    SidebarRail *m_rail = nullptr;
    SidebarCollapse *m_collapse = nullptr;
    QWidget *m_column = nullptr;
    WorkspaceView *m_view = nullptr;
    RefineWorkspace *m_workspace = nullptr;
    QPointer<ProviderErrorDialog> m_errorDialog;
    QString m_initialPrompt;
    std::optional<CaptureOrigin> m_captureOrigin;
    HotkeyRegistration *m_hotkeyRegistration = nullptr;
    HotkeyCapture *m_capture = nullptr;
    GlobalHotkey m_registeredHotkey;
    std::optional<GlobalHotkey> m_followedHotkey;
    // Whether the desktop portal offers a remote keyboard; asked once, when Settings first
    // describes the paste route on GNOME or KDE.
    std::optional<bool> m_portalKeyboard;
    bool m_askingPortalKeyboard = false;
    bool m_registrationApplied = false;
    bool m_toldVaultDoesNotOpen = false;
    int m_generation = 0;
    WidthClass m_widthClass = WidthClass::Wide;
    bool m_started = false;
    bool m_shownOnce = false;
};

} // namespace quilltide
