/*
 * Moves the chat history out to a folder or in from a file. run() takes off the command word,
 * makes sure that the host and database exist and passes the rest to one of two coroutines. Both
 * check their arguments, make the path absolute, grant it to the scope and only then let the
 * exporter or importer work. Wrong arguments end with 2, an unusable path or failed transfer with
 * 1, and the summary goes to `out` only on success.
 */
#include "cli/exchangecommands.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/permissions/filesystemscope.h"
#include "refine/appcore.h"
#include "refine/exchange/historyexporter.h"
#include "refine/exchange/historyimporter.h"
#include "storage/historydatabase.h"

#include <QDir>
#include <QFileInfo>

namespace quilltide {

ExchangeCommands::ExchangeCommands(AppCore &core, FileSystemScope &scope, Io io)
    : m_core(core)
    , m_scope(scope)
    , m_io(std::move(io)) {}

bool ExchangeCommands::isCommand(const QString &word) {
    return word == QLatin1String("export") || word == QLatin1String("import");
}

int ExchangeCommands::usageError(const QString &message) {
    m_io.err(QStringLiteral("quilltide: %1\n").arg(message));
    return 2;
}

QCoro::Task<int> ExchangeCommands::run(QStringList arguments) {
    // takeFirst() needs a non-empty list. Any word other than `export` falls through to the
    // import, so callers should test the word with isCommand() first.
    const QString command = arguments.takeFirst();
    if (!m_core.host() || !m_core.database())
        co_return usageError(QStringLiteral("the history is not available"));
    if (command == QLatin1String("export"))
        co_return co_await exportHistory(std::move(arguments));
    co_return co_await importHistory(std::move(arguments));
}

QCoro::Task<int> ExchangeCommands::exportHistory(QStringList arguments) {
    const QString usage =
        QStringLiteral("usage: quilltide export --to DIR [--format markdown|json]");
    QString folder;
    HistoryExporter::Format format = HistoryExporter::Format::markdown;
    // The value is read with `++i`, which also steps over it, so it is never examined as an
    // option. A repeated option overwrites the earlier one: `--format json --format markdown`
    // exports Markdown.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Checked before either branch reads `i + 1`, which would otherwise run past the end of
        // the list.
        if ((argument == QLatin1String("--to") || argument == QLatin1String("--format")) &&
            i + 1 >= arguments.size())
            co_return usageError(QStringLiteral("%1 needs a value").arg(argument));
        if (argument == QLatin1String("--to")) {
            folder = arguments.at(++i);
        } else if (argument == QLatin1String("--format")) {
            const QString value = arguments.at(++i);
            if (value == QLatin1String("markdown"))
                format = HistoryExporter::Format::markdown;
            else if (value == QLatin1String("json"))
                format = HistoryExporter::Format::json;
            else
                co_return usageError(
                    QStringLiteral("unknown format: %1 (markdown or json)").arg(value));
        } else {
            co_return usageError(usage);
        }
    }
    if (folder.trimmed().isEmpty())
        co_return usageError(usage);
    // Made absolute once, so that the folder created, the one granted and the one exported to are
    // the same path.
    folder = QFileInfo(folder).absoluteFilePath();
    // mkpath() also succeeds when the folder already exists, so exporting again to the same place
    // works.
    if (!QDir().mkpath(folder)) {
        m_io.err(QStringLiteral("quilltide: cannot create the folder %1\n").arg(folder));
        co_return 1;
    }
    // Must come before the export, which writes through the host's file system.
    m_scope.grant(folder);

    HistoryExporter exporter(*m_core.database(), m_core.host()->fileSystem());
    HistoryExporter::Result result;
    QString failure;
    try {
        result = co_await exporter.exportTo(folder, format);
    } catch (const Error &error) {
        // The message is carried out of the handler and reported below. Only Error is caught here;
        // any other exception leaves through the task.
        failure = error.message();
    }
    if (!failure.isEmpty()) {
        m_io.err(QStringLiteral("quilltide: export failed: %1\n").arg(failure));
        co_return 1;
    }
    QString summary = QStringLiteral("Exported %1 chats to %2").arg(result.chats).arg(folder);
    // Mentioned only when files were removed, so the user learns that the export also deletes from
    // the folder.
    if (!result.removed.isEmpty())
        summary += QStringLiteral(" (removed %1 files of chats renamed or deleted since the last "
                                  "export)")
                       .arg(result.removed.size());
    m_io.out(summary + QLatin1Char('\n'));
    co_return 0;
}

QCoro::Task<int> ExchangeCommands::importHistory(QStringList arguments) {
    // Takes exactly one word and no options, so a file whose name starts with `--` needs a path in
    // front, such as `./--old.json`.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")))
        co_return usageError(QStringLiteral("usage: quilltide import FILE"));
    const QString file = QFileInfo(arguments.first()).absoluteFilePath();
    // A folder fails this test as well as a missing path. The result is 1, not 2, because the
    // command line itself was well formed.
    if (!QFileInfo(file).isFile()) {
        m_io.err(QStringLiteral("quilltide: no such file: %1\n").arg(file));
        co_return 1;
    }
    m_scope.grant(file);
    QString failure;
    HistoryImporter::Counts counts;
    // Reading, parsing and importing share one handler, so an Error from any of the three ends in
    // the same message and exit code 1.
    try {
        const QByteArray bytes = co_await m_core.host()->fileSystem().readFile(file);
        HistoryImporter importer(*m_core.database());
        counts = co_await importer.import(HistoryArchive::fromJson(bytes));
    } catch (const Error &error) {
        failure = error.message();
    }
    if (!failure.isEmpty()) {
        m_io.err(QStringLiteral("quilltide: import failed: %1\n").arg(failure));
        co_return 1;
    }
    m_io.out(QStringLiteral("Imported: %1 added, %2 updated, %3 skipped, %4 conflicting (kept as "
                            "stored)\n")
                 .arg(counts.added)
                 .arg(counts.updated)
                 .arg(counts.skipped)
                 .arg(counts.conflicting));
    co_return 0;
}

} // namespace quilltide
