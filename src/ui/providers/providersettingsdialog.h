#pragma once

#include "model/records.h"
#include "providers/modelcatalogue.h"
#include "providers/providerregistry.h"
#include "ui/theme/themepalette.h"

#include <QDialog>
#include <QHash>

class QAction;
class QFrame;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quilltide {

class AppStore;
class HostServices;
class OllamaModelList;
class PopupComboBox;
class ProviderResourcesPanel;

// The modal "AI Provider & Model" dialog. It edits a working copy of the provider settings
// (keys of every keyed provider, the active provider and model, endpoint bases, custom
// models) and commits it on Save: the settings to the store at once, the keys to the vault in
// the background. Any other way of closing discards the working copy. Keys are masked unless
// the user shows them, every opening starts masked again, and keys are never logged.
class ProviderSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    // What Save commits, apart from the custom-model text.
    struct WorkingCopy {
        ApiKeys apiKeys;
        ProviderId provider = ProviderId::openai;
        QString model;
        QString ollamaBaseUrl;
        QString vercelGatewayUrl;
        QString openrouterGatewayUrl;
        CustomModels customModels;
    };

    // `host` is null outside the host; resource links then only log that they cannot open.
    ProviderSettingsDialog(AppStore &store, HostServices *host, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);

    const WorkingCopy &workingCopy() const { return m_working; }
    ProviderGroup selectedGroup() const { return m_group; }
    bool showsKeys() const { return m_showKeys; }
    QString customModelText() const { return m_customText; }

    QPushButton *tabButton(ProviderGroup group) const { return m_tabs.value(int(group)); }
    QPushButton *providerButton(ProviderId id) const { return m_providerButtons.value(int(id)); }
    QPushButton *resourcesButton(ProviderGroup group) const {
        return m_resourcesButtons.value(int(group));
    }
    // The key field of the shown tab, or null on the local tab, which has none.
    QLineEdit *keyField() const;
    // The eye button of the shown tab's key field.
    QAction *showKeysAction() const;
    QLineEdit *serverUrlField() const { return m_serverUrl; }
    QLineEdit *vercelGatewayField() const { return m_vercelGateway; }
    QLineEdit *openrouterGatewayField() const { return m_openrouterGateway; }
    QComboBox *modelPicker() const;
    // Asks the Ollama server again for its installed models; shown only for Ollama.
    QToolButton *refreshModelsButton() const { return m_refreshModels; }
    // Why the installed models are missing; shown only for Ollama after a failed request.
    QLabel *ollamaNote() const { return m_ollamaNote; }
    OllamaModelList *ollamaModels() const { return m_ollamaModels; }
    QLineEdit *customModelField() const { return m_customField; }
    QPushButton *addCustomModelButton() const { return m_addCustom; }
    // The identifiers of the shown custom-model list, in order.
    QStringList listedCustomModels() const;
    QToolButton *removeCustomModelButton(const QString &id) const;
    QLabel *loadingNote() const { return m_loadingNote; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    // Shown while the key vault is locked: what happened, and the way out.
    QFrame *vaultNote() const { return m_vaultNote; }
    QLabel *vaultNoteText() const { return m_vaultNoteText; }
    QPushButton *startNewVaultButton() const { return m_startNewVault; }
    QPushButton *restoreVaultButton() const { return m_restoreVault; }
    ProviderResourcesPanel *resourcesPanel() const { return m_resources; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct KeyRow {
        QLineEdit *field = nullptr;
        QAction *eye = nullptr;
    };

    QWidget *buildTab(ProviderGroup group);
    KeyRow buildKeyRow(QWidget *page, QVBoxLayout *layout);
    QWidget *buildModelSection();

    void resetFromStore();
    void onStoreSettingsChanged();
    void chooseGroup(ProviderGroup group);
    void selectProvider(ProviderId id);
    void addCustomModel();
    void removeCustomModel(const QString &id);
    void save();
    void startNewVault();
    void restoreSetAsideVault();
    void refreshVaultNote();

    void refresh();
    void refreshTabs();
    void refreshKeyFields();
    void refreshUrlFields();
    void refreshModels();
    // With Ollama chosen, asks its server for the installed models in the background.
    void fetchInstalledModels();
    void refreshCustomList();
    void refreshLoadingNote();
    void applyStyle();
    void applyIcons();

    AppStore &m_store;
    ThemePalette m_palette = ThemePalette::dark();
    WorkingCopy m_working;
    ProviderGroup m_group = ProviderGroup::providers;
    // The stored values whose change resets the working copy while the dialog is open.
    ApiKeys m_seenKeys;
    ProviderId m_seenProvider = ProviderId::openai;
    QString m_seenModel;
    bool m_keysLoaded = false;
    // Kept from one opening to the next.
    QString m_customText;
    // Reset on every opening.
    bool m_showKeys = false;

    QLabel *m_loadingNote;
    QFrame *m_vaultNote;
    QLabel *m_vaultNoteText;
    QPushButton *m_startNewVault;
    QPushButton *m_restoreVault;
    // The outcome of "Start a new vault" in this run, shown in place of the locked note.
    QString m_vaultOutcome;
    bool m_startingNewVault = false;
    QHash<int, QPushButton *> m_tabs;
    QStackedWidget *m_pages;
    QHash<int, QPushButton *> m_providerButtons;
    QHash<int, QPushButton *> m_resourcesButtons;
    QHash<int, KeyRow> m_keyRows;
    QLineEdit *m_serverUrl = nullptr;
    QLabel *m_vercelGatewayLabel = nullptr;
    QLineEdit *m_vercelGateway = nullptr;
    QLabel *m_openrouterGatewayLabel = nullptr;
    QLineEdit *m_openrouterGateway = nullptr;
    PopupComboBox *m_modelPicker = nullptr;
    QToolButton *m_refreshModels = nullptr;
    QLabel *m_ollamaNote = nullptr;
    OllamaModelList *m_ollamaModels;
    QList<ModelOption> m_modelOptions;
    QLineEdit *m_customField = nullptr;
    QPushButton *m_addCustom = nullptr;
    QWidget *m_customList = nullptr;
    QVBoxLayout *m_customListLayout = nullptr;
    QHash<QString, QToolButton *> m_removeButtons;
    QPushButton *m_cancel;
    QPushButton *m_save;
    ProviderResourcesPanel *m_resources;
};

} // namespace quilltide
