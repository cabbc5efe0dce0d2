/*
 * Builds a scrolling settings sheet and keeps its controls in step with the store, the
 * start-at-login setting and the background mode. A click on a switch backed by the store writes
 * through updateSettings, and settingsChanged then sets the controls from the stored values. Start
 * at login is read and changed by coroutines numbered with m_startGeneration, so that only the
 * latest answer is applied. Showing the dialog sizes and centres it through fitToWindow(true);
 * rows that come or go later call fitToWindow(false), which keeps it in place where it can.
 */
#include "ui/settings/settingsdialog.h"

#include "desktop/startatlogin.h"
#include "host/error.h"
#include "host/logging.h"
#include "storage/appstore.h"
#include "ui/settings/backgroundmode.h"
#include "ui/settings/captureguidebox.h"
#include "ui/settings/hotkeyrecorder.h"
#include "ui/widgets/outsideclickcloser.h"
#include "ui/widgets/toggleswitch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

namespace {

constexpr int kMargin = 24;

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settingHeading"));
    label->setWordWrap(true);
    return label;
}

QLabel *note(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settingNote"));
    label->setWordWrap(true);
    return label;
}

// A heading with its explanation on the left and the switch on the right.
QHBoxLayout *switchRow(QLabel *title, QLabel *explanation, ToggleSwitch *toggle) {
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(title);
    text->addWidget(explanation);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    // The text column takes the spare width, which keeps the switches lined up at the right edge.
    row->addLayout(text, 1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QFrame *separator(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("settingSeparator"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

// The store, StartAtLogin and BackgroundMode are used for as long as the dialog lives, so they
// must outlive it. m_body is created without a parent because m_scroll->setWidget() takes it over
// below.
SettingsDialog::SettingsDialog(AppStore &store, StartAtLogin &startAtLogin,
                               BackgroundMode &background, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_startAtLogin(startAtLogin)
    , m_background(background)
    , m_palette(ThemePalette::dark())
    , m_scroll(new QScrollArea(this))
    , m_body(new QWidget)
    , m_hotkeySwitch(new ToggleSwitch(QStringLiteral("Global Hotkey"), m_body))
    , m_hotkeySection(new QWidget(m_body))
    , m_recorder(new HotkeyRecorder(m_hotkeySection))
    , m_requirements(new QFrame(m_hotkeySection))
    , m_guide(new CaptureGuideBox(m_hotkeySection))
    , m_startSwitch(new ToggleSwitch(QStringLiteral("Start at login"), m_body))
    , m_startNote(note(QString(), m_body))
    , m_backgroundSwitch(new ToggleSwitch(
          QStringLiteral("Keep running in the background when the window is closed"), m_body))
    , m_backgroundNote(note(QString(), m_body))
    , m_keepChecksSwitch(new ToggleSwitch(QStringLiteral("Check what rewrites keep"), m_body))
    , m_keepClipboardSwitch(new ToggleSwitch(QStringLiteral("Keep my clipboard"), m_body))
    , m_pasteIntoOthersRow(new QWidget(m_body))
    , m_pasteIntoOthersSwitch(
          new ToggleSwitch(QStringLiteral("Paste into other applications"), m_pasteIntoOthersRow)) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    setAccessibleDescription(
        QStringLiteral("Configure application preferences and keyboard shortcuts"));
    new OutsideClickCloser(this, parent);

    auto *title = new QLabel(QStringLiteral("Settings"), m_body);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(
        QStringLiteral("Configure application preferences and keyboard shortcuts"), m_body);
    description->setObjectName(QStringLiteral("dialogDescription"));
    description->setWordWrap(true);

    // The recorder and what capturing needs, only while the hotkey is on.
    auto *shortcutLabel = new QLabel(QStringLiteral("Keyboard Shortcut"), m_hotkeySection);
    shortcutLabel->setObjectName(QStringLiteral("settingLabel"));
    shortcutLabel->setBuddy(m_recorder->recordButton());
    m_requirements->setObjectName(QStringLiteral("requirementsBox"));
    m_requirements->setAttribute(Qt::WA_StyledBackground);
    m_requirements->setAccessibleName(QStringLiteral("OS Requirements:"));
    auto *requirementsLayout = new QVBoxLayout(m_requirements);
    requirementsLayout->setContentsMargins(12, 10, 12, 10);
    requirementsLayout->setSpacing(4);
    auto *requirementsHeading = new QLabel(QStringLiteral("OS Requirements:"), m_requirements);
    requirementsHeading->setObjectName(QStringLiteral("requirementsHeading"));
    requirementsLayout->addWidget(requirementsHeading);
    const std::pair<const char *, const char *> requirements[] = {
        {"Linux:", " Requires xdotool (sudo apt install xdotool)"},
        {"macOS:", " Grant Accessibility permissions in System Preferences"},
        {"Windows:", " Works out of the box"},
    };
    // Only this system's line: the others are no use to whoever reads it here.
    const QLatin1StringView here =
        QSysInfo::productType() == QLatin1StringView("macos")  ? QLatin1StringView("macOS:")
        : QSysInfo::kernelType() == QLatin1StringView("winnt") ? QLatin1StringView("Windows:")
                                                               : QLatin1StringView("Linux:");
    // The first column must match `here` exactly. On Ubuntu the product type is "ubuntu" and the
    // kernel type "linux", so the last choice applies and only the "Linux:" line is built; any
    // system that is neither macOS nor Windows gets the same.
    for (const auto &[platform, need] : requirements) {
        if (here != QLatin1StringView(platform))
            continue;
        auto *item = new QLabel(m_requirements);
        item->setObjectName(QStringLiteral("requirementItem"));
        item->setTextFormat(Qt::RichText);
        item->setWordWrap(true);
        // The label is rich text, so both parts are escaped; the accessible name carries the same
        // words without tags. The leading space in the second part separates it from the bold
        // name.
        item->setText(QStringLiteral("• <b>%1</b>%2")
                          .arg(QString::fromLatin1(platform).toHtmlEscaped(),
                               QString::fromLatin1(need).toHtmlEscaped()));
        item->setAccessibleName(QString::fromLatin1(platform) + QString::fromLatin1(need));
        requirementsLayout->addWidget(item);
    }
    auto *sectionLayout = new QVBoxLayout(m_hotkeySection);
    sectionLayout->setContentsMargins(0, 4, 0, 0);
    sectionLayout->setSpacing(8);
    sectionLayout->addWidget(shortcutLabel);
    sectionLayout->addWidget(m_recorder);
    sectionLayout->addSpacing(4);
    sectionLayout->addWidget(m_requirements);
    sectionLayout->addWidget(m_guide);

    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(12);
    layout->addLayout(
        switchRow(heading(QStringLiteral("Global Hotkey"), m_body),
                  note(QStringLiteral("Capture selected text from any application"), m_body),
                  m_hotkeySwitch));
    layout->addWidget(m_hotkeySection);
    layout->addSpacing(8);
    layout->addWidget(separator(m_body));
    layout->addSpacing(8);
    layout->addLayout(
        switchRow(heading(QStringLiteral("Start at login"), m_body), m_startNote, m_startSwitch));
    layout->addSpacing(8);
    layout->addLayout(switchRow(
        heading(QStringLiteral("Keep running in the background when the window is closed"), m_body),
        m_backgroundNote, m_backgroundSwitch));
    layout->addSpacing(8);
    layout->addWidget(separator(m_body));
    layout->addSpacing(8);
    layout->addLayout(switchRow(
        heading(QStringLiteral("Check what rewrites keep"), m_body),
        note(QStringLiteral("After every refine, flag a result that drops placeholders, code, "
                            "links, numbers or the language of its input"),
             m_body),
        m_keepChecksSwitch));
    layout->addSpacing(8);
    layout->addLayout(switchRow(
        heading(QStringLiteral("Keep my clipboard"), m_body),
        note(QStringLiteral("After pasting a result into another application, put back what "
                            "was on the clipboard before"),
             m_body),
        m_keepClipboardSwitch));
    auto *pasteNote = note(QStringLiteral("Press the paste keys in the application a result is "
                                          "sent to. The desktop will ask you once per session "
                                          "to allow it."),
                           m_pasteIntoOthersRow);
    m_pasteIntoOthersSwitch->setAccessibleDescription(pasteNote->text());
    // The row is a widget of its own so that its heading, note, switch and top margin hide and
    // show as one. It stays hidden until setPasteIntoOthersOffered(true).
    auto *pasteRow = new QVBoxLayout(m_pasteIntoOthersRow);
    pasteRow->setContentsMargins(0, 8, 0, 0);
    pasteRow->addLayout(
        switchRow(heading(QStringLiteral("Paste into other applications"), m_pasteIntoOthersRow),
                  pasteNote, m_pasteIntoOthersSwitch));
    m_pasteIntoOthersRow->hide();
    layout->addWidget(m_pasteIntoOthersRow);
    layout->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("settingsBody"));
    m_scroll->setWidget(m_body);
    // Makes the body follow the width of the scroll area, so long notes wrap to it; with the
    // horizontal bar off, anything wider could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    // Starts from the stored hotkey and changes one field, so switching it off keeps the shortcut
    // for next time. The section below is not shown or hidden here: refreshHotkey() does that on
    // settingsChanged.
    connect(m_hotkeySwitch, &ToggleSwitch::clicked, this, [this](bool enabled) {
        GlobalHotkey hotkey = m_store.settings().globalHotkey;
        hotkey.enabled = enabled;
        m_store.updateSettings([hotkey](AppSettings &settings) { settings.globalHotkey = hotkey; });
    });
    // The clear cross sends an empty string, which is stored as an empty shortcut; whether the
    // hotkey is enabled stays as it was.
    connect(m_recorder, &HotkeyRecorder::acceleratorChosen, this,
            [this](const QString &accelerator) {
                GlobalHotkey hotkey = m_store.settings().globalHotkey;
                hotkey.shortcut = accelerator;
                m_store.updateSettings(
                    [hotkey](AppSettings &settings) { settings.globalHotkey = hotkey; });
            });
    // The hint comes and goes with a recording.
    connect(m_recorder, &HotkeyRecorder::recordingChanged, this, [this] {
        if (isVisible())
            fitToWindow(false);
    });
    connect(m_startSwitch, &ToggleSwitch::clicked, this, &SettingsDialog::changeStartAtLogin);
    connect(m_backgroundSwitch, &ToggleSwitch::clicked, &m_background, &BackgroundMode::setEnabled);
    connect(&m_background, &BackgroundMode::enabledChanged, this,
            &SettingsDialog::refreshBackground);
    connect(&m_store, &AppStore::settingsChanged, this, &SettingsDialog::refreshHotkey);
    connect(m_keepChecksSwitch, &ToggleSwitch::clicked, this, [this](bool enabled) {
        m_store.updateSettings([enabled](AppSettings &settings) { settings.keepChecks = enabled; });
    });
    connect(&m_store, &AppStore::settingsChanged, this,
            [this] { m_keepChecksSwitch->setChecked(m_store.settings().keepChecks); });
    // The signal only brings later changes, so the present value is set once by hand, as it is for
    // the two switches below.
    m_keepChecksSwitch->setChecked(m_store.settings().keepChecks);
    connect(m_keepClipboardSwitch, &ToggleSwitch::clicked, this, [this](bool enabled) {
        m_store.updateSettings(
            [enabled](AppSettings &settings) { settings.keepClipboard = enabled; });
    });
    connect(&m_store, &AppStore::settingsChanged, this,
            [this] { m_keepClipboardSwitch->setChecked(m_store.settings().keepClipboard); });
    m_keepClipboardSwitch->setChecked(m_store.settings().keepClipboard);
    connect(m_pasteIntoOthersSwitch, &ToggleSwitch::clicked, this, [this](bool enabled) {
        m_store.updateSettings(
            [enabled](AppSettings &settings) { settings.pasteIntoOthers = enabled; });
    });
    connect(&m_store, &AppStore::settingsChanged, this,
            [this] { m_pasteIntoOthersSwitch->setChecked(m_store.settings().pasteIntoOthers); });
    m_pasteIntoOthersSwitch->setChecked(m_store.settings().pasteIntoOthers);

    refreshHotkey();
    refreshBackground();
    // Disabled until readStartAtLogin() has an answer, since the real state is not known when the
    // dialog is built.
    m_startSwitch->setEnabled(false);
    setStartAtLoginNote(
        m_startAtLogin.isAvailable() ? QString() : QStringLiteral("Not available in this session"));
    applyStyle();
}

// Whole-number arithmetic: a 1000 x 800 window allows 500 x 680, its 950 being capped to 500, and
// a 600 x 800 window allows 570 x 680. The cap starts at a width of 640, so a window 639 wide
// gives 607, more than the 500 of one 640 wide.
QSize SettingsDialog::maximumSizeFor(const QSize &window) {
    int width = window.width() * 95 / 100;
    if (window.width() >= 640)
        width = std::min(width, 500);
    return {width, window.height() * 85 / 100};
}

// The recorder builds style sheets of its own and needs the palette; the guide box has none and is
// covered by the rules in applyStyle().
void SettingsDialog::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_recorder->setPalette(palette);
    applyStyle();
}

void SettingsDialog::open() {
    // Not modal to Qt: a modal dialog never hears of a click beside it. OutsideClickCloser holds
    // the window's input back instead.
    setModal(false);
    // Asked again on each opening, since this setting does not come from the store and no signal
    // reports a change to it here.
    readStartAtLogin();
    show();
    activateWindow();
}

void SettingsDialog::openHotkeySetup() {
    // Opened first because showEvent() sets the size, and how far to scroll depends on it.
    open();
    m_scroll->ensureWidgetVisible(m_guide);
    if (!m_guide->isHidden())
        m_guide->setFocus();
}

void SettingsDialog::showEvent(QShowEvent *event) {
    // Runs before the base class, so the dialog has its size and place as it appears. Each showing
    // centres it again, wherever it stood before.
    fitToWindow(true);
    QDialog::showEvent(event);
}

void SettingsDialog::refreshHotkey() {
    const GlobalHotkey &hotkey = m_store.settings().globalHotkey;
    m_hotkeySwitch->setChecked(hotkey.enabled);
    m_recorder->setAccelerator(hotkey.shortcut);
    // isVisibleTo(m_body) tells whether the section is switched on within the body even while the
    // dialog is closed, when isVisible() would be false. A change of some other setting ends here
    // without a resize, and a closed dialog is left to showEvent().
    if (m_hotkeySection->isVisibleTo(m_body) != hotkey.enabled) {
        m_hotkeySection->setVisible(hotkey.enabled);
        if (isVisible())
            fitToWindow(false);
    }
}

void SettingsDialog::setPasteIntoOthersOffered(bool offered) {
    if (m_pasteIntoOthersRow->isVisibleTo(m_body) == offered)
        return;
    m_pasteIntoOthersRow->setVisible(offered);
    if (isVisible())
        fitToWindow(false);
}

// Where background mode is not available the switch is disabled but still shows isEnabled(), and
// the note says why.
void SettingsDialog::refreshBackground() {
    m_backgroundSwitch->setChecked(m_background.isEnabled());
    m_backgroundSwitch->setEnabled(m_background.isAvailable());
    m_backgroundNote->setText(
        m_background.isAvailable()
            ? QStringLiteral("The tray icon brings the window back, and the global hotkey keeps "
                             "working")
            : QStringLiteral("Not available: this desktop has no system tray to bring the "
                             "window back from, so closing the window quits"));
    m_backgroundSwitch->setAccessibleDescription(m_backgroundNote->text());
}

// An empty text means there is no problem to report and brings the usual explanation back.
void SettingsDialog::setStartAtLoginNote(const QString &text) {
    m_startNote->setText(text.isEmpty() ? QStringLiteral("Open Quilltide when you log in") : text);
    m_startSwitch->setAccessibleDescription(m_startNote->text());
}

void SettingsDialog::readStartAtLogin() {
    if (!m_startAtLogin.isAvailable()) {
        // Emitted although nothing was read, so a listener waiting for it is not left hanging;
        // here it comes before this method returns. The switch and note keep what the constructor
        // gave them.
        Q_EMIT startAtLoginSettled();
        return;
    }
    // Each read or change takes a new number, and an answer counts only while its number is the
    // latest. If a read gets 1 and a click then gets 2, the late answer to 1 is dropped and cannot
    // flip the switch back. A dropped request does not emit startAtLoginSettled either.
    const int generation = ++m_startGeneration;
    // The data goes in as parameters, which live on in the coroutine's frame, while a closure with
    // captures would be gone after the first suspension. StartAtLogin is passed by reference, so
    // it has to outlive the request.
    [](QPointer<SettingsDialog> self, StartAtLogin &startAtLogin, int generation) -> QCoro::Task<> {
        QString problem;
        bool enabled = false;
        try {
            enabled = co_await startAtLogin.isEnabled();
        } catch (const Error &error) {
            qCWarning(lcUi).noquote() << "Failed to read start at login:" << error.message();
            problem = QStringLiteral("Could not read the setting: ") + error.message();
        }
        if (!self || generation != self->m_startGeneration)
            co_return;
        // After a failed read `enabled` is still false, so the switch shows off and is disabled:
        // with the state unknown there is nothing definite to toggle.
        self->m_startSwitch->setChecked(enabled);
        self->m_startSwitch->setEnabled(problem.isEmpty());
        self->setStartAtLoginNote(problem);
        Q_EMIT self->startAtLoginSettled();
    }(this, m_startAtLogin, generation);
}

void SettingsDialog::changeStartAtLogin(bool enabled) {
    const int generation = ++m_startGeneration;
    // Disabled while the change runs, so a second click cannot start another before the first is
    // settled.
    m_startSwitch->setEnabled(false);
    [](QPointer<SettingsDialog> self, StartAtLogin &startAtLogin, bool enabled,
       int generation) -> QCoro::Task<> {
        QString problem;
        try {
            co_await startAtLogin.setEnabled(enabled);
        } catch (const Error &error) {
            qCWarning(lcUi).noquote() << "Failed to change start at login:" << error.message();
            problem = (enabled ? QStringLiteral("Could not turn it on: ")
                               : QStringLiteral("Could not turn it off: ")) +
                      error.message();
        }
        if (!self || generation != self->m_startGeneration)
            co_return;
        // The switch still shows the requested value, so a failure moves it back: turning on that
        // fails returns it to off. It is enabled again in both cases, which allows another try.
        if (!problem.isEmpty())
            self->m_startSwitch->setChecked(!enabled);
        self->m_startSwitch->setEnabled(true);
        self->setStartAtLoginNote(problem);
        Q_EMIT self->startAtLoginSettled();
    }(this, m_startAtLogin, enabled, generation);
}

void SettingsDialog::fitToWindow(bool centre) {
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    const QSize most = maximumSizeFor(owner->size());
    setMaximumSize(most);
    m_body->adjustSize();
    // The height is the body's hint plus 2, capped at the allowed height, while the width takes
    // the allowed maximum. In a 1000 x 800 window a hint of 400 gives 500 x 402, and a hint of 900
    // gives 500 x 680 with the rest reached by scrolling.
    const int wanted = m_body->sizeHint().height() + 2;
    resize(most.width(), std::min(most.height(), wanted));
    if (centre) {
        // Centred over the window, as a sheet would be.
        const QPoint middle = owner->mapToGlobal(owner->rect().center());
        move(middle - QPoint(width() / 2, height() / 2));
        return;
    }
    // Already open: it grows downward from where it stands, so the control just used stays
    // under the pointer; it moves up only as far as the window's bottom asks.
    const int ownerBottom = owner->mapToGlobal(QPoint(0, owner->height())).y();
    const int ownerTop = owner->mapToGlobal(QPoint(0, 0)).y();
    // bottom() is the last pixel row inside the dialog, hence the 1 to get its edge. A dialog at y
    // 200 and 500 high ends at 700; if the window ends at 650 the overflow is 50 and the dialog
    // moves to 150. Should the window start at 180, it stops there, so its top is not pushed above
    // the window.
    const int overflow = geometry().bottom() + 1 - ownerBottom;
    if (overflow > 0)
        move(x(), std::max(ownerTop, y() - overflow));
}

void SettingsDialog::applyStyle() {
    const int radius = m_palette.radius;
    // Set on the dialog, the sheet reaches its descendants, so it also styles the labels of
    // CaptureGuideBox by the object names given there; a name changed in one place has to change
    // in the other. The first arg() fills %1 to %3 and the second %4, each wherever it occurs.
    setStyleSheet(QStringLiteral("#settingHeading { font-weight: 600; font-size: 14px; }"
                                 "#settingNote { color: %1; font-size: 13px; }"
                                 "#settingLabel { font-weight: 500; }"
                                 "#settingSeparator { background: %2; }"
                                 "#requirementsBox { background: %3; border: 1px solid %2; "
                                 "border-radius: %4px; }"
                                 "#requirementsHeading { font-weight: 600; font-size: 13px; }"
                                 "#requirementItem { color: %1; font-size: 13px; }"
                                 "#captureGuide { background: %3; border: 1px solid %2; "
                                 "border-radius: %4px; }"
                                 "#bindingSteps, #guideNote { color: %1; font-size: 13px; }")
                      .arg(m_palette.mutedForeground.name(QColor::HexArgb),
                           m_palette.border.name(QColor::HexArgb),
                           m_palette.muted.name(QColor::HexArgb))
                      .arg(radius));
}

} // namespace quilltide
