/*
 * Collects a name and a content for a new template and hands them on, trimmed, through
 * addRequested. Edits in either field and setNameCheck() all lead to updateAddButton(), which
 * alone decides whether the add button is enabled and which problem text shows. Nothing is stored
 * here; adding the template is left to the receiver of the signal.
 */
#include "ui/templates/templateaddform.h"
#include "ui/widgets/longlineguard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

TemplateAddForm::TemplateAddForm(QWidget *parent)
    : QFrame(parent)
    , m_name(new QLineEdit(this))
    , m_nameProblem(new QLabel(this))
    , m_content(new QPlainTextEdit(this))
    , m_add(new QPushButton(QStringLiteral("Add Template"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("templateAddForm"));
    setProperty("card", true);
    m_name->setPlaceholderText(QStringLiteral("Template name"));
    m_name->setAccessibleName(QStringLiteral("Template name"));
    m_nameProblem->setObjectName(QStringLiteral("templateNameProblem"));
    m_nameProblem->setWordWrap(true);
    m_nameProblem->setAccessibleName(QStringLiteral("Template name problem"));
    m_nameProblem->hide();
    m_content->setPlaceholderText(QStringLiteral("System prompt content..."));
    m_content->setAccessibleName(QStringLiteral("System prompt content"));
    LongLineGuard::watch(m_content);
    // Tab moves on to the buttons instead of typing a tab character into the content.
    m_content->setTabChangesFocus(true);
    m_content->setMinimumHeight(120);
    m_add->setAccessibleName(m_add->text());
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    // Inside a QDialog push buttons are auto-default, so Enter in the name field could otherwise
    // press one of them.
    for (QPushButton *button : {m_add, m_cancel})
        button->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_add);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_name);
    layout->addWidget(m_nameProblem);
    layout->addWidget(m_content);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &TemplateAddForm::updateAddButton);
    connect(m_content, &QPlainTextEdit::textChanged, this, &TemplateAddForm::updateAddButton);
    connect(m_add, &QPushButton::clicked, this, [this] {
        const QString name = m_name->text().trimmed();
        const QString content = m_content->toPlainText().trimmed();
        if (name.isEmpty() || content.isEmpty() || !m_add->isEnabled())
            return;
        // Name and content are trimmed copies, so they outlive the clearing. Emptying the fields
        // also runs updateAddButton() through textChanged, which leaves the button disabled for
        // the next use.
        clear();
        Q_EMIT addRequested(name, content);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        clear();
        Q_EMIT cancelled();
    });
    updateAddButton();
}

void TemplateAddForm::clear() {
    m_name->clear();
    m_content->clear();
}

void TemplateAddForm::setNameCheck(std::function<QString(const QString &)> check) {
    m_check = std::move(check);
    // The name already typed is judged again by the new check.
    updateAddButton();
}

void TemplateAddForm::updateAddButton() {
    const QString name = m_name->text().trimmed();
    // A blank name shows no problem text and never reaches the check; it only keeps the button
    // disabled.
    const QString problem = name.isEmpty() || !m_check ? QString() : m_check(name);
    m_nameProblem->setText(problem);
    m_nameProblem->setAccessibleDescription(problem);
    m_nameProblem->setVisible(!problem.isEmpty());
    m_add->setEnabled(!name.isEmpty() && problem.isEmpty() &&
                      !m_content->toPlainText().trimmed().isEmpty());
}

} // namespace quilltide
