#include "refine/keepchecks/languagerule.h"

#include "refine/keepchecks/languagedetector.h"
#include "refine/keepchecks/prompttext.h"

#include <QRegularExpression>

#include <array>

namespace quilltide {

namespace {

// Enough text to name a language; reading more only costs time.
constexpr qsizetype kSampleBytes = 16 * 1024;
constexpr qsizetype kSampleChars = 4 * 1024;

// Scripts are grouped as writers mix them: Japanese is Han and Kana together, so a short
// Japanese text of kanji alone does not read as Chinese.
QString scriptGroup(QChar::Script script) {
    switch (script) {
    case QChar::Script_Latin:
        return QStringLiteral("Latin");
    case QChar::Script_Cyrillic:
        return QStringLiteral("Cyrillic");
    case QChar::Script_Greek:
        return QStringLiteral("Greek");
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return QStringLiteral("Han/Kana");
    case QChar::Script_Hangul:
        return QStringLiteral("Hangul");
    case QChar::Script_Arabic:
        return QStringLiteral("Arabic");
    case QChar::Script_Hebrew:
        return QStringLiteral("Hebrew");
    case QChar::Script_Devanagari:
        return QStringLiteral("Devanagari");
    case QChar::Script_Thai:
        return QStringLiteral("Thai");
    default:
        return QString::number(static_cast<int>(script));
    }
}

// Addresses, paths, slots and identifiers are not language; left in, they make a short German
// prompt look English. Words holding any of these marks are left out.
QString withoutMarkup(QStringView prose) {
    static const QString marks = QStringLiteral("/\\{}$<>[]_=`@#|");
    QString text;
    text.reserve(prose.size());
    qsizetype at = 0;
    while (at < prose.size()) {
        qsizetype end = at;
        bool markup = false;
        while (end < prose.size() && !prose.at(end).isSpace()) {
            markup = markup || marks.contains(prose.at(end));
            ++end;
        }
        if (end > at && !markup) {
            text += prose.mid(at, end - at);
            text += u' ';
        }
        at = end + 1;
    }
    return text;
}

bool asksForTranslation(QStringView text) {
    static const QRegularExpression translate(
        QStringLiteral(R"(translat|übersetz|tradu[ci]|翻訳|翻译|\bin english\b|auf englisch|)"
                       R"(en anglais|en inglés|英語で|英文で)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return translate.match(text.toString()).hasMatch();
}

} // namespace

LanguageRule::Reading LanguageRule::read(QStringView prose) {
    Reading reading;
    // The opening of a long text names its script and language as well as the whole does.
    const QString text = withoutMarkup(prose.left(kSampleChars));
    std::array<int, QChar::ScriptCount> counts{};
    int letters = 0;
    for (qsizetype n = 0; n < text.size(); ++n) {
        const char32_t code = text.at(n).isHighSurrogate() && n + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(n), text.at(n + 1))
                                  : text.at(n).unicode();
        if (code > 0xFFFF)
            ++n;
        if (!QChar::isLetter(code))
            continue;
        ++letters;
        ++counts[static_cast<size_t>(QChar::script(code))];
    }
    if (letters == 0)
        return reading;
    // Han and Kana count together, as scriptGroup() names them.
    counts[QChar::Script_Han] += counts[QChar::Script_Hiragana] + counts[QChar::Script_Katakana];
    counts[QChar::Script_Hiragana] = counts[QChar::Script_Katakana] = 0;
    size_t best = 0;
    for (size_t s = 0; s < counts.size(); ++s)
        if (counts[s] > counts[best])
            best = s;
    reading.script = scriptGroup(static_cast<QChar::Script>(best));
    const LanguageDetector *detector = LanguageDetector::get();
    if (letters < minimumLetters || !detector)
        return reading;

    QByteArray utf8 = text.simplified().toUtf8();
    if (utf8.size() > kSampleBytes) {
        // Cut at a character boundary.
        qsizetype cut = kSampleBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    bool reliable = false;
    CLD2::Language top3[3];
    int percent3[3];
    int textBytes = 0;
    const CLD2::Language language =
        detector->detectSummary(utf8.constData(), static_cast<int>(utf8.size()), true, top3,
                                percent3, &textBytes, &reliable);
    if (reliable && language != CLD2::UNKNOWN_LANGUAGE) {
        reading.language = QString::fromLatin1(detector->languageCode(language));
        reading.name = QString::fromLatin1(detector->languageName(language));
        // The detector's names are upper case for most languages ("GERMAN").
        if (reading.name.size() > 1 && reading.name == reading.name.toUpper())
            reading.name = reading.name.left(1) + reading.name.mid(1).toLower();
    }
    return reading;
}

RuleOutcome LanguageRule::check(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    if (asksForTranslation(input.prose()))
        return outcome;
    const Reading from = read(input.prose());
    const Reading to = read(result.prose());
    if (from.script.isEmpty() || to.script.isEmpty())
        return outcome;
    if (from.script != to.script) {
        const QString was = from.name.isEmpty() ? from.script : from.name;
        const QString now = to.name.isEmpty() ? to.script : to.name;
        outcome.dropped.append({KeepKind::language, QStringLiteral("%1 → %2").arg(was, now)});
        return outcome;
    }
    if (!from.language.isEmpty() && !to.language.isEmpty() && from.language != to.language) {
        outcome.dropped.append(
            {KeepKind::language, QStringLiteral("%1 → %2").arg(from.name, to.name)});
        return outcome;
    }
    outcome.kept = 1;
    return outcome;
}

} // namespace quilltide
