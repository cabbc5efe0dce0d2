#include "ui/mainwindowcontent.h"

#include "ui/providers/providersettingsdialog.h"

#include "desktop/gnomekeybinding.h"
#include "desktop/hotkeycapture.h"
#include "desktop/hotkeyregistration.h"
#include "desktop/keybindingtext.h"
#include "desktop/startatlogin.h"
#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "refine/appcore.h"
#include "refine/exchange/templatefiles.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/keyvault.h"
#include "ui/analytics/analyticsdashboard.h"
#include "ui/providers/providererrordialog.h"
#include "ui/settings/backgroundmode.h"
#include "ui/settings/captureguidebox.h"
#include "ui/settings/historyexportdialog.h"
#include "ui/settings/settingsdialog.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/sidebarcollapse.h"
#include "ui/sidebar/sidebarrail.h"
#include "ui/templates/templatemanagerdialog.h"
#include "ui/theme/applicationfonts.h"
#include "ui/theme/systemappearance.h"
#include "ui/theme/themedialog.h"
#include "ui/theme/thememanager.h"
#include "ui/toasts/toaster.h"
#include "ui/update/updatechecker.h"
#include "ui/update/updatemessagebox.h"
#include "ui/widgets/enterclicksbuttons.h"
#include "ui/widgets/instanttooltipstyle.h"
#include "ui/widgets/tabchain.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/workspacetopbar.h"
#include "ui/workspace/workspaceview.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

namespace {

// A replaced workspace may still be streaming or metering: it goes once its calls have ended,
// so their results still reach the store.
QCoro::Task<> retire(QPointer<RefineWorkspace> workspace) {
    while (workspace && (workspace->isRefining() || workspace->isCompressing()))
        co_await nextSignal(workspace.data(), &RefineWorkspace::stateChanged);
    if (!workspace)
        co_return;
    co_await workspace->waitForAnalytics();
    if (workspace)
        workspace->deleteLater();
}

} // namespace

MainWindowContent::MainWindowContent(HostServices &services, HostCommands &commands,
                                     const DataPaths &paths, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_commands(commands)
    , m_toastSink([this] { return toaster(); }) {
    setObjectName(QStringLiteral("mainWindowContent"));
    // Fonts and colours are in place before anything is drawn, and before any part is made: a
    // part made before the style sheet keeps the old typeface until the next theme switch.
    ApplicationFonts::install();
    // Made before the typeface was installed, this widget still holds the old one: it takes the
    // new one now, so every part made below inherits it.
    QEvent fontChange(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(this, &fontChange);
    m_core = std::make_unique<AppCore>(&services, paths);
    m_appearance = std::make_unique<SystemAppearance>();
    m_themes = std::make_unique<ThemeManager>(m_core->storage(), *m_appearance);
    m_column = new QWidget(this);
    m_startAtLogin = std::make_unique<StartAtLogin>(m_core->host(), m_core->storage());
    InstantToolTipStyle::install();
    // Made in the column it stays in: a widget that moves is styled again (see WorkspaceView).
    m_header = new AppHeader(m_column);
    m_sidebar = new HistorySidebar(m_core->store(), m_core->database(), commands, m_core->host(),
                                   *m_themes, m_core->storage(), this);
    m_rail = new SidebarRail(this);
    m_collapse = new SidebarCollapse(m_core->storage(), this);

    auto *columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(m_header);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_rail);
    layout->addWidget(m_sidebar);
    layout->addWidget(m_column, 1);
    // The column takes what the sidebar leaves: its parts fold by width class instead of
    // pushing the column under the sidebar.
    m_column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_column->installEventFilter(this);

    m_header->setPalette(m_themes->palette());
    m_rail->setPalette(m_themes->palette());
    connect(m_themes.get(), &ThemeManager::effectiveThemeChanged, this, [this] {
        m_header->setPalette(m_themes->palette());
        m_rail->setPalette(m_themes->palette());
    });
    connect(m_collapse, &SidebarCollapse::shownChanged, this,
            &MainWindowContent::applySidebarShown);
    connect(m_sidebar, &HistorySidebar::collapseRequested, this,
            [this] { m_collapse->setShown(false); });
    connect(m_rail, &SidebarRail::expandRequested, this, [this] { m_collapse->setShown(true); });
    connect(m_rail, &SidebarRail::newChatRequested, this, &MainWindowContent::newChat);
    connect(m_rail, &SidebarRail::searchRequested, this, &MainWindowContent::focusSearch);
    connect(m_rail, &SidebarRail::settingsRequested, this,
            [this] { m_sidebar->openSettingsMenuBeside(m_rail->settingsButton()); });
    m_sidebar->setVisible(m_collapse->isShown());
    m_rail->setVisible(!m_collapse->isShown());
    connect(m_header, &AppHeader::newChatRequested, this, &MainWindowContent::newChat);
    connect(m_header, &AppHeader::hotkeySetupRequested, this, &MainWindowContent::openHotkeySetup);
    connect(m_sidebar, &HistorySidebar::newChatRequested, this, &MainWindowContent::newChat);
    connect(m_sidebar, &HistorySidebar::openChatRequested, this, &MainWindowContent::openChat);
    connect(m_sidebar, &HistorySidebar::openSkillRequested, this, &MainWindowContent::openSkill);
    connect(m_sidebar, &HistorySidebar::providerSettingsRequested, this,
            &MainWindowContent::openProviderSettings);
    connect(m_sidebar, &HistorySidebar::settingsDialogRequested, this,
            &MainWindowContent::openSettingsDialog);
    connect(m_sidebar, &HistorySidebar::themeDialogRequested, this,
            &MainWindowContent::openThemeDialog);
    connect(m_sidebar, &HistorySidebar::templateManagerRequested, this,
            &MainWindowContent::openTemplateManager);
    connect(m_sidebar, &HistorySidebar::analyticsRequested, this,
            &MainWindowContent::openAnalyticsDashboard);
    connect(m_sidebar, &HistorySidebar::historyExportRequested, this,
            &MainWindowContent::openHistoryExport);
    connect(m_sidebar, &HistorySidebar::updateCheckRequested, this,
            &MainWindowContent::checkForUpdates);
    // "Open Settings" of the error dialog, the setup guide and Ctrl+, all open the dialog.
    connect(this, &MainWindowContent::providerSettingsRequested, this,
            &MainWindowContent::openProviderSettings);
    auto *settingsShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settingsShortcut->setContext(Qt::WindowShortcut);
    connect(settingsShortcut, &QShortcut::activated, this,
            &MainWindowContent::openProviderSettings);
    // Enter on a focused button of the window presses it; once placed in the window.
    QTimer::singleShot(0, this, [this] { new EnterClicksButtons(window()); });
    auto *newChatShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    newChatShortcut->setContext(Qt::WindowShortcut);
    connect(newChatShortcut, &QShortcut::activated, this, &MainWindowContent::newChat);
    // Ctrl+K as well, the search key of many chat programs; a text field that deletes to the
    // end of the line with it keeps it.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_F, Qt::CTRL | Qt::Key_K}) {
        auto *searchShortcut = new QShortcut(QKeySequence(keys), this);
        searchShortcut->setContext(Qt::WindowShortcut);
        connect(searchShortcut, &QShortcut::activated, this, &MainWindowContent::focusSearch);
    }
    auto *sidebarShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    sidebarShortcut->setContext(Qt::WindowShortcut);
    connect(sidebarShortcut, &QShortcut::activated, this, &MainWindowContent::toggleSidebar);
    connect(&m_core->store(), &AppStore::settingsChanged, this, &MainWindowContent::updateHotkey);
    // The change shows on screen but is not stored: say so, not only in the log.
    connect(&m_core->store(), &AppStore::writeFailed, this, [this](const QString &message) {
        m_toastSink.showToast(ToastKind::Error, QStringLiteral("Could not save: ") + message, {},
                              5000);
    });

    // The keys stay unreadable, not lost: say why, and where the way out is.
    connect(&m_core->store(), &AppStore::vaultLocked, this, [this](const QString &message) {
        m_toastSink.showToast(ToastKind::Error, message,
                              QStringLiteral("Unlock the keyring and restart, or start a new "
                                             "vault in the provider settings."),
                              10000);
    });

    connect(&m_core->store(), &AppStore::keysNotMoved, this, [this](const QString &message) {
        m_toastSink.showToast(ToastKind::Error, message, {}, 10000);
    });
    connect(&m_core->store(), &AppStore::rowsNotShown, this, [this](const QString &message) {
        m_toastSink.showToast(ToastKind::Warning, message, {}, 6000);
    });

    // A vault this run's pass phrase does not open is left alone: say so once, and where to go.
    connect(&m_core->store(), &AppStore::vaultStateChanged, this, [this] {
        if (!m_core->store().vaultDoesNotOpen() || m_toldVaultDoesNotOpen)
            return;
        m_toldVaultDoesNotOpen = true;
        m_toastSink.showToast(ToastKind::Error, KeyVault::doesNotOpenMessage(),
                              QStringLiteral("Restore a set-aside vault in the provider settings, "
                                             "or save keys there to start a new vault."),
                              10000);
    });

    // The session picks the capture route (see CaptureRoute).
    HotkeyCapture::Options captureOptions;
    m_capture = new HotkeyCapture(
        services, &m_toastSink,
        [this](const QString &text, const CaptureOrigin &origin) {
            return takeCapturedText(text, origin);
        },
        captureOptions, this);
    try {
        m_hotkeyRegistration =
            new HotkeyRegistration(services.globalShortcut(), &m_toastSink, this);
        // The badge only for keys something here hears; a combination waiting for the
        // desktop's key binding shows "Set up hotkey" instead.
        connect(m_hotkeyRegistration, &HotkeyRegistration::activeChanged, m_header,
                [this](bool active) {
                    m_header->setHotkeySetupNeeded(m_hotkeyRegistration->needsDesktopBinding());
                    m_header->setHotkeyRegistered(active);
                });
        // One use of the combination is one capture: it runs when the keys are let go.
        connect(m_hotkeyRegistration, &HotkeyRegistration::triggered, this,
                [this](const ShortcutEvent &event) {
                    if (event.state == ShortcutState::Released)
                        runCapture();
                });
    } catch (const Error &) {
        qCWarning(lcUi) << "No global shortcut service: the hotkey stays unregistered";
    }
    updateHotkey();
    replaceWorkspace();
}

MainWindowContent::~MainWindowContent() {
    // The views and workspaces refer to the store: they go before the logic does.
    delete m_errorDialog.data();
    delete m_preferencesDialog.data();
    delete m_background.data();
    delete m_sidebar;
    delete m_view;
    const auto workspaces = findChildren<RefineWorkspace *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(workspaces);
}

Toaster *MainWindowContent::toaster() {
    if (!m_toaster) {
        m_toaster = new Toaster(window());
        m_toaster->addTopEdge(m_header);
        if (m_view)
            m_toaster->addTopEdge(m_view->topBar());
    }
    return m_toaster;
}

ProviderErrorDialog *MainWindowContent::providerErrorDialog() const {
    return m_errorDialog;
}

void MainWindowContent::newChat() {
    m_core->store().closeChat();
    m_initialPrompt.clear();
    m_captureOrigin.reset();
    replaceWorkspace();
}

void MainWindowContent::openSkill(const QString &skillId) {
    const QList<Skill> &skills = m_core->store().state().savedSkills;
    const auto skill = std::find_if(skills.cbegin(), skills.cend(),
                                    [&skillId](const Skill &s) { return s.id == skillId; });
    if (skill == skills.cend())
        return;
    m_view->setMode(WorkspaceMode::SkillGenerator);
    m_view->skillGenerator()->openSaved(*skill);
}

void MainWindowContent::openChat(const QString &chatId) {
    if (m_workspace->activeChatId() != chatId) {
        // Another chat's text did not come from the captured window.
        setCaptureOrigin(std::nullopt);
        // A running call belongs to the chat it started in: it finishes there in the
        // background, as after New Chat, while a fresh workspace shows the chat asked for.
        if (m_workspace->isBusy())
            replaceWorkspace();
    }
    m_workspace->openChat(chatId);
}

void MainWindowContent::toggleSidebar() {
    m_collapse->toggle();
}

void MainWindowContent::focusSearch() {
    m_collapse->setShown(true);
    m_sidebar->searchField()->setFocus(Qt::ShortcutFocusReason);
    m_sidebar->searchField()->selectAll();
}

void MainWindowContent::applySidebarShown(bool shown) {
    // The keyboard leaves a part that goes away for its counterpart.
    QWidget *focus = QApplication::focusWidget();
    const bool focusGoes =
        focus && (shown ? m_rail : static_cast<QWidget *>(m_sidebar))->isAncestorOf(focus);
    m_sidebar->setVisible(shown);
    m_rail->setVisible(!shown);
    m_view->topBar()->setSidebarShown(shown);
    if (focusGoes) {
        if (shown)
            m_sidebar->collapseButton()->setFocus(Qt::OtherFocusReason);
        else
            m_rail->expandButton()->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindowContent::runCapture() {
    m_capture->run();
}

void MainWindowContent::runCaptureThenShow() {
    [](QPointer<MainWindowContent> self, HotkeyCapture *capture) -> QCoro::Task<> {
        co_await capture->run();
        if (self && !self->window()->isVisible())
            self->bringToFront();
    }(this, m_capture);
}

void MainWindowContent::bringToFront() {
    [](HostServices &services) -> QCoro::Task<> {
        try {
            co_await services.window().unminimize();
            co_await services.window().setFocus();
        } catch (const Error &error) {
            qCWarning(lcUi).noquote() << "Failed to bring window to front:" << error.message();
        }
    }(m_services);
}

void MainWindowContent::setCaptureOrigin(std::optional<CaptureOrigin> origin) {
    if (origin && origin->isEmpty())
        origin.reset();
    m_captureOrigin = std::move(origin);
    m_view->setCaptureOrigin(m_captureOrigin);
}

bool MainWindowContent::takeCapturedText(const QString &text, std::optional<CaptureOrigin> origin) {
    if (origin && origin->isEmpty())
        origin.reset();
    m_captureOrigin = std::move(origin);
    // Handing a chat over opens it at once, so no chat is ever waiting here.
    const QString previous = m_initialPrompt;
    m_initialPrompt = text;
    if (previous.isEmpty()) {
        replaceWorkspace();
        return true;
    }
    m_view->setCaptureOrigin(m_captureOrigin);
    // A later capture only replaces the input: the chat stays, and its next refine counts
    // as an input change.
    if (text != previous && !text.isEmpty()) {
        m_view->setInputText(text);
        return true;
    }
    // The same text again fills an input the user emptied, but never undoes an edit.
    if (m_workspace->inputText().isEmpty() && !text.isEmpty()) {
        m_view->setInputText(text);
        return true;
    }
    return false;
}

void MainWindowContent::openProviderSettings() {
    if (!m_settingsDialog) {
        m_settingsDialog = new ProviderSettingsDialog(m_core->store(), m_core->host(), window());
        m_settingsDialog->setPalette(m_themes->palette());
        connect(m_themes.get(), &ThemeManager::effectiveThemeChanged, m_settingsDialog,
                [this] { m_settingsDialog->setPalette(m_themes->palette()); });
    }
    m_settingsDialog->open();
}

TemplateManagerDialog *MainWindowContent::templateManager() const {
    return m_templateManager;
}

AnalyticsDashboard *MainWindowContent::analyticsDashboard() const {
    return m_analytics;
}

void MainWindowContent::openTemplateManager() {
    if (!m_templateManager) {
        m_templateManager = new TemplateManagerDialog(m_core->store(), window());
        m_templateManager->setPalette(m_themes->palette());
        connect(m_themes.get(), &ThemeManager::effectiveThemeChanged, m_templateManager,
                [this] { m_templateManager->setPalette(m_themes->palette()); });
        connect(m_templateManager, &TemplateManagerDialog::exportRequested, this,
                [this] { exportTemplates(); });
        connect(m_templateManager, &TemplateManagerDialog::importRequested, this,
                [this] { importTemplates(); });
    }
    m_templateManager->open();
}

QCoro::Task<> MainWindowContent::exportTemplates() {
    QPointer<MainWindowContent> self(this);
    std::optional<QString> done;
    QString failure;
    try {
        done = co_await TemplateFiles::exportTemplates(m_services, m_core->store());
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        m_toastSink.showToast(ToastKind::Error, QStringLiteral("Export failed"), failure, 5000);
    else if (done)
        m_toastSink.showToast(ToastKind::Success, *done, {}, 3000);
}

QCoro::Task<> MainWindowContent::importTemplates() {
    QPointer<MainWindowContent> self(this);
    std::optional<QString> done;
    QString failure;
    try {
        done = co_await TemplateFiles::importTemplates(m_services, m_core->store());
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        m_toastSink.showToast(ToastKind::Error, QStringLiteral("Import failed"), failure, 5000);
    else if (done)
        m_toastSink.showToast(ToastKind::Success, *done, {}, 3000);
}

HistoryExportDialog *MainWindowContent::historyExportDialog() const {
    return m_historyExport;
}

void MainWindowContent::openHistoryExport() {
    if (!m_historyExport) {
        m_historyExport = new HistoryExportDialog(m_core->database(), m_core->host(), window());
        connect(m_historyExport, &HistoryExportDialog::exported, this,
                [this](int chats, const QString &folder) {
                    m_toastSink.showToast(
                        ToastKind::Success, QStringLiteral("History exported"),
                        QStringLiteral("%1 chats written to %2").arg(chats).arg(folder), 4000);
                });
    }
    m_historyExport->open();
}

void MainWindowContent::openAnalyticsDashboard() {
    if (!m_analytics) {
        AnalyticsDashboard::SummaryLoader loader;
        if (HistoryDatabase *database = m_core->database())
            loader = AnalyticsDashboard::loaderFor(*database);
        else
            loader = [](std::optional<qint64>) -> QCoro::Task<AnalyticsSummary> {
                co_return AnalyticsSummary{};
            };
        m_analytics = new AnalyticsDashboard(std::move(loader), window());
        m_analytics->setPalette(m_themes->palette());
        connect(m_themes.get(), &ThemeManager::effectiveThemeChanged, m_analytics,
                [this] { m_analytics->setPalette(m_themes->palette()); });
    }
    m_analytics->open();
}

UpdateChecker *MainWindowContent::updateChecker() const {
    return m_updateChecker;
}

void MainWindowContent::checkForUpdates() {
    // One checker for the run, so the update dialog keeps its state between openings.
    if (!m_updateChecker) {
        m_updateChecker = new UpdateChecker(m_services, m_commands, window());
        m_updateChecker->operations().setStartAtLoginDeclined(
            [self = QPointer<MainWindowContent>(this)] {
                return self && self->m_startAtLogin->turnedOffByUser();
            });
    }
    m_updateChecker->checkForUpdates();
}

BackgroundMode &MainWindowContent::background() {
    if (!m_background) {
        m_background = new BackgroundMode(m_core->storage(), window(),
                                          QSystemTrayIcon::isSystemTrayAvailable(), this);
        connect(m_background, &BackgroundMode::showRequested, this,
                &MainWindowContent::bringToFront);
        connect(m_background, &BackgroundMode::captureRequested, this,
                &MainWindowContent::runCapture);
    }
    return *m_background;
}

BackgroundMode *MainWindowContent::backgroundMode() const {
    return m_background;
}

SettingsDialog *MainWindowContent::settingsDialog() const {
    return m_preferencesDialog;
}

void MainWindowContent::openSettingsDialog() {
    if (!m_preferencesDialog) {
        m_preferencesDialog =
            new SettingsDialog(m_core->store(), *m_startAtLogin, background(), window());
        m_preferencesDialog->setPalette(m_themes->palette());
        connect(m_themes.get(), &ThemeManager::effectiveThemeChanged, m_preferencesDialog,
                [this] { m_preferencesDialog->setPalette(m_themes->palette()); });
        CaptureGuideBox::Actions actions;
        actions.tryCapture = [this]() -> QCoro::Task<HotkeyCapture::Outcome> {
            return m_capture->run();
        };
        actions.addGnomeBinding = [this](QString accelerator, QString command) -> QCoro::Task<> {
            return
                [](HostServices &services, QString accelerator, QString command) -> QCoro::Task<> {
                    GnomeKeybinding binding(services.shell());
                    co_await binding.write(accelerator, command);
                    qCInfo(lcUi).noquote() << "GNOME custom shortcut written for" << accelerator;
                }(m_services, std::move(accelerator), std::move(command));
        };
        actions.copyText = [this](const QString &text) {
            [](HostServices &services, QString text) -> QCoro::Task<> {
                try {
                    co_await services.clipboard().writeText(text);
                } catch (const Error &error) {
                    qCWarning(lcUi).noquote() << "Failed to copy:" << error.message();
                }
            }(m_services, text);
        };
        m_preferencesDialog->captureGuide()->setActions(std::move(actions));
    }
    updateCaptureGuide();
    m_preferencesDialog->open();
}

void MainWindowContent::openHotkeySetup() {
    openSettingsDialog();
    m_preferencesDialog->openHotkeySetup();
}

QString MainWindowContent::captureCommand() const {
    const QString executable = QCoreApplication::applicationFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("quilltide"));
    return KeyBindingText::captureCommand(QFileInfo(executable).canonicalFilePath(),
                                          onPath.isEmpty() ? QString()
                                                           : QFileInfo(onPath).canonicalFilePath());
}

void MainWindowContent::updateCaptureGuide() {
    if (!m_preferencesDialog)
        return;
    CaptureGuideBox::Situation situation;
    try {
        situation.platform = m_services.osInfo().platform();
        situation.session = m_services.osInfo().desktopSession();
    } catch (const Error &) {
        // Without the service: the defaults, an X11 Linux.
    }
    try {
        situation.hotkeyRoute = m_services.globalShortcut().route();
    } catch (const Error &) {
        situation.hotkeyRoute = ShortcutRoute::DesktopBinding;
    }
    situation.accelerator = m_core->store().settings().globalHotkey.shortcut;
    situation.command = captureCommand();
    const DesktopSession &session = situation.session;
    const bool portalDesktop = session.wayland && (session.desktop == DesktopKind::Gnome ||
                                                   session.desktop == DesktopKind::Kde);
    m_preferencesDialog->setPasteIntoOthersOffered(portalDesktop);
    situation.portalPaste.switchedOn = m_core->store().settings().pasteIntoOthers;
    situation.portalPaste.offered = m_portalKeyboard.value_or(false);
    m_preferencesDialog->captureGuide()->setSituation(situation);
    if (portalDesktop && !m_portalKeyboard && !m_askingPortalKeyboard &&
        m_services.hasRemoteDesktop()) {
        m_askingPortalKeyboard = true;
        [](QPointer<MainWindowContent> self, HostServices &services) -> QCoro::Task<> {
            const bool offered = co_await services.remoteDesktop().offersKeyboard();
            if (!self)
                co_return;
            self->m_portalKeyboard = offered;
            self->m_askingPortalKeyboard = false;
            self->updateCaptureGuide();
        }(this, m_services);
    }
}

void MainWindowContent::followGnomeBinding(const GlobalHotkey &previous,
                                           const GlobalHotkey &current) {
    const bool wasOn = previous.enabled && !previous.shortcut.isEmpty();
    const bool isOn = current.enabled && !current.shortcut.isEmpty();
    if (!wasOn || (isOn && previous.shortcut == current.shortcut))
        return;
    DesktopSession session;
    try {
        session = m_services.osInfo().desktopSession();
    } catch (const Error &) {
        return;
    }
    if (session.desktop != DesktopKind::Gnome || !session.gsettings)
        return;
    // Only an entry of ours is touched, and only when it is there.
    [](HostServices &services, GlobalHotkey current, QString command) -> QCoro::Task<> {
        try {
            GnomeKeybinding binding(services.shell());
            if (!co_await binding.isWritten())
                co_return;
            if (current.enabled && !current.shortcut.isEmpty()) {
                co_await binding.write(current.shortcut, command);
                qCInfo(lcUi).noquote() << "GNOME custom shortcut moved to" << current.shortcut;
            } else {
                co_await binding.remove();
                qCInfo(lcUi) << "GNOME custom shortcut removed with the hotkey";
            }
        } catch (const Error &error) {
            qCWarning(lcUi).noquote()
                << "Failed to update the GNOME custom shortcut:" << error.message();
        }
    }(m_services, current, captureCommand());
}

void MainWindowContent::openThemeDialog() {
    auto *dialog = new ThemeDialog(*m_themes, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindowContent::showProviderError(const QString &message) {
    if (!m_errorDialog) {
        m_errorDialog = new ProviderErrorDialog(m_themes->palette(), window());
        m_errorDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_errorDialog, &ProviderErrorDialog::openSettingsRequested, this,
                &MainWindowContent::providerSettingsRequested);
    }
    m_errorDialog->setMessage(message);
    m_errorDialog->open();
}

void MainWindowContent::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Shown means placed in its window: closing that window may now keep the run going.
    if (window() != this)
        background();
    updateWidthClass();
    orderTabs();
    // The window opens ready for typing, not on the first button of the column or rail.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_view->inputPane()->editor()->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindowContent::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A window too narrow for the column beside the sidebar folds it.
    m_collapse->setContentWidth(width());
}

bool MainWindowContent::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // The vault and the loads start once the content has first been drawn: the key
    // derivation and the history load then never hold up or slow down the first frame.
    if (event->type() == QEvent::Paint && !m_started) {
        m_started = true;
        QTimer::singleShot(0, this, [this] { m_core->startUp(); });
    }
    return handled;
}

bool MainWindowContent::eventFilter(QObject *watched, QEvent *event) {
    // The column also changes width when the sidebar is shown or hidden.
    if (watched == m_column && event->type() == QEvent::Resize)
        updateWidthClass();
    return QWidget::eventFilter(watched, event);
}

void MainWindowContent::replaceWorkspace() {
    // A generation still running goes on in the new view, in the mode it was shown in.
    SkillGenerator *generating = nullptr;
    WorkspaceMode mode = WorkspaceMode::Refine;
    if (m_view) {
        m_view->hide();
        if (m_view->skillGenerator()->isGenerating()) {
            mode = m_view->mode();
            generating = m_view->releaseSkillGenerator();
        }
        delete m_view;
        m_view = nullptr;
    }
    if (m_workspace) {
        // Its view is gone: a failure of a call still running is reported from here.
        connect(m_workspace, &RefineWorkspace::providerError, this,
                &MainWindowContent::showProviderError);
        m_workspace->sendToBackground();
        retire(m_workspace);
    }
    AppCore &core = *m_core;
    m_workspace =
        new RefineWorkspace(core.store(), core.host(), core.database(), &m_toastSink, this);
    m_view =
        new WorkspaceView(*m_workspace, core.store(), core.host(), *m_themes, m_column, generating);
    m_view->setMode(mode);
    m_view->setWidthClass(m_widthClass);
    static_cast<QVBoxLayout *>(m_column->layout())->addWidget(m_view, 1);
    m_view->show();
    if (m_toaster)
        m_toaster->addTopEdge(m_view->topBar());
    m_view->topBar()->setSidebarShown(m_collapse->isShown());
    connect(m_view->topBar(), &WorkspaceTopBar::sidebarToggleRequested, this,
            &MainWindowContent::toggleSidebar);
    connect(m_view, &WorkspaceView::providerError, this, &MainWindowContent::showProviderError);
    connect(m_view, &WorkspaceView::providerSettingsRequested, this,
            &MainWindowContent::openProviderSettings);
    orderTabs();
    if (!m_initialPrompt.isEmpty())
        m_view->setInputText(m_initialPrompt);
    if (m_captureOrigin)
        m_view->setCaptureOrigin(m_captureOrigin);
    ++m_generation;
}

void MainWindowContent::orderTabs() {
    // Tab goes down the left column, then the header, then the workspace. Placing a widget in
    // the window, or making one, changes the window's chain: this follows each of those.
    setTabChain(QList<QWidget *>{m_rail->settingsButton(), m_header->setupHotkeyButton(),
                                 m_header->newChatButton()});
}

void MainWindowContent::updateWidthClass() {
    // The workspace's controls share the column beside the sidebar, not the whole window.
    const WidthClass widthClass = widthClassFor(m_column->width());
    if (widthClass == m_widthClass)
        return;
    m_widthClass = widthClass;
    m_header->setWidthClass(widthClass);
    m_view->setWidthClass(widthClass);
}

void MainWindowContent::updateHotkey() {
    QString platform;
    try {
        platform = m_services.osInfo().platform();
    } catch (const Error &) {
        // Without the service the platform is the one we were built for.
        platform = QStringLiteral("linux");
    }
    const GlobalHotkey &hotkey = m_core->store().settings().globalHotkey;
    m_header->setHotkey(hotkey, platform);
    if (m_followedHotkey && *m_followedHotkey != hotkey)
        followGnomeBinding(*m_followedHotkey, hotkey);
    m_followedHotkey = hotkey;
    updateHotkeyRegistration();
    updateCaptureGuide();
}

void MainWindowContent::updateHotkeyRegistration() {
    const GlobalHotkey &hotkey = m_core->store().settings().globalHotkey;
    // Other settings changing leaves a registration alone.
    if (!m_hotkeyRegistration || (hotkey == m_registeredHotkey && m_registrationApplied))
        return;
    m_registeredHotkey = hotkey;
    m_registrationApplied = true;
    m_hotkeyRegistration->apply(hotkey);
}

} // namespace quilltide
