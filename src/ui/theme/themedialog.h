#pragma once

#include "ui/theme/themepreference.h"

#include <QDialog>

namespace quilltide {

class ThemeManager;
class ThemeOptionButton;

// The modal "Theme" dialog: Light, Dark or System. Choosing one stores it and closes the
// dialog; closing it any other way changes nothing.
class ThemeDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ThemeDialog(ThemeManager &themes, QWidget *parent = nullptr);

    ThemeOptionButton *optionButton(ThemePreference preference) const;

private:
    ThemeManager &m_themes;
};

} // namespace quilltide
