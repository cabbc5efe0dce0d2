/*
 * Builds the whole box in its constructor, with the buttons chosen by the Buttons value, and
 * leaves through QDialog's accept, reject or close. The box deletes itself once closed, so owners
 * hear of the outcome through the two signals and must not keep a bare pointer past that.
 */
#include "ui/update/updatemessagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

UpdateMessageBox::UpdateMessageBox(const QString &title, const QString &message, Buttons buttons,
                                   QWidget *parent)
    : QDialog(parent) {
    setModal(true);
    setWindowTitle(title);
    setAccessibleName(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("updateMessage"));
    // Keeps any markup in the message from being rendered: it shows as typed.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    if (buttons == Buttons::Cancel) {
        // Escape cancels too.
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setAccessibleName(cancel->text());
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Tied to rejected, not to the button, so Escape and closing the window cancel the check
        // too. Calling close() on the visible box from code also emits it; accept() does not.
        connect(this, &QDialog::rejected, this, &UpdateMessageBox::cancelRequested);
        row->addWidget(cancel);
    } else {
        if (buttons == Buttons::DownloadAndOk) {
            auto *download = new QPushButton(QStringLiteral("Download Manually"), this);
            download->setAccessibleName(download->text());
            download->setAutoDefault(false);
            connect(download, &QPushButton::clicked, this, [this] {
                // Deletion on close waits for the event loop, so the box is still alive for the
                // emit below.
                close();
                Q_EMIT downloadRequested();
            });
            row->addWidget(download);
        }
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setAccessibleName(ok->text());
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        row->addWidget(ok);
    }
    layout->addLayout(row);
    setMaximumWidth(448);
}

} // namespace quilltide
