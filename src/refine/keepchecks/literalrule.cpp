#include "refine/keepchecks/literalrule.h"

#include "refine/keepchecks/prompttext.h"

#include <QRegularExpression>
#include <QSet>

namespace quilltide {

namespace {

const QRegularExpression &urlPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b(?:https?|ftp)://[^\s<>"'`)\]]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString trimUrl(QString url) {
    while (!url.isEmpty() && QStringLiteral(".,;:!?").contains(url.back()))
        url.chop(1);
    return url;
}

QString urlKey(QString url) {
    url = trimUrl(std::move(url));
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QSet<QString> urlKeys(const QString &text) {
    QSet<QString> keys;
    auto matches = urlPattern().globalMatch(text);
    while (matches.hasNext())
        keys.insert(urlKey(matches.next().captured(0)));
    return keys;
}

// The text without its addresses, so their parts do not read as paths.
QString withoutUrls(const QString &text) {
    QString out = text;
    auto matches = urlPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out.replace(match.capturedStart(), match.capturedLength(),
                    QString(match.capturedLength(), u' '));
    }
    return out;
}

const QRegularExpression &pathPattern() {
    // Absolute, home and dot-relative paths; Windows drive paths; and relative paths only when
    // they end in a file name with an extension ("and/or", "24/7" and dates are not paths).
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\p{L}\p{N}_/:.~\\-]))"
                       R"(((?:~|\.{1,2})?/[\p{L}\p{N}_.-]+(?:/[\p{L}\p{N}_.-]+)*/?)"
                       R"(|[A-Za-z]:\\[^\s"'<>|,;]+)"
                       R"(|[\p{L}\p{N}_.-]+(?:/[\p{L}\p{N}_.-]+)+\.[A-Za-z0-9]{1,6}\b))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString trimPath(QString path) {
    while (!path.isEmpty() && QStringLiteral(".,;:!?").contains(path.back()))
        path.chop(1);
    return path;
}

bool hasLetter(const QString &text) {
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

const QRegularExpression &numberPattern() {
    // A number with a unit after it, or a currency sign before it. Units are a closed list:
    // "3 apples" is not a measure, "3 ms" is.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<![\p{L}\p{N}_.,])(?:)"
            R"([$€£¥]\s?\d+(?:[.,]\d+)*)"
            R"(|\d+(?:[.,]\d+)*(?:\s?%|[ \x{00A0}-]?(?:)"
            R"(ms|msec|s|sec|secs|seconds?|mins?|minutes?|h|hrs?|hours?|days?|weeks?|months?|)"
            R"(years?|px|pt|em|rem|vh|vw|dpi|fps|bytes?|[kmgt]i?b|k|km|cm|mm|m|kg|g|mg|lbs?|oz|)"
            R"(°[cf]|[kmg]?hz|kw|w|v|mah|usd|eur|gbp|€|words?|tokens?|characters?|chars|lines?|)"
            R"(sentences?|paragraphs?|pages?|items?|bullets?|points?|steps?|examples?|questions?|)"
            R"(users?|requests?|rps|qps|wörter|wortes?|zeichen|sätzen?|seiten|minuten|sekunden|)"
            R"(stunden|tagen?|euro|absätzen?|punkten?|beispiele)(?![\p{L}\p{N}])|)"
            R"((?:文字|字|語|単語|分|秒|時間|日|件|個|円|行|段落|点|ページ|文|つ))))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The digits of a number: "3,5", "3.5" and "10,000" / "10000" compare equal.
QString digitsOf(QStringView text) {
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

QSet<QString> numberKeys(const QString &text) {
    static const QRegularExpression number(QStringLiteral(R"(\d+(?:[.,]\d+)*)"));
    QSet<QString> keys;
    auto matches = number.globalMatch(text);
    while (matches.hasNext())
        keys.insert(digitsOf(matches.next().capturedView(0)));
    return keys;
}

const QRegularExpression &quotePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"q("([^"\n]{1,120})")q"
                       R"q(|“([^”\n]{1,120})”)q"
                       R"q(|„([^“”\n]{1,120})[“”])q"
                       R"q(|«([^»\n]{1,120})»)q"
                       R"q(|「([^」\n]{1,120})」)q"
                       R"q(|『([^』\n]{1,120})』)q"
                       R"q(|(?<![\p{L}\p{N}_])'([^'\n]{1,80})'(?![\p{L}\p{N}_]))q"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString quotedText(const QRegularExpressionMatch &match) {
    for (int group = 1; group <= match.lastCapturedIndex(); ++group)
        if (match.hasCaptured(group))
            return match.captured(group).simplified();
    return QString();
}

} // namespace

RuleOutcome LiteralRule::urls(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    QSet<QString> found;
    bool read = false;
    QSet<QString> seen;
    auto matches = urlPattern().globalMatch(input.prose());
    while (matches.hasNext()) {
        const QString url = trimUrl(matches.next().captured(0));
        const QString key = urlKey(url);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        if (!read) {
            found = urlKeys(result.text());
            read = true;
        }
        if (found.contains(key))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::url, url});
    }
    return outcome;
}

RuleOutcome LiteralRule::paths(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    QSet<QString> seen;
    const QString prose = withoutUrls(input.prose());
    auto matches = pathPattern().globalMatch(prose);
    while (matches.hasNext()) {
        const QString path = trimPath(matches.next().captured(1));
        if (path.size() < 2 || !hasLetter(path) || seen.contains(path))
            continue;
        seen.insert(path);
        if (result.text().contains(path))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::path, path});
    }
    return outcome;
}

RuleOutcome LiteralRule::numbers(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    QSet<QString> seen;
    QSet<QString> found;
    bool read = false;
    auto matches = numberPattern().globalMatch(input.prose());
    while (matches.hasNext()) {
        const QString measure = matches.next().captured(0).trimmed();
        if (seen.contains(measure))
            continue;
        seen.insert(measure);
        if (!read) {
            found = numberKeys(result.text());
            read = true;
        }
        // The unit may be rephrased ("5 minutes", "5 min", "5-minute"); the number may not.
        if (found.contains(digitsOf(measure)))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::number, measure});
    }
    return outcome;
}

RuleOutcome LiteralRule::quotes(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    QSet<QString> seen;
    const QString flat = result.text().simplified();
    auto matches = quotePattern().globalMatch(input.prose());
    while (matches.hasNext()) {
        const QString quoted = quotedText(matches.next());
        if (quoted.isEmpty() || seen.contains(quoted))
            continue;
        seen.insert(quoted);
        if (flat.contains(quoted))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::quote, QStringLiteral("\"%1\"").arg(quoted)});
    }
    return outcome;
}

} // namespace quilltide
