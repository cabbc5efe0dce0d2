/*
 * Walks the bold matches from left to right and copies the text between and inside them escaped,
 * so the only tags in the result are the ones added here.
 */
#include "ui/templates/descriptionmarkup.h"

#include <QRegularExpression>

namespace quilltide {

namespace {

QString plain(QStringView text) {
    // Escaping has to come first, or the break tags put in for line feeds would be escaped as
    // well.
    return text.toString().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

QString DescriptionMarkup::toHtml(const QString &description) {
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    QString html;
    qsizetype last = 0;
    for (auto it = bold.globalMatch(description); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        html += plain(QStringView(description).mid(last, match.capturedStart() - last));
        const QString inner = match.captured(1);
        if (inner == QLatin1StringView("Best for:"))
            html += QStringLiteral("<br>");
        html += QStringLiteral("<b>") + plain(inner) + QStringLiteral("</b>");
        last = match.capturedEnd();
    }
    html += plain(QStringView(description).mid(last));
    return html;
}

} // namespace quilltide
