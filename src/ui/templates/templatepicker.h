#pragma once

#include "ui/theme/themepalette.h"

#include <QPointer>
#include <QPushButton>

namespace quilltide {

class AppStore;
class TemplatePickerPopup;

// The template drop-down of the workspace's top bar. It shows the selected template (or
// "Select prompt template") and opens the grouped list; choosing an entry selects that
// template in the store for the next refinement.
class TemplatePicker final : public QPushButton {
    Q_OBJECT
public:
    TemplatePicker(AppStore &store, QWidget *parent = nullptr);
    ~TemplatePicker() override;

    void setPalette(const ThemePalette &palette);
    // The open list; null until it is first opened.
    TemplatePickerPopup *popup() const;
    void openPopup();

private:
    void refresh();

    AppStore &m_store;
    QPointer<TemplatePickerPopup> m_popup;
    ThemePalette m_palette;
};

} // namespace quilltide
