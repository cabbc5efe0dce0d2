/*
 * Offers two checkable buttons that ask for a mode but never change it themselves. A click emits
 * modeRequested(), and the highlight moves only when setMode() is called in answer. Mode, width
 * class and palette are stored by their setters, and updateLook() redraws both buttons from all
 * three, so the setters can come in any order.
 */
#include "ui/workspace/modeswitch.h"

#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace quilltide {

namespace {

QToolButton *modeButton(const char *objectName, const QString &label, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // The label stays set in icon-only mode, where updateLook() reads it back for the tooltip.
    button->setText(label);
    button->setAccessibleName(label);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ModeSwitch::ModeSwitch(QWidget *parent)
    : QFrame(parent)
    , m_refine(modeButton("modeRefine", QStringLiteral("Refine Prompt"), this))
    , m_generator(modeButton("modeSkillGenerator", QStringLiteral("Skill Generator"), this)) {
    setObjectName(QStringLiteral("modeSwitch"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_refine);
    layout->addWidget(m_generator);
    // A click on the current mode keeps it selected.
    connect(m_refine, &QToolButton::clicked, this, [this] {
        // Qt has already toggled the button when clicked arrives, so its state is put back from
        // m_mode. With SkillGenerator current, a click here unchecks Refine again until setMode()
        // follows.
        m_refine->setChecked(m_mode == WorkspaceMode::Refine);
        // Sent for the current mode too.
        Q_EMIT modeRequested(WorkspaceMode::Refine);
    });
    connect(m_generator, &QToolButton::clicked, this, [this] {
        m_generator->setChecked(m_mode == WorkspaceMode::SkillGenerator);
        Q_EMIT modeRequested(WorkspaceMode::SkillGenerator);
    });
    updateLook();
}

void ModeSwitch::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    updateLook();
}

void ModeSwitch::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    updateLook();
}

void ModeSwitch::setMode(WorkspaceMode mode) {
    m_mode = mode;
    updateLook();
}

void ModeSwitch::updateLook() {
    const bool iconsOnly = m_widthClass == WidthClass::Narrow;
    const auto style = iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    const struct {
        QToolButton *button;
        const char *icon;
        bool current;
    } buttons[] = {{m_refine, "sparkles", m_mode == WorkspaceMode::Refine},
                   {m_generator, "puzzle", m_mode == WorkspaceMode::SkillGenerator}};
    for (const auto &entry : buttons) {
        // setChecked() doesn't emit clicked, so this can't raise another modeRequested().
        entry.button->setChecked(entry.current);
        entry.button->setToolButtonStyle(style);
        // Without its label the button still says what it does.
        entry.button->setToolTip(iconsOnly ? entry.button->text() : QString());
        // The icon's colour is part of its image, so it is drawn anew when the highlight moves.
        entry.button->setIcon(SvgIcons::icon(SvgIcons::lucide(QString::fromLatin1(entry.icon)),
                                             entry.current ? m_palette.primaryForeground
                                                           : m_palette.mutedForeground));
    }
}

} // namespace quilltide
