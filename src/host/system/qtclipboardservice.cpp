/*
 * Exchanges plain text with the regular clipboard, not the X11 mouse selection; content without
 * text, such as a lone image, makes a read throw instead of returning an empty string.
 */
#include "host/system/qtclipboardservice.h"

#include "host/error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quilltide {

QCoro::Task<QString> QtClipboardService::readText() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        throw Error(QStringLiteral("The clipboard does not contain text"));
    co_return data->text();
}

QCoro::Task<> QtClipboardService::writeText(QString text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    co_return;
}

} // namespace quilltide
