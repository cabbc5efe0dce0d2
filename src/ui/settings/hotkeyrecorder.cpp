/*
 * Records a key combination by filtering the whole application's events while a recording runs.
 * Methods change m_recording, m_pending, m_refusal or m_accelerator and then call refresh, which
 * derives texts and visibility from them. setRecording installs the filter and removes it again. A
 * recorded combination is only announced through acceleratorChosen; the accelerator shown at rest
 * changes when the owner calls setAccelerator.
 */
#include "ui/settings/hotkeyrecorder.h"

#include "desktop/acceleratortext.h"
#include "ui/widgets/svgicons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// Shared by both fields and the buttons, so the row keeps its height when a recording swaps them.
constexpr int kFieldHeight = 36;
const QString kHint =
    QStringLiteral("Press a key combination with Ctrl, Alt or Super, or a function key");

QFont fixedFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(14);
    return font;
}

} // namespace

HotkeyRecorder::HotkeyRecorder(QWidget *parent)
    : QWidget(parent)
    , m_palette(ThemePalette::dark())
    , m_fieldBox(new QWidget(this))
    , m_field(new QLabel(m_fieldBox))
    , m_clear(new QToolButton(m_fieldBox))
    , m_recordingField(new QLabel(this))
    , m_pulse(nullptr)
    , m_record(new QPushButton(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_hint(new QLabel(kHint, this)) {
    setObjectName(QStringLiteral("hotkeyRecorder"));

    m_fieldBox->setObjectName(QStringLiteral("hotkeyField"));
    m_fieldBox->setAttribute(Qt::WA_StyledBackground);
    m_fieldBox->setFixedHeight(kFieldHeight);
    m_fieldBox->setAccessibleName(QStringLiteral("Keyboard Shortcut"));
    m_field->setFont(fixedFont());
    m_field->setTextInteractionFlags(Qt::NoTextInteraction);
    m_clear->setObjectName(QStringLiteral("hotkeyClear"));
    m_clear->setToolTip(QStringLiteral("Clear shortcut"));
    m_clear->setAccessibleName(QStringLiteral("Clear shortcut"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setIconSize(QSize(14, 14));
    auto *fieldLayout = new QHBoxLayout(m_fieldBox);
    fieldLayout->setContentsMargins(12, 0, 4, 0);
    fieldLayout->setSpacing(4);
    fieldLayout->addWidget(m_field, 1);
    fieldLayout->addWidget(m_clear);

    m_recordingField->setObjectName(QStringLiteral("hotkeyRecordingField"));
    m_recordingField->setFont(fixedFont());
    m_recordingField->setFixedHeight(kFieldHeight);
    m_recordingField->setContentsMargins(12, 0, 12, 0);
    m_recordingField->setAccessibleDescription(m_hint->text());
    // A gentle pulse while it listens.
    auto *fade = new QGraphicsOpacityEffect(m_recordingField);
    m_recordingField->setGraphicsEffect(fade);
    // Created here and not in the initialiser list because it animates the effect made just above.
    // Opacity goes from 1.0 down to 0.55 at 1000 ms and back to 1.0 at 2000 ms; start and end are
    // equal, so the endless loop has no jump.
    m_pulse = new QPropertyAnimation(fade, "opacity", this);
    m_pulse->setDuration(2000);
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.55);
    m_pulse->setEndValue(1.0);
    m_pulse->setLoopCount(-1);

    for (QPushButton *button : {m_record, m_cancel}) {
        button->setProperty("variant", QStringLiteral("outline"));
        // Otherwise Enter in a surrounding dialog could press them.
        button->setAutoDefault(false);
        button->setFixedHeight(kFieldHeight);
    }
    m_hint->setObjectName(QStringLiteral("hotkeyHint"));
    m_hint->setWordWrap(true);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_fieldBox, 1);
    row->addWidget(m_recordingField, 1);
    row->addWidget(m_record);
    row->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(row);
    layout->addWidget(m_hint);

    connect(m_record, &QPushButton::clicked, this, &HotkeyRecorder::startRecording);
    connect(m_cancel, &QPushButton::clicked, this, &HotkeyRecorder::cancelRecording);
    // Only asks for an empty accelerator; the field empties when the owner answers with
    // setAccelerator().
    connect(m_clear, &QToolButton::clicked, this, [this] { Q_EMIT acceleratorChosen(QString()); });
    applyStyle();
    refresh();
}

HotkeyRecorder::~HotkeyRecorder() {
    // A recorder destroyed in the middle of a recording still has its filter on the application.
    if (m_recording)
        qApp->removeEventFilter(this);
}

void HotkeyRecorder::setAccelerator(const QString &accelerator) {
    m_accelerator = accelerator;
    refresh();
}

void HotkeyRecorder::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    applyStyle();
}

// Called during a recording it starts over: the combination is cleared and the field redrawn, but
// no second filter goes in and recordingChanged stays silent.
void HotkeyRecorder::startRecording() {
    m_pending.clear();
    m_refusal.clear();
    setRecording(true);
}

void HotkeyRecorder::cancelRecording() {
    m_pending.clear();
    m_refusal.clear();
    setRecording(false);
}

void HotkeyRecorder::setRecording(bool recording) {
    const bool changed = recording != m_recording;
    if (changed) {
        m_recording = recording;
        if (recording) {
            qApp->installEventFilter(this);
            m_pulse->start();
        } else {
            qApp->removeEventFilter(this);
            m_pulse->stop();
        }
    }
    // The button that replaces the one just pressed keeps the keyboard focus in the row.
    const bool recordFocused = m_record->hasFocus();
    // Both are read before refresh() hides the focused button, since Qt moves the focus on when a
    // focused widget is hidden.
    const bool cancelFocused = m_cancel->hasFocus();
    refresh();
    if (recording && recordFocused)
        m_cancel->setFocus();
    else if (!recording && cancelFocused)
        m_record->setFocus();
    // Sent last, so a listener finds the row and the hint already switched.
    if (changed)
        Q_EMIT recordingChanged(recording);
}

// Installed on the application, so watched can be any of its objects, and returning true keeps the
// event from reaching it. Events other than the three handled pass through, so the mouse still
// works on Cancel.
bool HotkeyRecorder::eventFilter(QObject *watched, QEvent *event) {
    if (!m_recording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no shortcut of the window fires while keys are recorded.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both results may be empty, and then the earlier combination and refusal stand. A refused
        // press without a candidate leaves m_pending alone too: after Ctrl+K and then a refused
        // key, the next release still reports Ctrl+K.
        const QString candidate = AcceleratorText::candidate(key->modifiers(), key->key());
        const QString refusal = AcceleratorText::refusal(key->modifiers(), key->key());
        if (!candidate.isEmpty())
            m_pending = candidate;
        // A refused press says why under the field until a good one comes.
        if (!candidate.isEmpty() || !refusal.isEmpty())
            m_refusal = refusal;
        refresh();
        event->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        event->accept();
        // A release with nothing pending, as after a refused first press, keeps the recording
        // going.
        if (m_pending.isEmpty())
            return true;
        // Copied out because m_pending is cleared before the recording ends. The signal follows
        // last, so a setAccelerator() made in answer finds the normal field already shown.
        const QString chosen = m_pending;
        m_pending.clear();
        setRecording(false);
        Q_EMIT acceleratorChosen(chosen);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HotkeyRecorder::hideEvent(QHideEvent *event) {
    // Without this the filter would go on taking every key of the application for a recorder
    // nobody sees. When nothing is being recorded it emits nothing.
    cancelRecording();
    QWidget::hideEvent(event);
}

void HotkeyRecorder::refresh() {
    m_fieldBox->setVisible(!m_recording);
    m_field->setText(AcceleratorText::settingsDisplay(m_accelerator));
    m_clear->setVisible(!m_accelerator.isEmpty());
    m_record->setVisible(!m_recording);
    m_record->setText(m_accelerator.isEmpty() ? QStringLiteral("Record")
                                              : QStringLiteral("Change"));
    m_record->setAccessibleName(m_record->text());
    m_recordingField->setVisible(m_recording);
    m_recordingField->setText(m_pending.isEmpty() ? QStringLiteral("Press keys...")
                                                  : AcceleratorText::settingsDisplay(m_pending));
    m_cancel->setVisible(m_recording);
    m_hint->setVisible(m_recording);
    m_hint->setText(m_refusal.isEmpty() ? kHint : m_refusal);
    m_hint->setProperty("refused", !m_refusal.isEmpty());
    // The hint's colour depends on m_refusal, so it is set again with each refresh.
    applyHintStyle();
}

void HotkeyRecorder::applyStyle() {
    const int radius = m_palette.radius - 2;
    QColor tint = m_palette.primary;
    // The alpha reaches the style sheet because HexArgb writes it in front, as #AARRGGBB; plain
    // name() would drop it and paint the field solid.
    tint.setAlphaF(0.1f);
    m_fieldBox->setStyleSheet(
        QStringLiteral("#hotkeyField { background: %1; border: 1px solid "
                       "%2; border-radius: %3px; }")
            .arg(m_palette.muted.name(QColor::HexArgb), m_palette.border.name(QColor::HexArgb))
            .arg(radius));
    m_recordingField->setStyleSheet(
        QStringLiteral("#hotkeyRecordingField { background: %1; border: 2px solid %2; "
                       "border-radius: %3px; color: %4; }")
            .arg(tint.name(QColor::HexArgb), m_palette.primary.name(QColor::HexArgb))
            .arg(radius)
            .arg(m_palette.foreground.name(QColor::HexArgb)));
    applyHintStyle();
    m_clear->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("x")), m_palette.mutedForeground));
}

// Kept apart from applyStyle() so that a key press restyles only the hint.
void HotkeyRecorder::applyHintStyle() {
    const QColor colour = m_refusal.isEmpty() ? m_palette.mutedForeground : m_palette.destructive;
    m_hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colour.name(QColor::HexArgb)));
}

} // namespace quilltide
