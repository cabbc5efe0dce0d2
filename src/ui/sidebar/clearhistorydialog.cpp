#include "ui/sidebar/clearhistorydialog.h"

#include "storage/appstore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

ClearHistoryDialog::ClearHistoryDialog(AppStore &store, QWidget *parent)
    : QDialog(parent)
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_clear(new QPushButton(QStringLiteral("Clear History"), this)) {
    setObjectName(QStringLiteral("clearHistoryDialog"));
    setWindowTitle(QStringLiteral("Clear All History?"));
    setAccessibleName(QStringLiteral("Clear All History?"));
    setModal(true);
    setMaximumWidth(460);
    auto *title = new QLabel(QStringLiteral("Clear All History?"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *text = new QLabel(QStringLiteral("This will permanently delete all your prompt "
                                           "history. This action cannot be undone."),
                            this);
    text->setObjectName(QStringLiteral("dialogDescription"));
    text->setWordWrap(true);
    setAccessibleDescription(text->text());
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    m_cancel->setAutoDefault(false);
    m_clear->setProperty("variant", QStringLiteral("destructive"));
    m_clear->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, [this, &store] {
        store.clearHistory();
        accept();
    });
    // A slip of the Return key must not clear everything.
    m_cancel->setFocus();
}

} // namespace quilltide
