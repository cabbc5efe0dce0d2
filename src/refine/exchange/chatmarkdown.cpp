/*
 * Turns one chat record into the bytes of a Markdown document without touching files or the
 * database. It first gathers the latest time, the models and the tags over all versions, then
 * emits these as YAML front matter, and last appends the title and the versions in order.
 * Everything comes from the arguments, with no clock or locale involved, which is what keeps
 * repeated exports identical.
 */
#include "refine/exchange/chatmarkdown.h"

#include <QDateTime>
#include <QTimeZone>

#include <yaml-cpp/yaml.h>

namespace quilltide {

namespace {

// UTC, so the file does not change with the exporting machine's time zone.
QString isoTime(qint64 ms) {
    // The result carries milliseconds and a "Z": 0 becomes "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// A YAML scalar, always double-quoted, so no title can turn into a YAML key, list or number.
void quoted(YAML::Emitter &out, const QString &text) {
    // The quoting style holds for the next scalar only, so it has to be sent again with each
    // value.
    out << YAML::DoubleQuoted << utf8(text);
}

void section(QByteArray &out, const QByteArray &heading, const QString &text) {
    out += "### " + heading + "\n\n";
    out += text.toUtf8();
    // Ends the text with exactly one added line break if it has none, so the blank line below
    // always separates it from the next heading. "abc" and "abc\n" give the same output.
    if (!text.endsWith(QLatin1Char('\n')))
        out += '\n';
    out += '\n';
}

} // namespace

QByteArray ChatMarkdown::render(const HistoryItem &chat, const QString &folderName,
                                std::optional<double> cost) {
    qint64 updated = chat.timestamp;
    // Models are listed in order of first use, each once, starting with the one behind the first
    // version.
    QStringList models{chat.model};
    for (const Revision &revision : chat.revisions) {
        updated = std::max(updated, revision.timestamp);
        if (!models.contains(revision.model))
            models.append(revision.model);
    }
    QStringList tags;
    for (const Tag &tag : chat.tags.value_or(QList<Tag>()))
        tags.append(tag.name);
    // Tags found only on revisions follow the chat's own tags; a name already listed is not
    // repeated.
    for (const Revision &revision : chat.revisions)
        for (const Tag &tag : revision.tags.value_or(QList<Tag>()))
            if (!tags.contains(tag.name))
                tags.append(tag.name);

    YAML::Emitter front;
    front.SetOutputCharset(YAML::EmitNonAscii);
    front << YAML::BeginMap;
    front << YAML::Key << "title" << YAML::Value;
    quoted(front, chat.title.value_or(QString()));
    front << YAML::Key << "id" << YAML::Value;
    quoted(front, chat.id);
    front << YAML::Key << "created" << YAML::Value;
    quoted(front, isoTime(chat.timestamp));
    front << YAML::Key << "updated" << YAML::Value;
    quoted(front, isoTime(updated));
    front << YAML::Key << "folder" << YAML::Value;
    quoted(front, folderName);
    // Flow style keeps the list on one line, and a chat without tags gets an empty list rather
    // than a missing key.
    front << YAML::Key << "tags" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const QString &tag : std::as_const(tags))
        quoted(front, tag);
    front << YAML::EndSeq;
    front << YAML::Key << "models" << YAML::Value << YAML::Flow << YAML::BeginSeq;
    for (const QString &model : std::as_const(models))
        quoted(front, model);
    front << YAML::EndSeq;
    front << YAML::Key << "cost" << YAML::Value;
    // An unknown cost is written as null, so it cannot be mistaken for a cost of 0.
    if (cost)
        front << *cost;
    else
        front << YAML::Null;
    front << YAML::EndMap;

    QByteArray out = "---\n";
    out += front.c_str();
    out += "\n---\n\n";
    // A line break in the title would end the heading early, so white space is folded here; the
    // front matter keeps the title as stored.
    const QString title = chat.title.value_or(QString()).simplified();
    out += "# " + (title.isEmpty() ? QByteArray("Untitled") : title.toUtf8()) + "\n\n";

    const auto version = [&out](int number, const QString &model, qint64 timestamp,
                                const QString &templateName, const QString &input,
                                const QString &answer) {
        out += "## v" + QByteArray::number(number) + "\n\n";
        out += "- Model: " + model.toUtf8() + "\n";
        out += "- Time: " + isoTime(timestamp).toUtf8() + "\n";
        if (!templateName.isEmpty())
            out += "- Template: " + templateName.simplified().toUtf8() + "\n";
        out += '\n';
        section(out, "Input", input);
        section(out, "Answer", answer);
    };
    // The chat record itself is version 1; its revisions continue the count, so index 0 becomes
    // v2.
    version(1, chat.model, chat.timestamp, chat.systemPromptName, chat.originalPrompt,
            chat.refinedPrompt);
    for (qsizetype n = 0; n < chat.revisions.size(); ++n) {
        const Revision &revision = chat.revisions.at(n);
        version(int(n) + 2, revision.model, revision.timestamp, revision.systemPromptName,
                revision.inputPrompt, revision.content);
    }
    return out;
}

} // namespace quilltide
