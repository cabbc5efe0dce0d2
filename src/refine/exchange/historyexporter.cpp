/*
 * Reads the history from the database and writes it to a folder, either as one JSON archive or as
 * a tree of Markdown files. For Markdown, chats are sorted, given names, rendered and written one
 * by one, and the list of written paths then goes to the manifest step. That step compares the
 * list with the one from the export before, deletes what is no longer produced and stores the new
 * list. The order matters: names depend on the sorting, and the manifest is replaced only after
 * the chats are written.
 */
#include "refine/exchange/historyexporter.h"

#include "host/error.h"
#include "host/filesystemservice.h"
#include "model/ids.h"
#include "refine/exchange/chatmarkdown.h"
#include "refine/exchange/exportfilenames.h"
#include "refine/exchange/historyarchive.h"
#include "storage/historydatabase.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

// Accepts a folder with or without a final slash, so "/out" and "/out/" both lead to "/out/a.md".
QString joined(const QString &folder, const QString &relative) {
    return folder.endsWith(QLatin1Char('/')) ? folder + relative
                                             : folder + QLatin1Char('/') + relative;
}

// A path the manifest may name: relative, inside the folder, written by an export.
bool isOwnExportPath(const QString &path) {
    // Paths from the manifest end up being deleted, and the manifest is an ordinary file that may
    // have been edited, so its entries are checked before use.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1String(".md")))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // An export nests at most one level: a project folder and a file.
    if (parts.size() > 2)
        return false;
    // Refusing a leading dot also rules out "." and "..": "../x.md" fails here, while "Work/Plan
    // (1a2b3c4d).md" passes. Names made by ExportFileNames never start with a dot, so the
    // exporter's own files are accepted.
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part.startsWith(QLatin1Char('.'));
    });
}

QHash<QString, std::optional<double>> costsByChat(const QList<AnalyticsEntry> &entries) {
    QHash<QString, std::optional<double>> costs;
    for (const AnalyticsEntry &entry : entries) {
        // Entries without a chat or a price are passed over, so a chat with no priced call gets no
        // entry at all and its cost stays absent instead of 0.
        if (!entry.historyId || !entry.cost)
            continue;
        std::optional<double> &cost = costs[*entry.historyId];
        // The first entry finds an empty optional and starts from 0: prices of 0.5 and 0.25 add up
        // to 0.75.
        cost = cost.value_or(0) + *entry.cost;
    }
    return costs;
}

// Maps a folder id to a directory name. One name set serves all projects, so two called "Work"
// become "Work" and "Work 1", in the order of the list.
QHash<QString, QString> subfolders(const QList<Folder> &folders) {
    ExportFileNames names;
    QHash<QString, QString> paths;
    for (const Folder &project : folders)
        paths.insert(project.id, names.folderName(project.name));
    return paths;
}

// The files an earlier export listed that this one did not write.
QStringList staleFiles(const QByteArray &manifest, const QStringList &written) {
    const json earlier =
        json::parse(manifest.constData(), manifest.constData() + manifest.size(), nullptr, false);
    // A manifest that cannot be parsed, or has no list of files, makes nothing stale, so nothing
    // is deleted on its account.
    if (!earlier.is_object() || !earlier.value("files", json()).is_array())
        return {};
    const QSet<QString> kept(written.begin(), written.end());
    QStringList stale;
    for (const json &entry : earlier["files"]) {
        if (!entry.is_string())
            continue;
        const QString path = QString::fromStdString(entry.get<std::string>());
        if (isOwnExportPath(path) && !kept.contains(path))
            stale.append(path);
    }
    return stale;
}

QByteArray manifestOf(const QStringList &files) {
    json list = json::array();
    for (const QString &file : files)
        list.push_back(file.toStdString());
    std::string text = json{{"files", std::move(list)}}.dump(1);
    text += '\n';
    return QByteArray::fromStdString(text);
}

} // namespace

// Both services are kept by reference and must outlive the exporter and any export still running.
HistoryExporter::HistoryExporter(HistoryDatabase &database, FileSystemService &files)
    : m_database(database)
    , m_files(files) {}

// The arguments are taken by value because the coroutine may be suspended long after the caller's
// own strings are gone.
QCoro::Task<HistoryExporter::Result> HistoryExporter::exportTo(QString folder, Format format,
                                                               Progress progress) {
    co_await m_files.makeDirectory(folder, true);
    // One coroutine per format: gcc 12 destroys locals of a skipped branch at the end of a
    // coroutine that returns from inside that branch.
    if (format == Format::json)
        co_return co_await exportJson(std::move(folder), std::move(progress));
    co_return co_await exportMarkdown(std::move(folder), std::move(progress));
}

// Writes a single file and neither reads nor changes the Markdown manifest. Progress is reported
// once, at the end, with the full count.
QCoro::Task<HistoryExporter::Result> HistoryExporter::exportJson(QString folder,
                                                                 Progress progress) {
    HistoryArchive archive;
    archive.exportedAt = nowMs();
    archive.chats = co_await m_database.getAllHistory();
    archive.folders = co_await m_database.getAllFolders();
    archive.tags = co_await m_database.getAllTags();
    const QString path = joined(folder, QLatin1String(kJsonFileName));
    co_await m_files.writeFile(path, archive.toJson());
    Result result;
    result.chats = archive.chats.size();
    result.files.append(QLatin1String(kJsonFileName));
    // The callback is optional, and calling an empty std::function would throw.
    if (progress)
        progress(result.chats, result.chats);
    co_return result;
}

QCoro::Task<HistoryExporter::Result> HistoryExporter::exportMarkdown(QString folder,
                                                                     Progress progress) {
    QList<HistoryItem> chats = co_await m_database.getAllHistory();
    QList<Folder> folders = co_await m_database.getAllFolders();
    Result result;
    result.chats = chats.size();

    // Oldest first, so a new chat never takes the name an older one had.
    std::sort(chats.begin(), chats.end(), [](const HistoryItem &a, const HistoryItem &b) {
        // Equal times are ordered by id, so the outcome does not depend on the order in which the
        // database returns the chats.
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
    });
    QHash<QString, std::optional<double>> costs;
    QList<AnalyticsEntry> metered = co_await m_database.getAnalytics();
    costs = costsByChat(metered);
    QHash<QString, QString> folderPaths = subfolders(folders); // folder id -> its subfolder
    QHash<QString, QString> folderTitles;
    for (qsizetype i = 0; i < folders.size(); ++i)
        folderTitles.insert(folders.at(i).id, folders.at(i).name);
    QHash<QString, ExportFileNames> fileNames; // per subfolder
    QSet<QString> madeFolders;
    for (qsizetype done = 0; done < chats.size(); ++done) {
        const HistoryItem &chat = chats.at(done);
        // A chat without a folder, or with a folder id that is not among the stored folders, gets
        // an empty subfolder and goes directly into the export folder.
        const QString subfolder = chat.folderId ? folderPaths.value(*chat.folderId) : QString();
        const QString name =
            fileNames[subfolder].chatFileName(chat.title.value_or(QString()), chat.id);
        const QString relative = subfolder.isEmpty() ? name : subfolder + QLatin1Char('/') + name;
        // Directories are made when their first chat comes up, so a project without chats leaves
        // no empty directory.
        if (!subfolder.isEmpty() && !madeFolders.contains(subfolder)) {
            co_await m_files.makeDirectory(joined(folder, subfolder), true);
            madeFolders.insert(subfolder);
        }
        // Built before the co_await: gcc 12 destroys the temporaries of a conditional
        // expression inside one twice.
        const QString path = joined(folder, relative);
        // The document shows the project's name as stored, not the cleaned directory name.
        const QString project = chat.folderId ? folderTitles.value(*chat.folderId) : QString();
        QByteArray text = ChatMarkdown::render(chat, project, costs.value(chat.id));
        co_await m_files.writeFile(path, std::move(text));
        result.files.append(relative);
        if (progress)
            progress(done + 1, chats.size());
    }

    // If a write above throws, this is not reached and the earlier manifest remains as it was.
    result.removed = co_await replaceManifest(folder, result.files);
    co_return result;
}

QCoro::Task<QStringList> HistoryExporter::replaceManifest(QString folder, QStringList written) {
    const QString manifest = joined(folder, QLatin1String(kManifestFileName));
    QStringList removed;
    // Without a manifest, as on a first export, there is nothing to compare and nothing is
    // removed.
    if (co_await m_files.exists(manifest)) {
        QByteArray earlier = co_await m_files.readFile(manifest);
        const QStringList stale = staleFiles(earlier, written);
        for (qsizetype i = 0; i < stale.size(); ++i) {
            const QString path = joined(folder, stale.at(i));
            // A file that is already gone is skipped and not reported as removed.
            if (co_await m_files.exists(path)) {
                co_await m_files.remove(path, false);
                removed.append(stale.at(i));
            }
        }
    }
    // Written after the removals: if one of them throws, the old list still names the leftover
    // files for the next export.
    co_await m_files.writeFile(manifest, manifestOf(written));
    co_return removed;
}

} // namespace quilltide
