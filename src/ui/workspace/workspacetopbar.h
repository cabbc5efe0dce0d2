#pragma once

#include "model/records.h"
#include "providers/modelcatalogue.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"
#include "ui/workspace/workspacemode.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QToolButton;

namespace quilltide {

class AppStore;
class HostServices;
class ModeSwitch;
class OllamaModelList;
class PopupComboBox;
class TemplatePicker;

// The row above the workspace body: the mode switch, the template picker (refine mode only), the
// provider picker with logos, the model picker and, when the chat (or the selected folder) is in a
// folder other than the default one, that folder's name.
class WorkspaceTopBar final : public QWidget {
    Q_OBJECT
public:
    // `host` is null outside the host: Ollama's installed models are not asked for then.
    WorkspaceTopBar(AppStore &store, HostServices *host, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);
    void setActiveChatId(const std::optional<QString> &chatId);
    // Highlights the mode; the template picker is only shown in refine mode.
    void setMode(WorkspaceMode mode);

    ModeSwitch *modeSwitch() const { return m_modeSwitch; }
    // Hides or shows the history sidebar; its words follow the sidebar's state.
    QToolButton *sidebarButton() const { return m_sidebarButton; }
    void setSidebarShown(bool shown);

    TemplatePicker *templatePicker() const { return m_templatePicker; }
    QComboBox *providerPicker() const { return m_providerPicker; }
    QComboBox *modelPicker() const;
    OllamaModelList *ollamaModels() const { return m_ollamaModels; }
    // The folder shown, or "" when the indicator is empty.
    QString folderName() const;
    QWidget *folderIndicator() const { return m_folder; }

Q_SIGNALS:
    void modeRequested(WorkspaceMode mode);
    void sidebarToggleRequested();

private:
    void refreshProvider();
    void refreshModels();
    // With Ollama chosen, asks its server for the installed models in the background.
    void fetchInstalledModels();
    void refreshFolder();

    AppStore &m_store;
    QToolButton *m_sidebarButton;
    ModeSwitch *m_modeSwitch;
    TemplatePicker *m_templatePicker;
    QComboBox *m_providerPicker;
    PopupComboBox *m_modelPicker;
    QWidget *m_folder;
    QLabel *m_folderIcon;
    QLabel *m_folderName;
    OllamaModelList *m_ollamaModels;
    std::optional<QString> m_activeChatId;
    QList<ModelOption> m_modelOptions;
    WidthClass m_widthClass = WidthClass::Wide;
    ThemePalette m_palette;
    bool m_sidebarShown = true;
};

} // namespace quilltide
