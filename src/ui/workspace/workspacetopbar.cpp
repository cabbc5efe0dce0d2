/*
 * Lets the user pick provider, model and mode, and names the folder the work belongs to. A pick is
 * written to the store's settings and nothing else; the pickers are then set again from those
 * settings on settingsChanged, so the store stays the one source of the choice. Clicks on the mode
 * switch and the sidebar button are only passed on as signals, and the owner answers with setMode
 * and setSidebarShown. The folder name is worked out again whenever the chat id, the history, the
 * folders or the width class change. Icons are drawn from the palette, so they first appear with
 * setPalette.
 */
#include "ui/workspace/workspacetopbar.h"

#include "providers/ollamamodellist.h"
#include "providers/providerregistry.h"
#include "storage/appstore.h"
#include "ui/providers/providerlogos.h"
#include "ui/templates/templatepicker.h"
#include "ui/widgets/flowlayout.h"
#include "ui/widgets/popupcombobox.h"
#include "ui/widgets/svgicons.h"
#include "ui/widgets/wheelguard.h"
#include "ui/workspace/modeswitch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace quilltide {

WorkspaceTopBar::WorkspaceTopBar(AppStore &store, HostServices *host, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_sidebarButton(new QToolButton(this))
    , m_modeSwitch(new ModeSwitch(this))
    , m_templatePicker(new TemplatePicker(store, this))
    , m_providerPicker(new QComboBox(this))
    , m_modelPicker(new PopupComboBox(this))
    , m_folder(new QWidget(this))
    , m_folderIcon(new QLabel(m_folder))
    , m_folderName(new QLabel(m_folder))
    , m_ollamaModels(new OllamaModelList(host, this)) {
    setObjectName(QStringLiteral("workspaceTopBar"));

    m_sidebarButton->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarButton->setAutoRaise(true);
    m_sidebarButton->setFixedSize(32, 32);
    m_sidebarButton->setIconSize(QSize(16, 16));
    connect(m_sidebarButton, &QToolButton::clicked, this, &WorkspaceTopBar::sidebarToggleRequested);
    // No palette has been given yet, so this call sets the words of the button; its icon follows
    // when setPalette repeats the call.
    setSidebarShown(true);

    m_providerPicker->setObjectName(QStringLiteral("providerPicker"));
    m_providerPicker->setAccessibleName(QStringLiteral("AI provider"));
    m_providerPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The id string stored with each item, not its label, is what refreshProvider, setPalette and
    // the handler below look up.
    for (ProviderId id : providerDisplayOrder())
        m_providerPicker->addItem(providerDisplayName(id), providerIdToString(id));

    m_modelPicker->setObjectName(QStringLiteral("modelPicker"));
    m_modelPicker->setAccessibleName(QStringLiteral("Model"));
    m_modelPicker->setPlaceholderText(QStringLiteral("Select model"));
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_modelPicker->setMinimumWidth(140);
    WheelGuard::install(m_providerPicker);
    WheelGuard::install(m_modelPicker);

    m_folder->setObjectName(QStringLiteral("folderIndicator"));
    m_folderName->setProperty("muted", true);
    auto *folderLayout = new QHBoxLayout(m_folder);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(6);
    folderLayout->addWidget(m_folderIcon);
    folderLayout->addWidget(m_folderName);

    // In a narrow column the pickers move to a second line instead of over each other.
    auto *layout = new FlowLayout(this, 8);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(m_sidebarButton);
    layout->addWidget(m_modeSwitch);
    layout->addWidget(m_templatePicker);
    layout->addWidget(m_providerPicker);
    layout->addWidget(m_modelPicker);
    layout->addWidget(m_folder);

    connect(m_modeSwitch, &ModeSwitch::modeRequested, this, &WorkspaceTopBar::modeRequested);
    // QComboBox::activated comes from the user's choice and not from setCurrentIndex, so
    // refreshProvider can move the selection without writing the settings again.
    connect(m_providerPicker, &QComboBox::activated, this, [this](int index) {
        const auto id = providerIdFromString(m_providerPicker->itemData(index).toString());
        if (!id)
            return;
        // Provider and its first model change together, so no call sees a mismatched pair.
        m_store.updateSettings([id](AppSettings &settings) {
            settings.provider = *id;
            settings.model = firstModel(*id);
        });
    });
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        const QString model = m_modelPicker->itemData(index).toString();
        m_store.updateSettings([&model](AppSettings &settings) { settings.model = model; });
    });
    connect(&m_store, &AppStore::settingsChanged, this, [this] {
        refreshProvider();
        refreshModels();
    });
    // The fetch starts as the list opens; its answer comes later through OllamaModelList::changed,
    // which fills the list again.
    connect(m_modelPicker, &PopupComboBox::popupAboutToShow, this,
            &WorkspaceTopBar::fetchInstalledModels);
    connect(m_ollamaModels, &OllamaModelList::changed, this, &WorkspaceTopBar::refreshModels);
    connect(&m_store, &AppStore::historyChanged, this, &WorkspaceTopBar::refreshFolder);
    connect(&m_store, &AppStore::foldersChanged, this, &WorkspaceTopBar::refreshFolder);
    refreshProvider();
    refreshModels();
    refreshFolder();
}

void WorkspaceTopBar::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_modeSwitch->setPalette(palette);
    m_templatePicker->setPalette(palette);
    for (int i = 0; i < m_providerPicker->count(); ++i) {
        if (const auto id = providerIdFromString(m_providerPicker->itemData(i).toString()))
            m_providerPicker->setItemIcon(i, ProviderLogos::icon(*id, palette.foreground));
    }
    // Drawn for the screen's pixel ratio, so the 16 pixel icon stays sharp on a scaled display.
    m_folderIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("folder")),
                                             palette.mutedForeground, 16, devicePixelRatioF()));
    // The state is unchanged; the call is repeated to redraw the icon in the new colour.
    setSidebarShown(m_sidebarShown);
}

void WorkspaceTopBar::setSidebarShown(bool shown) {
    m_sidebarShown = shown;
    const QString label = shown ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
    m_sidebarButton->setAccessibleName(label);
    m_sidebarButton->setToolTip(label + QStringLiteral(" (Ctrl+B)"));
    // Without a valid foreground there is no palette yet to draw the icon with.
    if (m_palette.foreground.isValid())
        m_sidebarButton->setIcon(
            SvgIcons::icon(SvgIcons::lucide(shown ? QStringLiteral("panel-left-close")
                                                  : QStringLiteral("panel-left-open")),
                           m_palette.foreground));
}

void WorkspaceTopBar::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    m_modeSwitch->setWidthClass(widthClass);
    refreshFolder();
}

void WorkspaceTopBar::setMode(WorkspaceMode mode) {
    m_modeSwitch->setMode(mode);
    m_templatePicker->setVisible(mode == WorkspaceMode::Refine);
}

// The view passes the id on every state refresh, so an unchanged one, two empty ones included,
// ends here without a search through the folders.
void WorkspaceTopBar::setActiveChatId(const std::optional<QString> &chatId) {
    if (chatId == m_activeChatId)
        return;
    m_activeChatId = chatId;
    refreshFolder();
}

// isVisibleTo asks whether the indicator itself is hidden, not whether the window is on screen, so
// the name is right even before the bar is first shown.
QString WorkspaceTopBar::folderName() const {
    return m_folder->isVisibleTo(this) ? m_folderName->text() : QString();
}

// A provider missing from the list gives index -1, which leaves the picker with no selection.
void WorkspaceTopBar::refreshProvider() {
    const int index = m_providerPicker->findData(providerIdToString(m_store.settings().provider));
    m_providerPicker->setCurrentIndex(index);
}

QComboBox *WorkspaceTopBar::modelPicker() const {
    return m_modelPicker;
}

void WorkspaceTopBar::fetchInstalledModels() {
    const AppSettings &settings = m_store.settings();
    if (settings.provider == ProviderId::ollama)
        m_ollamaModels->refresh(settings.ollamaBaseUrl);
}

void WorkspaceTopBar::refreshModels() {
    const AppSettings &settings = m_store.settings();
    QList<ModelOption> options = modelOptions(settings.provider, settings.customModels);
    if (settings.provider == ProviderId::ollama) {
        // The installed models are asked for when the list opens; until then the chosen one,
        // perhaps picked from them in the settings dialog, is listed on its own.
        QStringList installed = m_ollamaModels->models();
        // A chosen model that the server did not report must still be found by findData below:
        // with "a" and "b" installed and "c" chosen, the list passed on is a, b, c.
        if (!settings.model.isEmpty() && !installed.contains(settings.model))
            installed.append(settings.model);
        options = OllamaModelList::merged(std::move(options), installed);
    }
    // The items are rebuilt only when they differ, so a change to some other setting does not
    // clear a list that may be open.
    if (options != m_modelOptions) {
        m_modelOptions = options;
        m_modelPicker->clear();
        for (const ModelOption &option : options)
            m_modelPicker->addItem(option.label, option.value);
    }
    // Needed even when the items stay, since the chosen model may have changed alone. A model not
    // in the list gives -1, and the placeholder text shows.
    m_modelPicker->setCurrentIndex(m_modelPicker->findData(settings.model));
}

// An open chat decides alone: if it has no folder, or the store does not know it, no folder is
// shown, even with one selected in the sidebar. The selected folder counts only without a chat.
void WorkspaceTopBar::refreshFolder() {
    const AppState &state = m_store.state();
    std::optional<QString> folderId = state.selectedFolderId;
    if (m_activeChatId) {
        const HistoryItem *chat = m_store.getHistoryItem(*m_activeChatId);
        folderId = chat ? chat->folderId : std::nullopt;
    }
    const Folder *shown = nullptr;
    if (folderId) {
        for (const Folder &folder : state.folders) {
            if (folder.id == *folderId && !folder.isDefault && folder.id != defaultFolderId) {
                shown = &folder;
                break;
            }
        }
    }
    m_folderName->setText(shown ? shown->name : QString());
    m_folder->setAccessibleName(shown ? QStringLiteral("Folder: ") + shown->name : QString());
    // A narrow bar hides the indicator though its name is set, and folderName() then returns an
    // empty string too.
    m_folder->setVisible(shown && m_widthClass != WidthClass::Narrow);
}

} // namespace quilltide
