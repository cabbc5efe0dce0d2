/*
 * Runs the file dialogs around TemplateTransfer, which does the JSON work, as coroutines that
 * suspend at the dialog and at the file access. Export goes from the store's settings through
 * toJson to the chosen file; import goes from the file through fromJson and prepareImport to the
 * store. Host and store are held by reference across those suspensions, so both must outlive the
 * returned task.
 */
#include "refine/exchange/templatefiles.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "refine/exchange/templatetransfer.h"
#include "storage/appstore.h"

namespace quilltide {

namespace {

FileDialogOptions templateFileOptions(const QString &title) {
    FileDialogOptions options;
    options.title = title;
    options.defaultPath = QStringLiteral("quilltide-templates.json");
    options.filters = {{QStringLiteral("Template files"), {QStringLiteral("json")}}};
    return options;
}

} // namespace

QCoro::Task<std::optional<QString>> TemplateFiles::exportTemplates(HostServices &host,
                                                                   const AppStore &store) {
    // A copy taken before the dialog opens, so the count in the notice and the bytes written
    // describe the same list even if the settings change meanwhile.
    const QList<SystemPrompt> templates = store.settings().systemPrompts;
    const auto own = std::count_if(templates.begin(), templates.end(),
                                   [](const SystemPrompt &prompt) { return !prompt.isDefault; });
    if (own == 0)
        throw Error(QStringLiteral("There are no templates of your own to export"));
    const FileDialogOptions options = templateFileOptions(QStringLiteral("Export Templates"));
    const std::optional<QString> path = co_await host.dialogs().saveFile(options);
    if (!path)
        co_return std::nullopt;
    QByteArray bytes = TemplateTransfer::toJson(templates);
    co_await host.fileSystem().writeFile(*path, std::move(bytes));
    co_return QStringLiteral("Exported %1 templates").arg(own);
}

QCoro::Task<std::optional<QString>> TemplateFiles::importTemplates(HostServices &host,
                                                                   AppStore &store) {
    const FileDialogOptions options = templateFileOptions(QStringLiteral("Import Templates"));
    const std::optional<QString> path = co_await host.dialogs().openFile(options);
    if (!path)
        co_return std::nullopt;
    const QByteArray bytes = co_await host.fileSystem().readFile(*path);
    // The whole file is parsed and its names settled before the first template is added, so a bad
    // entry throws with the store untouched. The taken names are read after the last suspension,
    // which keeps them current.
    const QList<SystemPrompt> incoming = TemplateTransfer::prepareImport(
        TemplateTransfer::fromJson(bytes), store.settings().systemPrompts);
    for (const SystemPrompt &prompt : incoming)
        store.addSystemPrompt(prompt);
    co_return QStringLiteral("Imported %1 templates").arg(incoming.size());
}

} // namespace quilltide
