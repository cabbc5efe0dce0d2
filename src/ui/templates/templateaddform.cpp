#include "ui/templates/templateaddform.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

TemplateAddForm::TemplateAddForm(QWidget *parent)
    : QFrame(parent)
    , m_name(new QLineEdit(this))
    , m_content(new QPlainTextEdit(this))
    , m_add(new QPushButton(QStringLiteral("Add Template"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("templateAddForm"));
    setProperty("card", true);
    m_name->setPlaceholderText(QStringLiteral("Template name"));
    m_name->setAccessibleName(QStringLiteral("Template name"));
    m_content->setPlaceholderText(QStringLiteral("System prompt content..."));
    m_content->setAccessibleName(QStringLiteral("System prompt content"));
    m_content->setTabChangesFocus(true);
    m_content->setMinimumHeight(120);
    m_add->setAccessibleName(m_add->text());
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setProperty("variant", QStringLiteral("outline"));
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
    layout->addWidget(m_content);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &TemplateAddForm::updateAddButton);
    connect(m_content, &QPlainTextEdit::textChanged, this, &TemplateAddForm::updateAddButton);
    connect(m_add, &QPushButton::clicked, this, [this] {
        const QString name = m_name->text().trimmed();
        const QString content = m_content->toPlainText().trimmed();
        if (name.isEmpty() || content.isEmpty())
            return;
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

void TemplateAddForm::updateAddButton() {
    m_add->setEnabled(!m_name->text().trimmed().isEmpty() &&
                      !m_content->toPlainText().trimmed().isEmpty());
}

} // namespace quilltide
