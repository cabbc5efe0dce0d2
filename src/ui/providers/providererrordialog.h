#pragma once

#include "ui/theme/themepalette.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quilltide {

// Tells the user that an AI call failed: the message (when there is one) and the same four
// things to check for every error. "Open Settings" asks for the provider settings.
class ProviderErrorDialog final : public QDialog {
    Q_OBJECT
public:
    ProviderErrorDialog(const ThemePalette &palette, QWidget *parent = nullptr);

    // A refused key (401) is said in words with the provider's own sentence under it; the
    // raw body then waits behind "Details".
    void setMessage(const QString &message);
    QString message() const;
    bool showsDetails() const;
    QLabel *summary() const { return m_summary; }
    QToolButton *detailsToggle() const { return m_toggle; }
    QPlainTextEdit *rawMessage() const { return m_message; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *settingsButton() const { return m_settings; }

Q_SIGNALS:
    void openSettingsRequested();

private:
    QWidget *m_details;
    QLabel *m_heading;
    QLabel *m_summary;
    QToolButton *m_toggle;
    QPlainTextEdit *m_message;
    QPushButton *m_close;
    QPushButton *m_settings;
};

} // namespace quilltide
