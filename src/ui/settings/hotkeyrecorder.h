#pragma once

#include "ui/theme/themepalette.h"

#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;

namespace quilltide {

// Records the global hotkey's key combination. Not recording, it shows the accelerator with a
// clear cross and "Record" or "Change"; recording, it takes every key press and release of
// the application before anything else (so Escape or Tab only build combinations), keeps the
// last valid combination pressed and reports it on the first key release. Hiding the recorder
// ends a recording without reporting anything.
class HotkeyRecorder final : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyRecorder(QWidget *parent = nullptr);
    ~HotkeyRecorder() override;

    void setAccelerator(const QString &accelerator);
    const QString &accelerator() const { return m_accelerator; }
    void setPalette(const ThemePalette &palette);

    bool isRecording() const { return m_recording; }
    const QString &pending() const { return m_pending; }
    void startRecording();
    // Stops recording and forgets the pending combination.
    void cancelRecording();

    // The accelerator as shown while not recording, and while recording.
    QLabel *field() const { return m_field; }
    QLabel *recordingField() const { return m_recordingField; }
    QToolButton *clearButton() const { return m_clear; }
    QPushButton *recordButton() const { return m_record; }
    QPushButton *cancelButton() const { return m_cancel; }
    // What to press, or why the last press was refused.
    QLabel *hint() const { return m_hint; }

Q_SIGNALS:
    // A recorded combination, or "" from the clear cross.
    void acceleratorChosen(const QString &accelerator);
    void recordingChanged(bool recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setRecording(bool recording);
    void refresh();
    void applyStyle();
    void applyHintStyle();

    ThemePalette m_palette;
    QString m_accelerator;
    QString m_pending;
    // Why the last key pressed made no combination; "" once one did.
    QString m_refusal;
    bool m_recording = false;

    QWidget *m_fieldBox;
    QLabel *m_field;
    QToolButton *m_clear;
    QLabel *m_recordingField;
    QPropertyAnimation *m_pulse;
    QPushButton *m_record;
    QPushButton *m_cancel;
    QLabel *m_hint;
};

} // namespace quilltide
