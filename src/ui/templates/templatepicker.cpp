#include "ui/templates/templatepicker.h"

#include "storage/appstore.h"
#include "ui/templates/templatepickerpopup.h"
#include "ui/widgets/svgicons.h"

namespace quilltide {

TemplatePicker::TemplatePicker(AppStore &store, QWidget *parent)
    : QPushButton(parent)
    , m_store(store) {
    setObjectName(QStringLiteral("templatePicker"));
    setAccessibleName(QStringLiteral("Prompt template"));
    setProperty("variant", QStringLiteral("outline"));
    // The chevron goes to the right of the name, as on a drop-down.
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(160);
    setMaximumWidth(260);
    connect(this, &QPushButton::clicked, this, &TemplatePicker::openPopup);
    connect(&m_store, &AppStore::settingsChanged, this, &TemplatePicker::refresh);
    refresh();
}

TemplatePicker::~TemplatePicker() {
    // The open list lives in the window, not in the picker.
    delete m_popup.data();
}

void TemplatePicker::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-down")), palette.mutedForeground));
    if (m_popup)
        m_popup->setPalette(palette);
}

TemplatePickerPopup *TemplatePicker::popup() const {
    return m_popup;
}

void TemplatePicker::openPopup() {
    // Made on first use: most runs never open the list.
    if (!m_popup) {
        m_popup = new TemplatePickerPopup;
        m_popup->setPalette(m_palette);
        connect(m_popup, &TemplatePickerPopup::templateChosen, this, [this](const QString &id) {
            m_store.updateSettings(
                [&id](AppSettings &settings) { settings.selectedPromptId = id; });
            setFocus();
        });
    }
    m_popup->setTemplates(m_store.settings().systemPrompts, m_store.settings().selectedPromptId);
    m_popup->popUnder(this);
}

void TemplatePicker::refresh() {
    // The value is the stored id itself: an id that names no template shows the placeholder.
    const AppSettings &settings = m_store.settings();
    QString name = QStringLiteral("Select prompt template");
    for (const SystemPrompt &prompt : settings.systemPrompts) {
        if (prompt.id == settings.selectedPromptId) {
            name = prompt.name;
            break;
        }
    }
    setText(fontMetrics().elidedText(name, Qt::ElideRight, maximumWidth() - 48));
    setToolTip(name);
}

} // namespace quilltide
