#include "refine/keepchecks/answerrule.h"

#include "refine/keepchecks/prompttext.h"

#include <QRegularExpression>

namespace quilltide {

namespace {

// Openings of a chat reply, each followed by punctuation so that "Surely the report..." or
// "Of course-correction" do not count.
const QRegularExpression &replyOpening() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(?:sure(?: thing)?|certainly|of course|absolutely|great question|good question)"
            R"(|gladly|happy to help|gerne|natürlich|selbstverständlich|klar|aber gerne)"
            R"(|bien sûr|claro|por supuesto)\s*[,.!:—–-])"
            R"(|^(?:i'd|i would|i'll|i will|i'm|i am) (?:be )?(?:happy|glad|delighted) to\b)"
            R"(|^(?:もちろん|承知しました|かしこまりました|了解しました|はい、(?:もちろん|喜んで)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &yesOrNo() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:yes|no|ja|nein|oui|non|sí)\s*[,.!]|^(?:はい|いいえ)[、。！])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The result's opening without Markdown emphasis or heading marks.
QString openingOf(const QString &text) {
    QString opening = text.trimmed().left(200);
    qsizetype n = 0;
    while (n < opening.size() && (opening.at(n) == u'#' || opening.at(n) == u'*' ||
                                  opening.at(n) == u'_' || opening.at(n).isSpace()))
        ++n;
    return opening.mid(n);
}

QString firstLine(const QString &opening) {
    QString line = opening.section(u'\n', 0, 0).trimmed();
    if (line.size() > 60)
        line = line.left(57) + QStringLiteral("...");
    return line;
}

} // namespace

RuleOutcome AnswerRule::check(const PromptText &input, const PromptText &result) {
    RuleOutcome outcome;
    const QString opening = openingOf(result.text());
    if (opening.isEmpty())
        return outcome;
    // An input that itself opens like a reply (a pasted chat turn) may be rewritten as one.
    const QString inputOpening = openingOf(input.text());
    const bool inputReplies = replyOpening().match(inputOpening).hasMatch();
    const bool replies = !inputReplies && replyOpening().match(opening).hasMatch();
    const bool asks = input.prose().contains(u'?') || input.prose().contains(u'？');
    const bool answers =
        asks && !yesOrNo().match(inputOpening).hasMatch() && yesOrNo().match(opening).hasMatch();
    if (replies || answers)
        outcome.dropped.append({KeepKind::answer, firstLine(opening)});
    return outcome;
}

} // namespace quilltide
