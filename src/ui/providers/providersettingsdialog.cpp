/*
 * Builds a modal dialog in which the user picks a provider, its API key, its server or gateway URL
 * and a model, and which also reports on the key vault. User edits go into m_working, a private
 * copy of the settings, and the refresh methods push that copy back into the widgets.
 * resetFromStore() fills the copy from AppStore when the dialog is built or shown, when a key load
 * ends and when keys, provider or model change elsewhere. save() writes the copy back, and is
 * blocked until the keys have been loaded. Vault requests run as coroutines that may outlive the
 * dialog, so they report back through a guarded pointer.
 */
#include "ui/providers/providersettingsdialog.h"

#include "host/error.h"
#include "providers/ollamamodellist.h"
#include "storage/appstore.h"
#include "storage/keyvault.h"
#include "ui/providers/providerlogos.h"
#include "ui/providers/providerresourcespanel.h"
#include "ui/theme/themestylesheet.h"
#include "ui/widgets/popupcombobox.h"
#include "ui/widgets/svgicons.h"
#include "ui/widgets/wheelguard.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kDialogWidth = 560;
// Pixels a custom model ID may take before it is elided. At the minimum dialog width the content
// is 560 - 24 - 24 = 512 wide, so 440 leaves 72 for the spacing and the remove button.
constexpr int kCustomIdWidth = 440;

// Fixed texts of one provider group. The strings are read with fromLatin1(), so they must stay
// within Latin-1; icon is a lucide icon name.
struct TabText {
    ProviderGroup group;
    const char *label;
    const char *icon;
    const char *heading;
};

// The order here is the left-to-right order of the tab buttons. The pages follow providerGroups()
// instead, and the two may differ because a tab finds its page by group.
constexpr TabText kTabs[] = {
    {ProviderGroup::local, "Local", "server", "Local Provider"},
    {ProviderGroup::gateway, "AI Gateway", "cloud", "AI Gateway"},
    {ProviderGroup::providers, "AI Providers", "cpu", "AI Provider"},
};

// The returned reference points into the static table, so it stays valid for the whole run.
const TabText &tabText(ProviderGroup group) {
    for (const TabText &tab : kTabs)
        if (tab.group == group)
            return tab;
    // A group missing from the table gets the texts of the last entry.
    return kTabs[2];
}

// Holds only as long as the constructor adds the pages in the order of providerGroups(): a group
// at position 1 there has to be page 1 in m_pages.
int pageIndex(ProviderGroup group) {
    return int(providerGroups().indexOf(group));
}

// The object name is what a style sheet can match on, so field labels and tab headings made here
// share one look.
QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("cardSubheading"));
    return label;
}

// Buttons here never act on Enter: Enter belongs to the custom-model field, and a stray Enter
// must not save.
QPushButton *plainButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter would then
    // click it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Qt matches property selectors of a style sheet when a widget is polished. After a dynamic
// property such as "selected" or "variant" changes, the old look stays until the widget is
// polished again.
void restyle(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// setText() moves the cursor to the end and drops the selection and the undo history even for
// equal text. The check lets refresh() run while the user is in a field without disturbing it.
void setTextIfChanged(QLineEdit *field, const QString &text) {
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// The note's label and buttons take m_vaultNote as parent, so the class has to declare that member
// before them. The body builds the widgets first and calls applyStyle() and resetFromStore() last:
// the first looks the tab bar up by name, the second ends in refresh(), which touches nearly every
// widget made before it.
ProviderSettingsDialog::ProviderSettingsDialog(AppStore &store, HostServices *host, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_loadingNote(new QLabel(QStringLiteral("(Loading API keys...)"), this))
    , m_vaultNote(new QFrame(this))
    , m_vaultNoteText(new QLabel(m_vaultNote))
    , m_startNewVault(plainButton(QStringLiteral("Start a new vault"), m_vaultNote))
    , m_restoreVault(plainButton(QStringLiteral("Restore the set-aside vault"), m_vaultNote))
    , m_pages(new QStackedWidget(this))
    , m_ollamaModels(new OllamaModelList(host, this))
    , m_cancel(plainButton(QStringLiteral("Cancel"), this))
    , m_save(plainButton(QStringLiteral("Save"), this)) {
    setObjectName(QStringLiteral("providerSettingsDialog"));
    setWindowTitle(QStringLiteral("AI Provider & Model"));
    setAccessibleName(QStringLiteral("AI Provider & Model"));
    setAccessibleDescription(
        QStringLiteral("Configure your AI provider, API keys, and model selection."));
    setModal(true);
    setMinimumWidth(kDialogWidth);

    auto *title = new QLabel(QStringLiteral("AI Provider & Model"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(
        QStringLiteral("Configure your AI provider, API keys, and model selection."), this);
    description->setObjectName(QStringLiteral("dialogDescription"));
    m_loadingNote->setObjectName(QStringLiteral("smallText"));
    m_loadingNote->setProperty("muted", true);
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setSpacing(6);
    descriptionRow->addWidget(description);
    descriptionRow->addWidget(m_loadingNote, 0, Qt::AlignBottom);
    descriptionRow->addStretch(1);

    m_vaultNote->setObjectName(QStringLiteral("vaultNote"));
    m_vaultNoteText->setObjectName(QStringLiteral("smallText"));
    m_vaultNoteText->setWordWrap(true);
    m_vaultNoteText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_startNewVault->setAccessibleName(QStringLiteral("Start a new vault"));
    m_startNewVault->setToolTip(
        QStringLiteral("Set the locked vault file aside and start an empty one"));
    m_startNewVault->setProperty("variant", QStringLiteral("outline"));
    auto *noteRow = new QHBoxLayout(m_vaultNote);
    noteRow->setContentsMargins(10, 8, 10, 8);
    noteRow->setSpacing(8);
    noteRow->addWidget(m_vaultNoteText, 1);
    noteRow->addWidget(m_startNewVault, 0, Qt::AlignVCenter);
    m_restoreVault->setAccessibleName(QStringLiteral("Restore the set-aside vault"));
    m_restoreVault->setToolTip(
        QStringLiteral("Put the set-aside vault file back; the current one is kept aside"));
    m_restoreVault->setProperty("variant", QStringLiteral("outline"));
    noteRow->addWidget(m_restoreVault, 0, Qt::AlignVCenter);
    connect(m_startNewVault, &QPushButton::clicked, this, &ProviderSettingsDialog::startNewVault);
    connect(m_restoreVault, &QPushButton::clicked, this,
            &ProviderSettingsDialog::restoreSetAsideVault);
    // Both vault signals lead to the same full rebuild of the note, so it makes no difference
    // which one arrives first or whether both do.
    connect(&m_store, &AppStore::vaultLocked, this, &ProviderSettingsDialog::refreshVaultNote);
    connect(&m_store, &AppStore::vaultStateChanged, this,
            &ProviderSettingsDialog::refreshVaultNote);

    auto *tabBar = new QFrame(this);
    tabBar->setObjectName(QStringLiteral("providerTabs"));
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(3, 3, 3, 3);
    tabRow->setSpacing(3);
    for (const TabText &tab : kTabs) {
        auto *button = plainButton(QString::fromLatin1(tab.label), tabBar);
        button->setObjectName(QStringLiteral("providerTab"));
        button->setAccessibleName(QString::fromLatin1(tab.label));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The group is captured by value, because the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this,
                [this, group = tab.group] { chooseGroup(group); });
        tabRow->addWidget(button, 1);
        // The maps are keyed by the enum's int value; refreshTabs() and applyIcons() use the same
        // cast to find a button again.
        m_tabs.insert(int(tab.group), button);
    }
    // Must keep the order of providerGroups(), on which pageIndex() relies.
    for (ProviderGroup group : providerGroups())
        m_pages->addWidget(buildTab(group));

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch(1);
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ProviderSettingsDialog::save);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addLayout(descriptionRow);
    layout->addWidget(m_vaultNote);
    layout->addSpacing(12);
    layout->addWidget(tabBar);
    layout->addSpacing(4);
    layout->addWidget(m_pages);
    layout->addSpacing(8);
    layout->addWidget(buildModelSection());
    layout->addStretch(1);
    layout->addSpacing(12);
    layout->addLayout(footer);

    // Created last so it stacks above everything else of the dialog.
    m_resources = new ProviderResourcesPanel(host, this);
    // A finished or failed model request arrives here. Only the picker and its note are rebuilt,
    // so text being typed in other fields is left alone.
    connect(m_ollamaModels, &OllamaModelList::changed, this, [this] {
        refreshModels();
        m_addCustom->setEnabled(!m_customText.trimmed().isEmpty());
    });

    connect(&m_store, &AppStore::settingsChanged, this,
            &ProviderSettingsDialog::onStoreSettingsChanged);
    connect(&m_store, &AppStore::loadStateChanged, this, [this] {
        // True only on the step from not loaded to loaded, so it has to be worked out before
        // m_keysLoaded is overwritten. Without it, a later load signal with the keys already
        // present would reset the form and discard edits.
        const bool finished = !m_keysLoaded && m_store.state().apiKeysLoaded;
        m_keysLoaded = m_store.state().apiKeysLoaded;
        refreshLoadingNote();
        refreshVaultNote();
        // The key load replaces whatever was typed before it ended, also when it found the
        // same keys.
        if (finished && isVisible())
            resetFromStore();
    });

    // Takes the present state as the starting point, so keys loaded before the dialog was built do
    // not count as a load that has just finished.
    m_keysLoaded = m_store.state().apiKeysLoaded;
    applyStyle();
    resetFromStore();
}

// Makes the page of one group: heading, one button per provider, then the fields that group needs.
// The widgets are stored in members and maps, through which the refresh methods reach them later.
QWidget *ProviderSettingsDialog::buildTab(ProviderGroup group) {
    const TabText &text = tabText(group);
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);

    auto *headingRow = new QHBoxLayout;
    auto *heading = fieldLabel(QString::fromLatin1(text.heading), page);
    auto *resources = plainButton(QStringLiteral("Resources"), page);
    resources->setProperty("variant", QStringLiteral("ghost"));
    resources->setAccessibleName(QStringLiteral("Resources"));
    // m_resources does not exist yet while the pages are built. The lambda reads the member at
    // click time, when the constructor has long set it.
    connect(resources, &QPushButton::clicked, this,
            [this] { m_resources->showFor(m_working.provider); });
    m_resourcesButtons.insert(int(group), resources);
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    headingRow->addWidget(resources);
    layout->addLayout(headingRow);

    auto *providerRow = new QHBoxLayout;
    providerRow->setSpacing(8);
    for (ProviderId id : providerGroupMembers(group)) {
        auto *button = plainButton(providerDisplayName(id), page);
        button->setAccessibleName(providerDisplayName(id));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, id] { selectProvider(id); });
        providerRow->addWidget(button, 1);
        m_providerButtons.insert(int(id), button);
    }
    layout->addLayout(providerRow);

    // The local group gets a URL but no key row, so m_keyRows has no entry for it.
    switch (group) {
    case ProviderGroup::local: {
        layout->addWidget(fieldLabel(QStringLiteral("Server URL"), page));
        m_serverUrl = new QLineEdit(page);
        m_serverUrl->setAccessibleName(QStringLiteral("Server URL"));
        m_serverUrl->setPlaceholderText(defaultOllamaBaseUrl());
        // textEdited fires for user input only, not for setText(). Refreshing a field therefore
        // does not write back into the working copy.
        connect(m_serverUrl, &QLineEdit::textEdited, this,
                [this](const QString &value) { m_working.ollamaBaseUrl = value; });
        layout->addWidget(m_serverUrl);
        break;
    }
    case ProviderGroup::gateway: {
        m_keyRows.insert(int(group), buildKeyRow(page, layout));
        // The page holds the URL rows of both gateways. refreshUrlFields() shows the one that fits
        // the selected provider, and each keeps its own value in m_working.
        m_vercelGatewayLabel = fieldLabel(QStringLiteral("Gateway URL"), page);
        m_vercelGateway = new QLineEdit(page);
        m_vercelGateway->setAccessibleName(QStringLiteral("Gateway URL"));
        m_vercelGateway->setPlaceholderText(defaultVercelGatewayUrl());
        connect(m_vercelGateway, &QLineEdit::textEdited, this,
                [this](const QString &value) { m_working.vercelGatewayUrl = value; });
        m_openrouterGatewayLabel = fieldLabel(QStringLiteral("Gateway URL"), page);
        m_openrouterGateway = new QLineEdit(page);
        m_openrouterGateway->setAccessibleName(QStringLiteral("Gateway URL"));
        m_openrouterGateway->setPlaceholderText(defaultOpenrouterGatewayUrl());
        connect(m_openrouterGateway, &QLineEdit::textEdited, this,
                [this](const QString &value) { m_working.openrouterGatewayUrl = value; });
        layout->addWidget(m_vercelGatewayLabel);
        layout->addWidget(m_vercelGateway);
        layout->addWidget(m_openrouterGatewayLabel);
        layout->addWidget(m_openrouterGateway);
        break;
    }
    case ProviderGroup::providers:
        m_keyRows.insert(int(group), buildKeyRow(page, layout));
        break;
    }
    layout->addStretch(1);
    return page;
}

// Adds the key label and field to the layout and returns the pointers for m_keyRows. The page owns
// the widgets, so a KeyRow can be copied freely.
ProviderSettingsDialog::KeyRow ProviderSettingsDialog::buildKeyRow(QWidget *page,
                                                                   QVBoxLayout *layout) {
    KeyRow row;
    layout->addWidget(fieldLabel(QStringLiteral("API Key"), page));
    row.field = new QLineEdit(page);
    row.field->setAccessibleName(QStringLiteral("API Key"));
    row.field->setEchoMode(QLineEdit::Password);
    row.eye = row.field->addAction(QIcon(), QLineEdit::TrailingPosition);
    // The key is filed under the provider selected while typing, not one fixed when the row was
    // built. That is how a single field can serve several providers of a tab.
    connect(row.field, &QLineEdit::textEdited, this, [this](const QString &value) {
        // ApiKeys ignores a key for ollama, which takes none.
        m_working.apiKeys.setKey(m_working.provider, value);
    });
    // One flag covers the key rows of all tabs, so a key made visible on one tab is visible after
    // a switch to another.
    connect(row.eye, &QAction::triggered, this, [this] {
        m_showKeys = !m_showKeys;
        refreshKeyFields();
    });
    layout->addWidget(row.field);
    return row;
}

// The model part sits below the pages and is shared by all groups. It is built once;
// refreshModels() and refreshCustomList() change its content when the provider changes.
QWidget *ProviderSettingsDialog::buildModelSection() {
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("Model"), section));
    m_modelPicker = new PopupComboBox(section);
    WheelGuard::install(m_modelPicker);
    m_modelPicker->setAccessibleName(QStringLiteral("Model"));
    // Opening the list asks for the installed models again, so models added on the server since
    // the last request can appear. For providers other than ollama the call does nothing.
    connect(m_modelPicker, &PopupComboBox::popupAboutToShow, this,
            &ProviderSettingsDialog::fetchInstalledModels);
    // activated fires only when the user picks an entry. With currentIndexChanged, the clear() and
    // addItem() calls in refreshModels() would overwrite the working model.
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        // Row i of the picker is entry i of m_modelOptions. The check covers an index that no
        // longer fits the list.
        if (index < 0 || index >= m_modelOptions.size())
            return;
        m_working.model = m_modelOptions.at(index).value;
        // save() prefers typed text over the picked model, so a leftover ID in the field would
        // override this choice. refresh() does not run here, hence the direct update of the field.
        m_customText.clear();
        setTextIfChanged(m_customField, m_customText);
    });
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(6);
    pickerRow->addWidget(m_modelPicker, 1);
    m_refreshModels = new QToolButton(section);
    m_refreshModels->setObjectName(QStringLiteral("refreshModels"));
    m_refreshModels->setToolTip(QStringLiteral("Refresh installed models"));
    m_refreshModels->setAccessibleName(m_refreshModels->toolTip());
    m_refreshModels->setCursor(Qt::PointingHandCursor);
    connect(m_refreshModels, &QToolButton::clicked, this,
            &ProviderSettingsDialog::fetchInstalledModels);
    pickerRow->addWidget(m_refreshModels);
    layout->addLayout(pickerRow);
    m_ollamaNote = new QLabel(section);
    m_ollamaNote->setObjectName(QStringLiteral("ollamaNote"));
    m_ollamaNote->setProperty("muted", true);
    m_ollamaNote->setWordWrap(true);
    m_ollamaNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ollamaNote->hide();
    layout->addWidget(m_ollamaNote);

    auto *customRow = new QHBoxLayout;
    customRow->setSpacing(6);
    m_customField = new QLineEdit(section);
    m_customField->setAccessibleName(QStringLiteral("Custom model ID"));
    m_customField->setPlaceholderText(QStringLiteral("Custom model ID..."));
    m_addCustom = plainButton(QString(), section);
    m_addCustom->setProperty("variant", QStringLiteral("outline"));
    m_addCustom->setAccessibleName(QStringLiteral("Add custom model"));
    m_addCustom->setToolTip(QStringLiteral("Add custom model"));
    // Here textChanged is used, so changes made by code count too: clearing the field also clears
    // m_customText and disables the add button. Text of blanks alone leaves the button disabled.
    connect(m_customField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_customText = text;
        m_addCustom->setEnabled(!text.trimmed().isEmpty());
    });
    connect(m_customField, &QLineEdit::returnPressed, this,
            &ProviderSettingsDialog::addCustomModel);
    connect(m_addCustom, &QPushButton::clicked, this, &ProviderSettingsDialog::addCustomModel);
    customRow->addWidget(m_customField, 1);
    customRow->addWidget(m_addCustom);
    layout->addLayout(customRow);

    // Starts empty; refreshCustomList() fills it and hides it while the provider has no custom
    // models.
    m_customList = new QWidget(section);
    m_customListLayout = new QVBoxLayout(m_customList);
    m_customListLayout->setContentsMargins(0, 4, 0, 0);
    m_customListLayout->setSpacing(4);
    layout->addWidget(m_customList);
    return section;
}

// The palette has to be stored before the rest, as applyStyle() and refresh() read their colours
// from m_palette. The working copy is not reloaded, so a theme change while the dialog is open
// keeps unsaved edits.
void ProviderSettingsDialog::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_resources->setPalette(palette);
    applyStyle();
    refresh();
}

// Gives the key field of the current tab. The local tab has no key row, and value() then returns a
// default-constructed KeyRow, so callers must be ready for a result without a field.
QLineEdit *ProviderSettingsDialog::keyField() const {
    return m_keyRows.value(int(m_group)).field;
}

QAction *ProviderSettingsDialog::showKeysAction() const {
    return m_keyRows.value(int(m_group)).eye;
}

QStringList ProviderSettingsDialog::listedCustomModels() const {
    // isHidden() looks at the widget's own hidden flag, as set by refreshCustomList(). isVisible()
    // would also be false whenever the dialog itself is not shown.
    if (m_customList->isHidden())
        return {};
    return m_working.customModels.models(m_working.provider);
}

// Null for an ID that is not listed. refreshCustomList() replaces the buttons, so the pointer must
// not be kept across a refresh.
QToolButton *ProviderSettingsDialog::removeCustomModelButton(const QString &id) const {
    return m_removeButtons.value(id);
}

void ProviderSettingsDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. That is no new opening, and a reset would discard the edits.
    if (event->spontaneous())
        return;
    // A key shown in clear stays so only for the opening where the user asked for it.
    m_showKeys = false;
    // Comes before the two requests below: the model request needs the provider and server URL set
    // here. If the keys are still missing, the form is reset once more when their load ends.
    resetFromStore();
    if (!m_store.state().apiKeysLoaded)
        m_store.loadApiKeysFromSecureStorage();
    fetchInstalledModels();
}

// A spontaneous hide, such as minimising, leaves the panel open so that it is still there when the
// window returns.
void ProviderSettingsDialog::hideEvent(QHideEvent *event) {
    // The next opening starts without the panel, not with it sliding away.
    if (!event->spontaneous() && m_resources->isOpen()) {
        m_resources->closePanel();
        m_resources->hide();
    }
    QDialog::hideEvent(event);
}

void ProviderSettingsDialog::keyPressEvent(QKeyEvent *event) {
    // The first Escape closes only the resources panel. With the panel closed, the key reaches
    // QDialog, which rejects the dialog.
    if (event->key() == Qt::Key_Escape && m_resources->isOpen()) {
        m_resources->closePanel();
        event->accept();
        return;
    }
    // QDialog answers Enter by clicking its default button. The key is swallowed here as a second
    // barrier, also for the Enter that the custom-model field passes on after adding its model.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Overwrites the working copy with the stored settings, so unsaved edits in it are lost. The tab
// follows the stored provider.
void ProviderSettingsDialog::resetFromStore() {
    const AppSettings &settings = m_store.settings();
    m_working.apiKeys = settings.apiKeys;
    m_working.provider = settings.provider;
    m_working.model = settings.model;
    m_working.ollamaBaseUrl = settings.ollamaBaseUrl;
    m_working.vercelGatewayUrl = settings.vercelGatewayUrl;
    m_working.openrouterGatewayUrl = settings.openrouterGatewayUrl;
    m_working.customModels = settings.customModels;
    m_group = providerGroup(settings.provider);
    // The m_seen values record what the store held at this reset. onStoreSettingsChanged()
    // compares against them to spot a change from elsewhere, and save() uses m_seenKeys to find
    // the keys edited here.
    m_seenKeys = settings.apiKeys;
    m_seenProvider = settings.provider;
    m_seenModel = settings.model;
    refresh();
}

void ProviderSettingsDialog::onStoreSettingsChanged() {
    // A hidden dialog needs no update, since showEvent() resets it on the next opening.
    if (!isVisible())
        return;
    const AppSettings &settings = m_store.settings();
    // Only keys, provider and model trigger a reset. A change of a URL or of the custom models
    // elsewhere leaves the open form, and the edits in it, as they are.
    if (settings.apiKeys != m_seenKeys || settings.provider != m_seenProvider ||
        settings.model != m_seenModel)
        resetFromStore();
}

// Switching the tab also selects the group's first provider, and with it that provider's first
// model. This happens on a click on the current tab too. m_group is set first because the refresh
// at the end reads it.
void ProviderSettingsDialog::chooseGroup(ProviderGroup group) {
    m_group = group;
    const QList<ProviderId> members = providerGroupMembers(group);
    if (!members.isEmpty())
        selectProvider(members.first());
    else
        refresh();
}

// The model always starts over at the provider's first one, as a model ID of the previous provider
// would not fit. Typed text is cleared for the same reason: save() would store it as the model.
// Keys already typed for other providers stay in m_working.
void ProviderSettingsDialog::selectProvider(ProviderId id) {
    m_working.provider = id;
    m_working.model = firstModel(id);
    m_customText.clear();
    refresh();
    fetchInstalledModels();
}

QComboBox *ProviderSettingsDialog::modelPicker() const {
    return m_modelPicker;
}

void ProviderSettingsDialog::fetchInstalledModels() {
    // Uses the URL as typed, not as stored, so a new server can be tried before saving. The result
    // comes back through the changed signal connected in the constructor.
    if (m_working.provider == ProviderId::ollama)
        m_ollamaModels->refresh(m_working.ollamaBaseUrl);
}

// Adds the typed ID to the current provider's list and selects it: " my-model " becomes
// "my-model". An empty ID or one already listed changes nothing, and the text stays in the field.
// The store learns of the addition only through save().
void ProviderSettingsDialog::addCustomModel() {
    const QString id = m_customText.trimmed();
    // A reference into the working copy, so the append below changes m_working itself.
    QStringList &list = m_working.customModels.models(m_working.provider);
    if (id.isEmpty() || list.contains(id))
        return;
    list.append(id);
    m_working.model = id;
    m_customText.clear();
    refresh();
}

// If the removed ID was the chosen model, the choice falls back to the provider's first model;
// otherwise the choice stays.
void ProviderSettingsDialog::removeCustomModel(const QString &id) {
    m_working.customModels.models(m_working.provider).removeAll(id);
    if (m_working.model == id)
        m_working.model = firstModel(m_working.provider);
    refresh();
}

// Text still in the custom field wins over the picker: with "model-a" picked and " model-b "
// typed, "model-b" is stored as the model, though it does not join the custom list.
void ProviderSettingsDialog::save() {
    // Before the keys are loaded the working copy holds "" for each: saving it would erase
    // every stored key.
    if (!m_store.state().apiKeysLoaded)
        return;
    // A copy is needed because a settingsChanged signal during the update can run
    // resetFromStore(), which overwrites m_working and m_seenKeys. The changed keys are collected
    // before the update for the same reason.
    const WorkingCopy working = m_working;
    const QString typed = m_customText.trimmed();
    const QString model = typed.isEmpty() ? working.model : typed;
    // Only the keys changed here are written: another process may have saved the others.
    QList<ProviderId> changed;
    // Compares with the keys seen at the last reset. If those were "a" and "b" and the first was
    // edited to "c", only the first provider is listed. A cleared key differs from its old value
    // too and is written as empty.
    for (const ProviderId id : keyedProviderIds())
        if (working.apiKeys.key(id) != m_seenKeys.key(id))
            changed.append(id);
    // The function holds references to locals of save(), so it must not be kept beyond this call.
    m_store.updateSettings([&working, &model, &changed](AppSettings &settings) {
        for (const ProviderId id : changed)
            settings.apiKeys.setKey(id, working.apiKeys.key(id));
        settings.provider = working.provider;
        settings.model = model;
        settings.ollamaBaseUrl = working.ollamaBaseUrl;
        settings.vercelGatewayUrl = working.vercelGatewayUrl;
        settings.openrouterGatewayUrl = working.openrouterGatewayUrl;
        settings.customModels = working.customModels;
    });
    accept();
    // In the background: the settings already hold the keys, and a failure is only logged.
    m_store.saveChangedApiKeys(working.apiKeys, changed);
}

namespace {

// Runs the request for the dialog, which may be gone when it ends.
QCoro::Task<> runStartNewVault(AppStore &store, QPointer<ProviderSettingsDialog> dialog,
                               std::function<void(const QString &)> done) {
    // The dialog pointer and the callback are taken by value and so live in the coroutine across
    // the wait. The store is only a reference and has to outlive the request.
    QString outcome;
    try {
        // The result names the file the old vault was moved to; when it is empty, the message
        // mentions no kept file.
        const QString aside = co_await store.startNewVault();
        outcome = aside.isEmpty()
                      ? QStringLiteral("A new, empty vault was started.")
                      : QStringLiteral("A new, empty vault was started; the old one was kept "
                                       "as %1.")
                            .arg(aside);
    } catch (const Error &error) {
        outcome = QStringLiteral("Could not start a new vault: ") + error.message();
    }
    // The callback captures the raw dialog pointer, so it may run only while the dialog exists.
    // The QPointer turns null when the dialog is destroyed.
    if (dialog)
        done(outcome);
}

// Works like runStartNewVault(): errors become text, and the callback is skipped once the dialog
// is gone.
QCoro::Task<> runRestoreVault(AppStore &store, QPointer<ProviderSettingsDialog> dialog,
                              std::function<void(const QString &)> done) {
    QString outcome;
    try {
        const QString restored = co_await store.restoreSetAsideVault();
        // Putting the file back can succeed although the vault cannot be opened, so the store is
        // asked again after the wait and the message tells the two cases apart.
        outcome = store.vaultDoesNotOpen()
                      ? QStringLiteral("%1 was put back, but it does not open with this pass "
                                       "phrase either.")
                            .arg(restored)
                      : QStringLiteral("The vault kept as %1 was restored.").arg(restored);
    } catch (const Error &error) {
        outcome = QStringLiteral("Could not restore the set-aside vault: ") + error.message();
    }
    if (dialog)
        done(outcome);
}

} // namespace

void ProviderSettingsDialog::startNewVault() {
    if (m_startingNewVault)
        return;
    // Set before the request starts: a request that finishes without suspending runs the callback
    // at once, and setting the flag afterwards would leave both buttons disabled.
    m_startingNewVault = true;
    refreshVaultNote();
    // The returned task is dropped on purpose of running in the background: a QCoro task starts at
    // once and goes on after its task object is destroyed.
    runStartNewVault(m_store, this, [this](const QString &outcome) {
        m_startingNewVault = false;
        m_vaultOutcome = outcome;
        refreshVaultNote();
    });
}

void ProviderSettingsDialog::restoreSetAsideVault() {
    // The same flag guards both vault requests, so a restore cannot start while a new vault is
    // being made, nor the other way round.
    if (m_startingNewVault)
        return;
    m_startingNewVault = true;
    refreshVaultNote();
    runRestoreVault(m_store, this, [this](const QString &outcome) {
        m_startingNewVault = false;
        m_vaultOutcome = outcome;
        refreshVaultNote();
    });
}

// Rebuilds the note from the store's vault state and the last request's outcome. Starting a new
// vault is offered only while the vault is locked, restoring only while a set-aside file exists.
void ProviderSettingsDialog::refreshVaultNote() {
    const bool locked = m_store.isVaultLocked();
    const bool doesNotOpen = m_store.vaultDoesNotOpen();
    const QString &aside = m_store.setAsideVault();
    m_vaultNote->setVisible(locked || doesNotOpen || !aside.isEmpty() || !m_vaultOutcome.isEmpty());
    m_startNewVault->setVisible(locked);
    m_startNewVault->setEnabled(!m_startingNewVault);
    m_restoreVault->setVisible(!aside.isEmpty());
    m_restoreVault->setEnabled(!m_startingNewVault);
    QString text;
    // The first state that holds picks the text: locked, not opening, outcome of the last request,
    // set-aside file. The last branch is also reached when none holds, but the note is hidden
    // then, so its text without a file name is not seen.
    if (locked)
        text = QStringLiteral("%1. Unlock the keyring and restart, or start a new vault: the "
                              "locked file is kept and every key is entered again.")
                   .arg(KeyVault::lockedMessage());
    else if (doesNotOpen)
        text = QStringLiteral("The key vault does not open with this pass phrase; nothing was "
                              "changed. Saving keys starts a new vault and keeps the old file.");
    else if (!m_vaultOutcome.isEmpty())
        text = m_vaultOutcome;
    else
        text = QStringLiteral("A set-aside vault is kept as %1.").arg(aside);
    m_vaultNoteText->setText(text);
    m_vaultNoteText->setAccessibleName(text);
}

// Brings the widgets in line with m_working without reading settings from the store, so it can be
// called after any change to the copy.
void ProviderSettingsDialog::refresh() {
    refreshVaultNote();
    refreshTabs();
    refreshUrlFields();
    refreshModels();
    refreshCustomList();
    refreshLoadingNote();
    setTextIfChanged(m_customField, m_customText);
    m_addCustom->setEnabled(!m_customText.trimmed().isEmpty());
    // Also updates the key fields, through the refreshKeyFields() call at its end; that is why
    // they are not listed above.
    applyIcons();
}

void ProviderSettingsDialog::refreshTabs() {
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        const bool selected = it.key() == int(m_group);
        // An unset property reads as false, so tabs that were not selected before are skipped on
        // the first run. Polishing is done only where the look really changes.
        if (it.value()->property("selected").toBool() != selected) {
            it.value()->setProperty("selected", selected);
            restyle(it.value());
        }
        it.value()->setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    }
    m_pages->setCurrentIndex(pageIndex(m_group));
    // The buttons of all pages are checked, not just the current one, so a provider selected
    // earlier on another tab loses its highlight.
    for (auto it = m_providerButtons.cbegin(); it != m_providerButtons.cend(); ++it) {
        const QString variant = it.key() == int(m_working.provider) ? QStringLiteral("primary")
                                                                    : QStringLiteral("outline");
        if (it.value()->property("variant").toString() != variant) {
            it.value()->setProperty("variant", variant);
            restyle(it.value());
        }
    }
}

// Every key row gets the key and placeholder of the selected provider, including the row on the
// page that is not showing. A row is therefore already right when its tab comes up.
void ProviderSettingsDialog::refreshKeyFields() {
    const QString key = m_working.apiKeys.key(m_working.provider);
    for (const KeyRow &row : std::as_const(m_keyRows)) {
        row.field->setEchoMode(m_showKeys ? QLineEdit::Normal : QLineEdit::Password);
        row.field->setPlaceholderText(keyPlaceholder(m_working.provider));
        setTextIfChanged(row.field, key);
        row.eye->setText(m_showKeys ? QStringLiteral("Hide API key")
                                    : QStringLiteral("Show API key"));
        row.eye->setToolTip(row.eye->text());
        row.eye->setIcon(SvgIcons::icon(
            SvgIcons::lucide(m_showKeys ? QStringLiteral("eye-off") : QStringLiteral("eye")),
            m_palette.mutedForeground));
    }
}

void ProviderSettingsDialog::refreshUrlFields() {
    setTextIfChanged(m_serverUrl, m_working.ollamaBaseUrl);
    setTextIfChanged(m_vercelGateway, m_working.vercelGatewayUrl);
    setTextIfChanged(m_openrouterGateway, m_working.openrouterGatewayUrl);
    const bool vercel = m_working.provider == ProviderId::vercel;
    const bool openrouter = m_working.provider == ProviderId::openrouter;
    m_vercelGatewayLabel->setVisible(vercel);
    m_vercelGateway->setVisible(vercel);
    m_openrouterGatewayLabel->setVisible(openrouter);
    m_openrouterGateway->setVisible(openrouter);
}

// Rebuilds the options first and then the picker rows from them in the same order, which the
// handler of the picker relies on to turn a row into a model.
void ProviderSettingsDialog::refreshModels() {
    const bool ollama = m_working.provider == ProviderId::ollama;
    m_modelOptions = modelOptions(m_working.provider, m_working.customModels);
    // For ollama the models reported by the server are merged into the known options.
    if (ollama)
        m_modelOptions = OllamaModelList::merged(m_modelOptions, m_ollamaModels->models());
    m_refreshModels->setVisible(ollama);
    m_refreshModels->setEnabled(!m_ollamaModels->isLoading());
    m_ollamaNote->setText(m_ollamaModels->error());
    // The last request error is kept by the model list, so the note must be hidden when another
    // provider is selected.
    m_ollamaNote->setVisible(ollama && !m_ollamaModels->error().isEmpty());
    m_modelPicker->clear();
    // Starts at the fallback row: with options a, b, c and working model "c" it ends at 2, with
    // "x" it stays 0. An empty list gives -1, which shows no entry.
    int current = m_modelOptions.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_modelOptions.size(); ++i) {
        m_modelPicker->addItem(m_modelOptions.at(i).label, m_modelOptions.at(i).value);
        if (m_modelOptions.at(i).value == m_working.model)
            current = i;
    }
    // A model outside the options (the default "gpt-4o-mini", a typed one) stays the working
    // model; the list can only show its first entry.
    m_modelPicker->setCurrentIndex(current);
}

void ProviderSettingsDialog::refreshCustomList() {
    // takeAt() hands the layout item to the caller, who must delete it, but not the widget in it.
    // The widget is deleted later because this can run from a click on one of these remove
    // buttons, and hidden now so that old rows do not show until then.
    while (QLayoutItem *item = m_customListLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Cleared before the early return below, so the map holds no pointers to buttons about to be
    // deleted.
    m_removeButtons.clear();

    const QStringList &ids = m_working.customModels.models(m_working.provider);
    m_customList->setVisible(!ids.isEmpty());
    if (ids.isEmpty())
        return;
    auto *heading = new QLabel(QStringLiteral("Custom Models:"), m_customList);
    heading->setObjectName(QStringLiteral("smallText"));
    heading->setProperty("muted", true);
    m_customListLayout->addWidget(heading);
    for (const QString &id : ids) {
        auto *row = new QWidget(m_customList);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto *label = new QLabel(row);
        label->setObjectName(QStringLiteral("smallText"));
        // Only the shown text is shortened; the tooltip and the accessible name carry the full ID.
        label->setText(label->fontMetrics().elidedText(id, Qt::ElideRight, kCustomIdWidth));
        label->setToolTip(id);
        label->setAccessibleName(id);
        auto *remove = new QToolButton(row);
        remove->setAccessibleName(QStringLiteral("Remove %1").arg(id));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setIcon(
            SvgIcons::icon(SvgIcons::lucide(QStringLiteral("x")), m_palette.mutedForeground));
        remove->setIconSize(QSize(12, 12));
        // The ID is captured by value. A reference into the list would point at the very entry
        // that removeCustomModel() takes out.
        connect(remove, &QToolButton::clicked, this, [this, id] { removeCustomModel(id); });
        rowLayout->addWidget(label, 1);
        rowLayout->addWidget(remove);
        m_customListLayout->addWidget(row);
        m_removeButtons.insert(id, remove);
    }
}

// Save is tied to the same condition as the note, so the button is disabled for as long as save()
// would refuse.
void ProviderSettingsDialog::refreshLoadingNote() {
    m_loadingNote->setVisible(!m_store.state().apiKeysLoaded);
    m_save->setEnabled(m_store.state().apiKeysLoaded);
}

// Styles only the tab bar; the bar must already exist under its object name. The [selected="true"]
// rule matches the property that refreshTabs() sets.
void ProviderSettingsDialog::applyStyle() {
    const ThemePalette &p = m_palette;
    // The tabs look like one segmented control: a muted track, the chosen tab lifted from it.
    if (auto *tabBar = findChild<QFrame *>(QStringLiteral("providerTabs"))) {
        // The arguments fill %1 to %6 in order, so %4 is the radius and not a colour. A palette
        // radius of 8 gives 6px for the track.
        tabBar->setStyleSheet(
            QStringLiteral(
                "QFrame#providerTabs { background-color: %1; border: none; border-radius: %4px; }"
                "QPushButton#providerTab { background-color: transparent; color: %2;"
                "  border: 1px solid transparent; padding: 5px 8px; }"
                "QPushButton#providerTab:hover { color: %3; }"
                "QPushButton#providerTab[selected=\"true\"] { background-color: %5; color: %3;"
                "  border-color: %6; }")
                .arg(ThemeStyleSheet::cssColor(p.muted),
                     ThemeStyleSheet::cssColor(p.mutedForeground),
                     ThemeStyleSheet::cssColor(p.foreground), QString::number(p.radius - 2),
                     ThemeStyleSheet::cssColor(p.background), ThemeStyleSheet::cssColor(p.border)));
    }
}

// The icons are drawn in a fixed colour, so they have to be made again whenever the selection or
// the palette changes. Each tab in kTabs has a button in m_tabs from the constructor, so the
// lookup does not give null.
void ProviderSettingsDialog::applyIcons() {
    const ThemePalette &p = m_palette;
    for (const TabText &tab : kTabs) {
        QPushButton *button = m_tabs.value(int(tab.group));
        const bool selected = tab.group == m_group;
        button->setIcon(SvgIcons::icon(SvgIcons::lucide(QString::fromLatin1(tab.icon)),
                                       selected ? p.foreground : p.mutedForeground));
    }
    for (auto it = m_providerButtons.cbegin(); it != m_providerButtons.cend(); ++it) {
        const bool selected = it.key() == int(m_working.provider);
        // Turns the map key back into the enum value it was cast from in buildTab().
        it.value()->setIcon(ProviderLogos::icon(ProviderId(it.key()),
                                                selected ? p.primaryForeground : p.foreground));
    }
    for (QPushButton *button : std::as_const(m_resourcesButtons))
        button->setIcon(
            SvgIcons::icon(SvgIcons::lucide(QStringLiteral("external-link")), p.foreground));
    m_addCustom->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("plus")), p.foreground));
    m_refreshModels->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("refresh-cw")), p.foreground));
    refreshKeyFields();
}

} // namespace quilltide
