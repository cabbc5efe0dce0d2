#include "refine/exchange/historyexporter.h"

#include "host/error.h"
#include "host/filesystemservice.h"
#include "model/ids.h"
#include "refine/exchange/chatmarkdown.h"
#include "refine/exchange/exportfilenames.h"
#include "refine/exchange/historyarchive.h"
#include "storage/historydatabase.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

QString joined(const QString &folder, const QString &relative) {
    return folder.endsWith(QLatin1Char('/')) ? folder + relative
                                             : folder + QLatin1Char('/') + relative;
}

// A path the manifest may name: relative, inside the folder, written by an export.
bool isOwnExportPath(const QString &path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1String(".md")))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return false;
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part.startsWith(QLatin1Char('.'));
    });
}

} // namespace

HistoryExporter::HistoryExporter(HistoryDatabase &database, FileSystemService &files)
    : m_database(database)
    , m_files(files) {}

QCoro::Task<HistoryExporter::Result> HistoryExporter::exportTo(QString folder, Format format,
                                                               Progress progress) {
    co_await m_files.makeDirectory(folder, true);
    QList<HistoryItem> chats = co_await m_database.getAllHistory();
    const QList<Folder> folders = co_await m_database.getAllFolders();
    Result result;
    result.chats = chats.size();

    if (format == Format::json) {
        HistoryArchive archive;
        archive.exportedAt = nowMs();
        archive.folders = folders;
        archive.tags = co_await m_database.getAllTags();
        archive.chats = std::move(chats);
        const QString path = joined(folder, QLatin1String(kJsonFileName));
        co_await m_files.writeFile(path, archive.toJson());
        result.files.append(QLatin1String(kJsonFileName));
        if (progress)
            progress(result.chats, result.chats);
        co_return result;
    }

    // Oldest first, so a new chat never takes the name an older one had.
    std::sort(chats.begin(), chats.end(), [](const HistoryItem &a, const HistoryItem &b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
    });
    QHash<QString, std::optional<double>> costs;
    for (const AnalyticsEntry &entry : co_await m_database.getAnalytics()) {
        if (!entry.historyId || !entry.cost)
            continue;
        std::optional<double> &cost = costs[*entry.historyId];
        cost = cost.value_or(0) + *entry.cost;
    }

    ExportFileNames folderNames;
    QHash<QString, QString> folderPaths; // folder id -> its subfolder
    QHash<QString, QString> folderTitles;
    QHash<QString, ExportFileNames> fileNames; // per subfolder
    for (const Folder &project : folders) {
        folderPaths.insert(project.id, folderNames.folderName(project.name));
        folderTitles.insert(project.id, project.name);
    }
    QSet<QString> madeFolders;
    for (qsizetype done = 0; done < chats.size(); ++done) {
        const HistoryItem &chat = chats.at(done);
        const QString subfolder = chat.folderId ? folderPaths.value(*chat.folderId) : QString();
        const QString name =
            fileNames[subfolder].chatFileName(chat.title.value_or(QString()), chat.id);
        const QString relative = subfolder.isEmpty() ? name : subfolder + QLatin1Char('/') + name;
        if (!subfolder.isEmpty() && !madeFolders.contains(subfolder)) {
            co_await m_files.makeDirectory(joined(folder, subfolder), true);
            madeFolders.insert(subfolder);
        }
        co_await m_files.writeFile(
            joined(folder, relative),
            ChatMarkdown::render(chat,
                                 chat.folderId ? folderTitles.value(*chat.folderId) : QString(),
                                 costs.value(chat.id)));
        result.files.append(relative);
        if (progress)
            progress(done + 1, chats.size());
    }

    // Files an earlier export wrote for chats renamed, moved or deleted since.
    const QString manifest = joined(folder, QLatin1String(kManifestFileName));
    // Each path is made before it is awaited: gcc 12 mishandles literals inside co_await.
    if (co_await m_files.exists(manifest)) {
        const QByteArray bytes = co_await m_files.readFile(manifest);
        const json earlier =
            json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        const QSet<QString> written(result.files.begin(), result.files.end());
        if (earlier.is_object() && earlier.value("files", json()).is_array())
            for (const json &entry : earlier["files"]) {
                if (!entry.is_string())
                    continue;
                const QString path = QString::fromStdString(entry.get<std::string>());
                if (!isOwnExportPath(path) || written.contains(path))
                    continue;
                if (co_await m_files.exists(joined(folder, path))) {
                    co_await m_files.remove(joined(folder, path), false);
                    result.removed.append(path);
                }
            }
    }
    json list = json::array();
    for (const QString &file : std::as_const(result.files))
        list.push_back(file.toStdString());
    std::string listing = json{{"files", std::move(list)}}.dump(1);
    listing += '\n';
    co_await m_files.writeFile(manifest, QByteArray::fromStdString(listing));
    co_return result;
}

} // namespace quilltide
