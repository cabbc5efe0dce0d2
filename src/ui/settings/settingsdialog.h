#pragma once

#include "ui/theme/themepalette.h"

#include <QDialog>

class QLabel;
class QScrollArea;

namespace quilltide {

class AppStore;
class BackgroundMode;
class CaptureGuideBox;
class HotkeyRecorder;
class StartAtLogin;
class ToggleSwitch;

// The "Settings" dialog: the global hotkey switch, and while it is on the key recorder and
// what each system needs for capturing; then starting at login and running in the background.
// Every change is stored as it is made; there is nothing to save or cancel. A click beside the
// dialog, Escape or its close button closes it; closing it while recording stores nothing.
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(AppStore &store, StartAtLogin &startAtLogin, BackgroundMode &background,
                   QWidget *parent = nullptr);

    // The largest the dialog may be over a window of `window` size: 95 % of its width, but no
    // more than 500 pixels once it is 640 wide; 85 % of its height.
    static QSize maximumSizeFor(const QSize &window);

    void setPalette(const ThemePalette &palette);
    // Shows the dialog over its window and reads the start-at-login state afresh.
    void open() override;
    // Opens the dialog at "How capture works on this desktop" ("Set up hotkey" in the header).
    void openHotkeySetup();

    ToggleSwitch *hotkeySwitch() const { return m_hotkeySwitch; }
    QWidget *hotkeySection() const { return m_hotkeySection; }
    HotkeyRecorder *recorder() const { return m_recorder; }
    QWidget *requirementsBox() const { return m_requirements; }
    CaptureGuideBox *captureGuide() const { return m_guide; }
    ToggleSwitch *startAtLoginSwitch() const { return m_startSwitch; }
    QLabel *startAtLoginNote() const { return m_startNote; }
    ToggleSwitch *backgroundSwitch() const { return m_backgroundSwitch; }
    QLabel *backgroundNote() const { return m_backgroundNote; }
    ToggleSwitch *keepChecksSwitch() const { return m_keepChecksSwitch; }
    ToggleSwitch *keepClipboardSwitch() const { return m_keepClipboardSwitch; }
    ToggleSwitch *pasteIntoOthersSwitch() const { return m_pasteIntoOthersSwitch; }
    QWidget *pasteIntoOthersRow() const { return m_pasteIntoOthersRow; }
    // "Paste into other applications" is shown only where the desktop's remote keyboard is
    // the way to paste (GNOME and KDE on Wayland).
    void setPasteIntoOthersOffered(bool offered);

Q_SIGNALS:
    // The start-at-login state has been read or changed (for tests and the screenshots).
    void startAtLoginSettled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshHotkey();
    void refreshBackground();
    void readStartAtLogin();
    void changeStartAtLogin(bool enabled);
    void setStartAtLoginNote(const QString &text);
    // Sized to its content within the window; centred when it opens, else kept in place.
    void fitToWindow(bool centre);
    void applyStyle();

    AppStore &m_store;
    StartAtLogin &m_startAtLogin;
    BackgroundMode &m_background;
    ThemePalette m_palette;
    int m_startGeneration = 0;

    QScrollArea *m_scroll;
    QWidget *m_body;
    ToggleSwitch *m_hotkeySwitch;
    QWidget *m_hotkeySection;
    HotkeyRecorder *m_recorder;
    QWidget *m_requirements;
    CaptureGuideBox *m_guide;
    ToggleSwitch *m_startSwitch;
    QLabel *m_startNote;
    ToggleSwitch *m_backgroundSwitch;
    QLabel *m_backgroundNote;
    ToggleSwitch *m_keepChecksSwitch;
    ToggleSwitch *m_keepClipboardSwitch;
    QWidget *m_pasteIntoOthersRow;
    ToggleSwitch *m_pasteIntoOthersSwitch;
};

} // namespace quilltide
