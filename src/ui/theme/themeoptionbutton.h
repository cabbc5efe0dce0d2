#pragma once

#include "ui/theme/themepalette.h"
#include "ui/theme/themepreference.h"

#include <QPushButton>

class QLabel;

namespace quilltide {

// One full-width choice of the Theme dialog: icon, name, a smaller description under it and,
// for the current preference, the primary look with a check mark at the right end.
class ThemeOptionButton final : public QPushButton {
    Q_OBJECT
public:
    ThemeOptionButton(ThemePreference preference, const QString &iconName, const QString &name,
                      const QString &description, bool current, const ThemePalette &palette,
                      QWidget *parent = nullptr);

    ThemePreference preference() const { return m_preference; }
    bool isCurrent() const { return m_current; }
    QString name() const;
    QString description() const;
    // The check mark, shown only on the current preference.
    QLabel *checkMark() const { return m_check; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    ThemePreference m_preference;
    bool m_current;
    QLabel *m_name;
    QLabel *m_description;
    QLabel *m_check;
};

} // namespace quilltide
