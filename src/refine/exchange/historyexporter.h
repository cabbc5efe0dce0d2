#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quilltide {

class FileSystemService;
class HistoryDatabase;

// Writes the whole history into a folder the user chose: one Markdown file per chat in folders
// named after the projects, or one JSON file that an import reads back. Reads the database only,
// never the vault or the settings, so no key can reach an export.
class HistoryExporter final {
public:
    enum class Format { markdown, json };
    // The JSON export's file name, and the list of files a Markdown export wrote (so the next
    // export can remove the files of chats renamed or deleted since).
    static constexpr char kJsonFileName[] = "quilltide-history.json";
    static constexpr char kManifestFileName[] = ".quilltide-export.json";

    struct Result {
        qsizetype chats = 0;
        QStringList files;   // written, relative to the folder
        QStringList removed; // files of an earlier export that no chat needs any more
    };
    // Called after each chat with the number done and the total.
    using Progress = std::function<void(qsizetype done, qsizetype total)>;

    HistoryExporter(HistoryDatabase &database, FileSystemService &files);

    // Failures (database, file system, a folder outside the allowed scope) are thrown.
    QCoro::Task<Result> exportTo(QString folder, Format format, Progress progress = {});

private:
    QCoro::Task<Result> exportJson(QString folder, Progress progress);
    QCoro::Task<Result> exportMarkdown(QString folder, Progress progress);
    // Removes the files of the last export that `written` no longer holds and lists `written`
    // for the next one. Answers the files removed.
    QCoro::Task<QStringList> replaceManifest(QString folder, QStringList written);

    HistoryDatabase &m_database;
    FileSystemService &m_files;
};

} // namespace quilltide
