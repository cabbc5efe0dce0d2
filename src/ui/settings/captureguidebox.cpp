/*
 * Builds a panel that explains how capture works on the current desktop and lets the user act on
 * it. setSituation and setActions may come in either order, since each stores its argument and
 * calls updateBinding, which works out the binding part from both; the check rows depend on the
 * situation alone. Adding the GNOME shortcut and trying a capture run as coroutines that nobody
 * awaits, so each disables its button meanwhile, writes its outcome into a label and holds the box
 * by QPointer in case it is destroyed first.
 */
#include "ui/settings/captureguidebox.h"

#include "desktop/acceleratortext.h"
#include "desktop/keybindingtext.h"
#include "host/error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace quilltide {

namespace {

QLabel *wrapped(const QString &text, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// NotChecked shares the dash with the fallback return. Without a default case, a compiler can warn
// when a new state is left out.
QString mark(CaptureCheck::State state) {
    switch (state) {
    case CaptureCheck::State::Works:
        return QStringLiteral("✓");
    case CaptureCheck::State::Missing:
        return QStringLiteral("✗");
    case CaptureCheck::State::NotChecked:
        break;
    }
    return QStringLiteral("–");
}

} // namespace

// m_gnomeConfirm has to be initialised before m_gnomeQuestion and m_confirmGnome, which take it as
// parent. Members are initialised in the order the class declares them, so reordering the
// declarations would hand over an unset pointer.
CaptureGuideBox::CaptureGuideBox(QWidget *parent)
    : QFrame(parent)
    , m_checkRows(new QVBoxLayout)
    , m_steps(wrapped(QString(), QStringLiteral("bindingSteps"), this))
    , m_line(new QPlainTextEdit(this))
    , m_copy(new QPushButton(QStringLiteral("Copy"), this))
    , m_addGnome(new QPushButton(QStringLiteral("Add it for me"), this))
    , m_gnomeConfirm(new QWidget(this))
    , m_gnomeQuestion(wrapped(QString(), QStringLiteral("guideNote"), m_gnomeConfirm))
    , m_confirmGnome(new QPushButton(QStringLiteral("Add"), m_gnomeConfirm))
    , m_gnomeResult(wrapped(QString(), QStringLiteral("guideNote"), this))
    , m_try(new QPushButton(QStringLiteral("Try it"), this))
    , m_tryResult(wrapped(QString(), QStringLiteral("guideNote"), this)) {
    setObjectName(QStringLiteral("captureGuide"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("How capture works on this desktop"));

    auto *heading = new QLabel(QStringLiteral("How capture works on this desktop"), this);
    heading->setObjectName(QStringLiteral("requirementsHeading"));

    m_line->setObjectName(QStringLiteral("bindingLine"));
    m_line->setReadOnly(true);
    m_line->setAccessibleName(QStringLiteral("Key binding line"));
    // Three lines: a binding with the full path of the executable wraps.
    m_line->setFixedHeight(m_line->fontMetrics().lineSpacing() * 3 +
                           2 * static_cast<int>(m_line->document()->documentMargin()) + 4);
    m_line->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_copy->setAccessibleName(QStringLiteral("Copy"));
    m_copy->setToolTip(QStringLiteral("Copy the key binding line"));
    m_addGnome->setAccessibleName(QStringLiteral("Add it for me"));
    m_addGnome->setToolTip(
        QStringLiteral("Add a custom shortcut running the capture command to GNOME's settings"));
    m_confirmGnome->setAccessibleName(QStringLiteral("Add"));
    auto *cancelGnome = new QPushButton(QStringLiteral("Cancel"), m_gnomeConfirm);
    cancelGnome->setAccessibleName(QStringLiteral("Cancel"));
    auto *confirmLayout = new QVBoxLayout(m_gnomeConfirm);
    confirmLayout->setContentsMargins(0, 0, 0, 0);
    confirmLayout->addWidget(m_gnomeQuestion);
    auto *confirmButtons = new QHBoxLayout;
    confirmButtons->addStretch(1);
    confirmButtons->addWidget(cancelGnome);
    confirmButtons->addWidget(m_confirmGnome);
    confirmLayout->addLayout(confirmButtons);
    m_gnomeConfirm->hide();
    m_try->setAccessibleName(QStringLiteral("Try it"));
    m_try->setToolTip(QStringLiteral("Capture the text selected now, as the hotkey would"));

    auto *lineRow = new QHBoxLayout;
    lineRow->addWidget(m_line, 1);
    lineRow->addWidget(m_copy, 0, Qt::AlignTop);
    auto *tryRow = new QHBoxLayout;
    tryRow->addWidget(m_try, 0, Qt::AlignTop);
    tryRow->addWidget(m_tryResult, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->addWidget(heading);
    m_checkRows->setSpacing(4);
    layout->addLayout(m_checkRows);
    layout->addWidget(m_steps);
    layout->addLayout(lineRow);
    layout->addWidget(m_addGnome, 0, Qt::AlignLeft);
    layout->addWidget(m_gnomeConfirm);
    layout->addWidget(m_gnomeResult);
    layout->addLayout(tryRow);

    // "Copied" stays on the button until the next updateBinding() puts "Copy" back, as the line
    // may then be a different one.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_actions.copyText)
            m_actions.copyText(m_line->toPlainText());
        m_copy->setText(QStringLiteral("Copied"));
        m_copy->setAccessibleName(m_copy->text());
    });
    connect(m_addGnome, &QPushButton::clicked, this, [this] {
        // Nothing is written before the user has read what will be.
        m_gnomeQuestion->setText(
            QStringLiteral("Add the custom shortcut \"Quilltide capture\" (%1, running %2) to "
                           "GNOME's keyboard settings? It is removed again when the global "
                           "hotkey is switched off.")
                .arg(AcceleratorText::settingsDisplay(m_situation.accelerator),
                     m_situation.command));
        m_gnomeConfirm->show();
        m_confirmGnome->setFocus();
    });
    connect(cancelGnome, &QPushButton::clicked, m_gnomeConfirm, &QWidget::hide);
    connect(m_confirmGnome, &QPushButton::clicked, this, &CaptureGuideBox::addGnome);
    connect(m_try, &QPushButton::clicked, this, &CaptureGuideBox::runTry);
    updateBinding();
}

void CaptureGuideBox::setActions(Actions actions) {
    m_actions = std::move(actions);
    updateBinding();
}

void CaptureGuideBox::setSituation(const Situation &situation) {
    m_situation = situation;
    m_checks = CaptureChecks::describe(situation.platform, situation.session, situation.hotkeyRoute,
                                       situation.portalPaste);
    rebuildChecks();
    updateBinding();
}

void CaptureGuideBox::rebuildChecks() {
    // takeAt() hands over the layout item, but the item does not own its widget, so both are
    // deleted, the widget first because it is reached through the item. Otherwise old rows would
    // stay on the box as its children.
    while (QLayoutItem *item = m_checkRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CaptureCheck &check : m_checks) {
        QString text =
            mark(check.state) + QLatin1Char(' ') + check.name + QStringLiteral(": ") + check.route;
        // A Missing check named "Hotkey" with route "portal" and fix "bind it" reads "✗ Hotkey:
        // portal — bind it"; with an empty fix the text ends after the route.
        if (!check.fix.isEmpty())
            text += QStringLiteral(" — ") + check.fix;
        auto *row = wrapped(text, QStringLiteral("requirementItem"), this);
        row->setProperty("missing", check.state == CaptureCheck::State::Missing);
        row->setAccessibleName(text);
        m_checkRows->addWidget(row);
        // Rows replaced while the box is shown are shown with it at once, not a turn later.
        row->setVisible(true);
    }
}

// The switch picks the texts for the desktop, and what is visible is decided afterwards in one
// place. On sway with route DesktopBinding, a non-empty accelerator and a copyText action, the
// steps, the line and Copy show while "Add it for me" stays hidden. With an empty accelerator all
// of these hide, as there is no key to bind.
void CaptureGuideBox::updateBinding() {
    const bool needsBinding = m_situation.hotkeyRoute == ShortcutRoute::DesktopBinding;
    const QString &keys = m_situation.accelerator;
    const QString shown = AcceleratorText::settingsDisplay(keys);
    const QString &command = m_situation.command;
    QString steps;
    QString line;
    bool gnome = false;
    switch (m_situation.session.desktop) {
    case DesktopKind::Gnome:
        steps = QStringLiteral("GNOME: Settings → Keyboard → View and Customise Shortcuts → "
                               "Custom Shortcuts → +; name \"Quilltide capture\", command "
                               "\"%1\", shortcut %2.")
                    .arg(command, shown);
        gnome = m_situation.session.gsettings && m_actions.addGnomeBinding;
        break;
    case DesktopKind::Kde:
        steps = QStringLiteral("KDE Plasma: where the desktop portal bound the keys, nothing else "
                               "is needed. Otherwise System Settings → Keyboard → Shortcuts → "
                               "Add New → Command or Script: \"%1\", trigger %2.")
                    .arg(command, shown);
        break;
    case DesktopKind::Sway:
        steps = QStringLiteral("sway: add this line to ~/.config/sway/config and reload. sway "
                               "gives the command no activation token, so the line focuses the "
                               "window itself.");
        line = KeyBindingText::swayLine(keys, command);
        break;
    case DesktopKind::Hyprland:
        steps = QStringLiteral("Hyprland: add these lines to ~/.config/hypr/hyprland.conf. The "
                               "second focuses the window, as no activation token comes with "
                               "the command.");
        line = KeyBindingText::hyprlandLines(keys, command);
        break;
    case DesktopKind::Other:
        steps = QStringLiteral("Bind the command \"%1\" to %2 in your desktop's keyboard "
                               "settings.")
                    .arg(command, shown);
        break;
    }
    const bool show = needsBinding && !keys.isEmpty();
    m_steps->setText(steps);
    // KDE's steps show even when no binding is needed, since their text covers the portal case
    // too.
    m_steps->setVisible(show || m_situation.session.desktop == DesktopKind::Kde);
    m_line->setPlainText(line);
    m_line->setVisible(show && !line.isEmpty());
    m_copy->setVisible(show && !line.isEmpty() && m_actions.copyText);
    m_copy->setText(QStringLiteral("Copy"));
    m_copy->setAccessibleName(m_copy->text());
    m_addGnome->setVisible(show && gnome);
    // isVisibleTo() ignores whether the box itself is on screen. isVisible() would be false for a
    // box not shown yet and would close the question although the button is still offered.
    if (!m_addGnome->isVisibleTo(this))
        m_gnomeConfirm->hide();
    // Trying does not depend on the desktop or the route. The cast is needed because std::function
    // converts to bool only explicitly, which the && operands above allow and a plain argument
    // does not.
    m_try->setVisible(static_cast<bool>(m_actions.tryCapture));
}

void CaptureGuideBox::addGnome() {
    m_gnomeConfirm->hide();
    m_addGnome->setEnabled(false);
    m_gnomeResult->setText(QStringLiteral("Adding…"));
    // The lambda captures nothing, because its temporary closure is gone after the first
    // suspension while parameters live on in the coroutine's frame. The copies also make the
    // result name the accelerator that was added, even if the situation changes meanwhile.
    [](QPointer<CaptureGuideBox> self, QString accelerator, QString command) -> QCoro::Task<> {
        QString result;
        try {
            co_await self->m_actions.addGnomeBinding(accelerator, command);
            result = QStringLiteral("Added: press %1 in any application.")
                         .arg(AcceleratorText::settingsDisplay(accelerator));
        } catch (const Error &error) {
            result = QStringLiteral("Could not add it: ") + error.message();
        }
        // The box may have been destroyed during the await, so no member is touched before this
        // test.
        if (!self)
            co_return;
        // Enabled after a failure as well, so the user can try again.
        self->m_addGnome->setEnabled(true);
        self->m_gnomeResult->setText(result);
    }(this, m_situation.accelerator, m_situation.command);
}

void CaptureGuideBox::runTry() {
    m_try->setEnabled(false);
    m_tryResult->setText(QStringLiteral("Capturing the selection…"));
    // A QCoro task starts running at once, so self is still the live box when tryCapture is
    // called; it can be null only after the await.
    [](QPointer<CaptureGuideBox> self) -> QCoro::Task<> {
        const HotkeyCapture::Outcome outcome = co_await self->m_actions.tryCapture();
        if (!self)
            co_return;
        self->m_try->setEnabled(true);
        // A title "Captured" with the description "12 words" reads "Captured: 12 words". Kind
        // Abandoned replaces the text whatever the outcome carried.
        QString text = outcome.title;
        if (!outcome.description.isEmpty())
            text += QStringLiteral(": ") + outcome.description;
        if (outcome.kind == HotkeyCapture::Outcome::Kind::Abandoned)
            text = QStringLiteral("The capture did not finish.");
        self->m_tryResult->setText(text);
    }(this);
}

} // namespace quilltide
