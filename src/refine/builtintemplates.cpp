/*
 * Builds the application's built-in prompt templates from Qt resources on first use and then
 * serves that one copy. A JSON manifest gives order and metadata, and a text file named after each
 * id gives the content. All three public methods go through loaded(), so the references and
 * pointers they return stay valid until the static data is destroyed at program exit.
 */
#include "refine/builtintemplates.h"

#include "host/error.h"

#include <QFile>

#include <nlohmann/json.hpp>

// Resources compiled into a static library must be registered by hand, from the global
// namespace.
static void registerTemplateResources() {
    Q_INIT_RESOURCE(templates);
}

namespace quilltide {

namespace {

// Throws Error when the resource cannot be opened. At most one final line feed goes: "a\n\n" comes
// back as "a\n".
QString readResource(const QString &name) {
    QFile file(QStringLiteral(":/templates/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Missing built-in template resource %1").arg(name));
    QString text = QString::fromUtf8(file.readAll());
    // The texts are kept as ordinary text files; an editor's final line feed is not content.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

struct Loaded {
    QString block;
    QList<SystemPrompt> templates;
};

Loaded load() {
    registerTemplateResources();
    Loaded loaded;
    // This leading line feed and the one added before the block below leave a blank line between
    // them: "X" becomes "X\n\n" plus the block's text.
    loaded.block = QStringLiteral("\n") + readResource(QStringLiteral("output-format.txt"));
    const auto manifest =
        nlohmann::json::parse(readResource(QStringLiteral("builtins.json")).toStdString());
    for (const auto &entry : manifest) {
        SystemPrompt prompt;
        prompt.id = QString::fromStdString(entry.at("id").get<std::string>());
        prompt.name = QString::fromStdString(entry.at("name").get<std::string>());
        prompt.description = QString::fromStdString(entry.at("description").get<std::string>());
        prompt.category = QString::fromStdString(entry.at("category").get<std::string>());
        prompt.isDefault = true;
        prompt.content = readResource(prompt.id + QStringLiteral(".txt"));
        if (entry.at("outputFormat").get<bool>())
            prompt.content += QLatin1Char('\n') + loaded.block;
        loaded.templates.append(std::move(prompt));
    }
    return loaded;
}

const Loaded &loaded() {
    // Initialised once, even with several threads calling; if load() throws, the next call tries
    // again.
    static const Loaded instance = load();
    return instance;
}

} // namespace

const QList<SystemPrompt> &BuiltInTemplates::all() {
    return loaded().templates;
}

const QString &BuiltInTemplates::outputFormatBlock() {
    return loaded().block;
}

const SystemPrompt *BuiltInTemplates::find(const QString &id) {
    for (const SystemPrompt &prompt : all())
        if (prompt.id == id)
            return &prompt;
    return nullptr;
}

} // namespace quilltide
