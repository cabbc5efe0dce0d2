#pragma once

#include "ui/theme/themepalette.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quilltide {

// Tells the user that an AI call failed: the message (when there is one) and the same four
// things to check for every error. "Open Settings" asks for the provider settings.
class ProviderErrorDialog final : public QDialog {
    Q_OBJECT
public:
    ProviderErrorDialog(const ThemePalette &palette, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;
    bool showsDetails() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *settingsButton() const { return m_settings; }

Q_SIGNALS:
    void openSettingsRequested();

private:
    QWidget *m_details;
    QPlainTextEdit *m_message;
    QPushButton *m_close;
    QPushButton *m_settings;
};

} // namespace quilltide
