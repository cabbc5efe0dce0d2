/*
 * Checks that concrete facts of the input survive in the result. The four public methods share one
 * course: a scanner lists the facts in the input's prose(), repeats are skipped, and each
 * remaining fact is looked up in the result's whole text() and either counted as kept or listed as
 * dropped. The result is scanned only once a first fact turns up, so an input without facts costs
 * one pass. What counts as equal differs: addresses compare without closing slashes, numbers by
 * their digits, quotes by their words and paths as written.
 */
#include "refine/keepchecks/literalrule.h"

#include "refine/keepchecks/prompttext.h"
#include "refine/keepchecks/textset.h"

#include <QRegularExpression>

namespace quilltide {

namespace {

// Takes off the punctuation of the sentence around an address: one that ends in "docs.," loses
// both marks.
QString trimUrl(QString url) {
    while (!url.isEmpty() && QStringLiteral(".,;:!?").contains(url.back()))
        url.chop(1);
    return url;
}

// The form in which two addresses are compared. Punctuation has to go before the slashes: "docs/."
// becomes "docs/" and then "docs", while the other order would stop at the full stop and leave the
// slash. Letter case is kept, so addresses differing in case count as different.
QString urlKey(QString url) {
    url = trimUrl(std::move(url));
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// Addresses as written: an http, https or ftp scheme, "://", then everything up to white
// space or a closing mark. Found by hand: a pattern tried at every "h" and "f" of a long
// prompt cost more than all the other checks.
QStringList urlsOf(const QString &text) {
    static const QString ends = QStringLiteral("<>\"'`)]");
    QStringList found;
    // The search runs from one "://" to the next and looks both ways from there. A rejected
    // candidate moves on by the three characters of the separator.
    for (qsizetype sep = text.indexOf(QLatin1String("://")); sep >= 0;
         sep = text.indexOf(QLatin1String("://"), sep + 3)) {
        // Five letters back are enough for "https", the longest scheme accepted.
        qsizetype start = sep;
        while (start > 0 && sep - start < 5 && text.at(start - 1).isLetter())
            --start;
        const QStringView scheme = QStringView(text).mid(start, sep - start);
        if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 &&
            scheme.compare(u"https", Qt::CaseInsensitive) != 0 &&
            scheme.compare(u"ftp", Qt::CaseInsensitive) != 0)
            continue;
        // The scheme must be a word of its own. In "xhttps" the walk back stops after five letters
        // at "https", and the "x" before it rules the match out.
        if (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'_'))
            continue;
        qsizetype end = sep + 3;
        while (end < text.size() && !text.at(end).isSpace() && !ends.contains(text.at(end)))
            ++end;
        // A bare scheme with nothing after the separator is no address.
        if (end == sep + 3)
            continue;
        found.append(trimUrl(text.mid(start, end - start)));
        // The loop adds 3 before it searches again, so this resumes exactly at the end of the
        // address and a "://" inside it is not taken for another one.
        sep = end - 3;
    }
    return found;
}

// The result's side of the comparison, built with the same urlKey() that urls() applies to the
// input.
TextSet urlKeys(const QString &text) {
    TextSet keys;
    for (const QString &url : urlsOf(text))
        keys.insert(urlKey(url));
    return keys;
}

// Group 1 holds the path whichever branch matched. The lookbehind keeps a match from starting
// inside a word: in "and/or" the "/or" is barred by the "d" before it, and the relative branch
// finds no extension, so nothing matches. "src/main.cpp" passes through the relative branch.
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

// The pattern allows dots in names, so a path that closes a sentence, "/etc/hosts.", is matched
// with the full stop and loses it here.
QString trimPath(QString path) {
    while (!path.isEmpty() && QStringLiteral(".,;:!?").contains(path.back()))
        path.chop(1);
    return path;
}

// A path holds a slash or backslash: the pattern is tried where the word around one starts.
// Words holding "://" are addresses.
QStringList pathMatches(const QString &text) {
    static const QString stops = QStringLiteral("\"'`<>()[]{},;");
    QStringList found;
    // The end of the last word looked at. "src/ui/main.cpp" has two slashes, but the second lies
    // before this mark and is skipped, so the word is matched and listed once.
    qsizetype searchedTo = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if ((c != u'/' && c != u'\\') || at < searchedTo)
            continue;
        // Widens from the slash to the whole word in both directions; white space, quotes,
        // brackets, commas and semicolons bound it.
        qsizetype start = at;
        while (start > 0 && !text.at(start - 1).isSpace() && !stops.contains(text.at(start - 1)))
            --start;
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace() && !stops.contains(text.at(end)))
            ++end;
        searchedTo = end;
        if (QStringView(text).mid(start, end - start).contains(QLatin1String("://")))
            continue;
        // Matched within the word alone: a short subject costs little to check.
        const QString word = text.mid(start, end - start);
        // One match is taken from a word, the first.
        const QRegularExpressionMatch match = pathPattern().match(word);
        if (match.hasMatch())
            found.append(trimPath(match.captured(1)));
    }
    return found;
}

// The set form, for looking up the input's paths in the result.
TextSet pathsOf(const QString &text) {
    const QStringList paths = pathMatches(text);
    return TextSet(paths.cbegin(), paths.cend());
}

// Tells paths from bare figures: "/2024/05" fits the path pattern but holds no letter, and paths()
// passes over it.
bool hasLetter(const QString &text) {
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// Units are a closed list: "3 apples" is not a measure, "3 ms" is.
bool isUnit(const QString &word) {
    // The entries are lower case and the word is lowered before the lookup, so "MB" and "mb" are
    // the same unit. Whole words are compared: a word that merely begins with a unit does not
    // count.
    static const TextSet units{
        "ms",       "msec",      "s",         "sec",        "secs",    "second",   "seconds",
        "min",      "mins",      "minute",    "minutes",    "h",       "hr",       "hrs",
        "hour",     "hours",     "day",       "days",       "week",    "weeks",    "month",
        "months",   "year",      "years",     "px",         "pt",      "em",       "rem",
        "vh",       "vw",        "dpi",       "fps",        "byte",    "bytes",    "b",
        "kb",       "mb",        "gb",        "tb",         "kib",     "mib",      "gib",
        "tib",      "k",         "km",        "cm",         "mm",      "m",        "kg",
        "g",        "mg",        "lb",        "lbs",        "oz",      "°c",       "°f",
        "hz",       "khz",       "mhz",       "ghz",        "kw",      "w",        "v",
        "mah",      "usd",       "eur",       "gbp",        "€",       "word",     "words",
        "token",    "tokens",    "character", "characters", "chars",   "line",     "lines",
        "sentence", "sentences", "paragraph", "paragraphs", "page",    "pages",    "item",
        "items",    "bullet",    "bullets",   "point",      "points",  "step",     "steps",
        "example",  "examples",  "question",  "questions",  "user",    "users",    "request",
        "requests", "rps",       "qps",       "wörter",     "wort",    "worte",    "zeichen",
        "satz",     "sätze",     "sätzen",    "seiten",     "minuten", "sekunden", "stunden",
        "tage",     "tagen",     "euro",      "absatz",     "absätze", "absätzen", "punkte",
        "punkten",  "beispiele"};
    return units.contains(word.toLower());
}

// Japanese counters and units follow the number without a space.
qsizetype cjkUnitAt(QStringView text) {
    // The first entry that fits wins, so a longer unit must stand before a shorter one it begins
    // with: after "500" the text "文字" gives 2, where "文" placed first would give 1. The return
    // value is the unit's length, 0 for none.
    static const QStringList units{"文字", "単語", "時間", "段落", "ページ", "字", "語", "分", "秒",
                                   "日",   "件",   "個",   "円",   "行",     "点", "文", "つ"};
    for (const QString &unit : units)
        if (text.startsWith(unit))
            return unit.size();
    return 0;
}

// Signs accepted before a number. The euro sign is also accepted after one, in measuresOf().
bool isCurrency(QChar c) {
    return c == u'$' || c == u'€' || c == u'£' || c == u'¥';
}

// The end of the number that starts at `at`: digits, with "." or "," between digits.
qsizetype numberEnd(const QString &text, qsizetype at) {
    // A separator counts only with a digit on both sides, so in "1,200.50." the comma and the
    // first dot belong to the number and the last dot ends it.
    while (at < text.size()) {
        if (text.at(at).isDigit())
            ++at;
        else if ((text.at(at) == u'.' || text.at(at) == u',') && at + 1 < text.size() &&
                 text.at(at + 1).isDigit() && at > 0 && text.at(at - 1).isDigit())
            ++at;
        else
            break;
    }
    return at;
}

// Numbers with a unit after them or a currency sign before them, as written. Scanned by hand,
// as the addresses are.
QStringList measuresOf(const QString &text) {
    QStringList found;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        const QChar before = at > 0 ? text.at(at - 1) : QChar();
        // A number must not start inside a word or another number: the "2" of "v2" and the "5" of
        // ".5" are passed over. At the start of the text the null character stands in for the one
        // before, which counts as fresh.
        const bool fresh =
            !before.isLetterOrNumber() && before != u'_' && before != u'.' && before != u',';
        // With a currency sign in front no unit is needed. One space may stand between, so "$20"
        // and "$ 20" are both found, each as written.
        if (isCurrency(c) && at + 1 < text.size()) {
            qsizetype digits = at + 1;
            if (text.at(digits) == u' ')
                ++digits;
            if (digits < text.size() && text.at(digits).isDigit()) {
                const qsizetype end = numberEnd(text, digits);
                found.append(text.mid(at, end - at));
                // The loop adds one, so scanning goes on right behind the number.
                at = end - 1;
            }
            continue;
        }
        if (!c.isDigit() || !fresh)
            continue;
        const qsizetype end = numberEnd(text, at);
        qsizetype unitStart = end;
        // A single space, no-break space or hyphen may part number and unit, which lets "5-minute"
        // count as a measure.
        if (unitStart < text.size() &&
            (text.at(unitStart) == u' ' || text.at(unitStart) == QChar(0x00A0) ||
             text.at(unitStart) == u'-'))
            ++unitStart;
        qsizetype unitEnd = unitStart;
        if (unitEnd < text.size() && (text.at(unitEnd) == u'%' || text.at(unitEnd) == u'€')) {
            ++unitEnd;
        } else if (const qsizetype cjk = cjkUnitAt(QStringView(text).mid(end))) {
            // These units are read directly at the end of the number, so the start is set back
            // there: for "500文字" the number ends at 3 and the unit at 5.
            unitStart = end;
            unitEnd = end + cjk;
        } else {
            while (unitEnd < text.size() &&
                   (text.at(unitEnd).isLetter() || text.at(unitEnd) == u'°'))
                ++unitEnd;
            // A letter run that goes on with a digit, as in "3 h2", is a name and not a unit.
            const bool followed = unitEnd < text.size() && text.at(unitEnd).isDigit();
            // Setting the end back to the start is the sign for "no unit" that the lines below
            // test.
            if (unitEnd == unitStart || followed ||
                !isUnit(text.mid(unitStart, unitEnd - unitStart)))
                unitEnd = unitStart;
        }
        if (unitEnd > unitStart)
            found.append(text.mid(at, unitEnd - at));
        // Goes on behind the unit, or behind the number alone when there is none. For "3 ms" the
        // measure ends at 4, so this sets 3 and the loop steps to 4; for "5 10 ms" it resumes
        // after the "5" and still finds "10 ms".
        at = std::max(at, (unitEnd > unitStart ? unitEnd : end) - 1);
    }
    return found;
}

// The digits of a number: "3,5", "3.5" and "10,000" / "10000" compare equal.
QString digitsOf(QStringView text) {
    // Drops currency sign, separators and unit alike: "$1,200.50" gives "120050".
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// Every number of the text by its digits, "1,5" and "1.5" alike.
TextSet numberKeys(const QString &text) {
    // Wider than measuresOf() on purpose of the lookup: numbers need no unit here and may stand
    // inside a word, so "v2" yields "2". Separators follow the same rule as in numberEnd(), which
    // keeps these keys comparable with digitsOf().
    TextSet keys;
    QString digits;
    // Runs one step past the end, where a null character closes a number that ends the text.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const QChar c = at < text.size() ? text.at(at) : QChar();
        if (c.isDigit()) {
            digits += c;
        } else if ((c == u'.' || c == u',') && !digits.isEmpty() && at + 1 < text.size() &&
                   text.at(at + 1).isDigit()) {
            // A separator inside the number.
        } else if (!digits.isEmpty()) {
            // A separator without a digit after it ends the number: "10, 20" gives "10" and "20",
            // while "1,5" gives "15".
            keys.insert(digits);
            digits.clear();
        }
    }
    return keys;
}

// One branch and one group for each kind of quotation mark. Line breaks are excluded and lengths
// limited, so an unpaired mark cannot swallow the text after it. A closing single quote must not
// be followed by a letter, digit or underscore, so the one in "don't" does not end a quote.
const QRegularExpression &quotePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"q("([^"\n]{1,120})")q"
                       R"q(|“([^”\n]{1,120})”)q"
                       R"q(|„([^“”\n]{1,120})[“”])q"
                       R"q(|«([^»\n]{1,120})»)q"
                       R"q(|「([^」\n]{1,120})」)q"
                       R"q(|『([^』\n]{1,120})』)q"
                       R"q(|'([^'\n]{1,80})'(?![\p{L}\p{N}_]))q"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<QRegularExpressionMatch> quoteMatches(const QString &text) {
    QList<QRegularExpressionMatch> found;
    auto matches = quotePattern().globalMatch(text);
    while (matches.hasNext()) {
        QRegularExpressionMatch match = matches.next();
        // A single quote after a letter is an apostrophe ("users' names").
        const qsizetype start = match.capturedStart();
        if (text.at(start) == u'\'' && start > 0 &&
            (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'_'))
            continue;
        found.append(std::move(match));
    }
    return found;
}

// Which group is filled depends on the marks used, so the first captured one is taken. White space
// is collapsed, and a quote of blanks alone comes back empty.
QString quotedText(const QRegularExpressionMatch &match) {
    for (int group = 1; group <= match.lastCapturedIndex(); ++group)
        if (match.hasCaptured(group))
            return match.captured(group).simplified();
    return QString();
}

} // namespace

RuleOutcome LiteralRule::urls(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    TextSet found;
    bool read = false;
    TextSet seen;
    for (const QString &url : urlsOf(input.prose())) {
        const QString key = urlKey(url);
        // Repeats are judged by key, so an address written with and without its closing slash
        // counts once; a loss is reported in the spelling met first.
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
    TextSet seen;
    TextSet found;
    bool read = false;
    for (const QString &path : pathMatches(input.prose())) {
        // A match such as "/..." is trimmed down to "/", which is too short to name anything.
        if (path.size() < 2 || !hasLetter(path) || seen.contains(path))
            continue;
        seen.insert(path);
        if (!read) {
            found = pathsOf(result.text());
            read = true;
        }
        // Looked up first; searched for only when the result writes it where no path starts.
        if (found.contains(path) || result.text().contains(path))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::path, path});
    }
    return outcome;
}

RuleOutcome LiteralRule::numbers(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    TextSet seen;
    TextSet found;
    bool read = false;
    for (const QString &measure : measuresOf(input.prose())) {
        // Repeats are judged as written: "5 min" and "5 minutes" are two entries, though both look
        // for the key "5".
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
    TextSet seen;
    TextSet found;
    QString flat;
    for (const QRegularExpressionMatch &match : quoteMatches(input.prose())) {
        const QString quoted = quotedText(match);
        if (quoted.isEmpty() || seen.contains(quoted))
            continue;
        seen.insert(quoted);
        // The result is fetched and its quotes gathered at the first quote of the input; an empty
        // string means this has not happened yet.
        if (flat.isEmpty()) {
            flat = result.text();
            for (const QRegularExpressionMatch &other : quoteMatches(flat))
                found.insert(quotedText(other));
        }
        // Quoted again is found at once; unquoted needs a search.
        if (found.contains(quoted) || flat.contains(quoted))
            ++outcome.kept;
        else
            outcome.dropped.append({KeepKind::quote, QStringLiteral("\"%1\"").arg(quoted)});
    }
    return outcome;
}

} // namespace quilltide
