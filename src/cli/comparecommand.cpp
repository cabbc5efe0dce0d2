/*
 * Runs one comparison from raw arguments to printed blocks and an exit code. run() takes the
 * options out of the argument list, checks them and settles the text, so a malformed option ends
 * the run before any key is loaded. It then loads the keys, lays this run's settings over the
 * store's and checks that each pair is ready before ComparisonRunner sends anything. The runner
 * holds the answers, and keeping and printing both read from it afterwards. Once the calls are
 * made, a failure only raises the exit code to 1, and the remaining pairs are still printed.
 */
#include "cli/comparecommand.h"

#include "host/error.h"
#include "refine/appcore.h"
#include "refine/compare/comparisonchoices.h"
#include "refine/compare/comparisonrunner.h"
#include "storage/appstore.h"
#include "storage/keyvault.h"

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

// An unknown figure becomes JSON null, so a reader can tell it from a real 0.
json optionalNumber(const std::optional<qint64> &value) {
    return value ? json(*value) : json(nullptr);
}

// Takes every "--name value" out of `arguments`, in order.
QStringList takeAll(QStringList &arguments, const QString &name, QString &problem) {
    // Each hit removes the name and its value, so the search can start again from the front.
    // `--pair a:b hi --pair c:d` gives [a:b, c:d] and leaves [hi]. The word after the name is
    // taken as it stands, even one that starts with `--`.
    QStringList values;
    for (qsizetype at = arguments.indexOf(name); at >= 0; at = arguments.indexOf(name)) {
        // A name in last place has no value. The message is left in `problem`, which the caller
        // has to check once its calls are done.
        if (at + 1 >= arguments.size()) {
            problem = QStringLiteral("%1 needs a value").arg(name);
            arguments.removeAt(at);
            break;
        }
        values.append(arguments.at(at + 1));
        arguments.remove(at, 2);
    }
    return values;
}

// Both bounds are inclusive, and text that is not a whole number fails like one out of range: with
// 1 to 3, both `x` and `4` give nullopt.
std::optional<int> number(const QString &text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QString figuresLine(const ComparisonFigures &figures) {
    // 999 stays `999 ms`, while 1500 becomes `1.50 s`.
    const auto duration = [](qint64 ms) {
        return ms < 1000 ? QStringLiteral("%1 ms").arg(ms)
                         : QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 2);
    };
    const auto count = [](const std::optional<qint64> &value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return QStringLiteral("first token %1 · total %2 · tokens %3 in, %4 out · %5")
        .arg(figures.firstTokenMs ? duration(*figures.firstTokenMs) : QStringLiteral("-"),
             duration(figures.totalMs), count(figures.inputTokens), count(figures.outputTokens),
             figures.cost ? QStringLiteral("cost %1").arg(*figures.cost, 0, 'g', 6)
                          : QStringLiteral("No price"));
}

// Writes the same keys for every run, in the order of insertion, which ordered_json preserves. The
// prompt and title are null unless the answer is Done, and the error is null when it is. The
// figures are written either way, so a failed run still shows its total time.
json runJson(const ComparisonAnswer &answer) {
    json run;
    const bool done = answer.state == ComparisonAnswer::State::Done;
    run["prompt"] = done ? json(answer.prompt.toStdString()) : json(nullptr);
    run["title"] = done ? json(answer.title.toStdString()) : json(nullptr);
    run["error"] = done ? json(nullptr) : json(answer.error.toStdString());
    run["firstTokenMs"] = optionalNumber(answer.figures.firstTokenMs);
    run["totalMs"] = answer.figures.totalMs;
    run["inputTokens"] = optionalNumber(answer.figures.inputTokens);
    run["outputTokens"] = optionalNumber(answer.figures.outputTokens);
    run["totalTokens"] = optionalNumber(answer.figures.totalTokens);
    run["cost"] = answer.figures.cost ? json(*answer.figures.cost) : json(nullptr);
    return run;
}

} // namespace

// Both arguments are held by reference, so the core and the Io must outlive this object and any
// run() task still suspended on it.
CompareCommand::CompareCommand(AppCore &core, const CommandLineTool::Io &io)
    : m_core(core)
    , m_io(io) {}

// Hands back 2, so a caller can report and leave in a single co_return.
int CompareCommand::usageError(const QString &message) {
    m_io.err(QStringLiteral("quilltide: %1\n").arg(message));
    return 2;
}

QCoro::Task<int> CompareCommand::run(QStringList arguments) {
    QString problem;
    const QStringList pairTexts = takeAll(arguments, QStringLiteral("--pair"), problem);
    const QStringList repeatText = takeAll(arguments, QStringLiteral("--repeat"), problem);
    const QStringList keepText = takeAll(arguments, QStringLiteral("--keep"), problem);
    const QStringList templateIds = takeAll(arguments, QStringLiteral("--template"), problem);
    const QStringList bases = takeAll(arguments, QStringLiteral("--base-url"), problem);
    const bool asJson = arguments.removeAll(QStringLiteral("--json")) > 0;
    if (!problem.isEmpty())
        co_return usageError(problem);
    // The known options are gone by now, so whatever still starts with `--` is unknown. A single
    // `-` passes because it selects standard input below. Text that itself begins with `--` has to
    // come in that way too.
    for (const QString &argument : std::as_const(arguments))
        if (argument.startsWith(QLatin1String("--")))
            co_return usageError(QStringLiteral("unknown option: %1").arg(argument));
    if (arguments.size() > 1)
        co_return usageError(QStringLiteral("give the text as one argument, or on standard input"));

    QList<ComparisonPair> pairs;
    for (const QString &text : pairTexts) {
        const auto pair = ComparisonPair::parse(text);
        if (!pair)
            co_return usageError(
                QStringLiteral("--pair wants PROVIDER:MODEL, such as openai:gpt-4o-mini; got %1")
                    .arg(text));
        pairs.append(*pair);
    }
    if (pairs.size() < ComparisonChoices::kMinPairs || pairs.size() > ComparisonChoices::kMaxPairs)
        co_return usageError(QStringLiteral("compare needs 2 to 4 --pair options"));
    int repeats = 1;
    // When the option is given more than once, the last one counts; --keep and --template work the
    // same way.
    if (!repeatText.isEmpty()) {
        const auto value = number(repeatText.last(), 1, ComparisonChoices::kMaxRepeats);
        if (!value)
            co_return usageError(QStringLiteral("--repeat takes 1, 2 or 3"));
        repeats = *value;
    }
    std::optional<int> keep;
    if (!keepText.isEmpty()) {
        // The upper bound is the number of pairs given, so the pairs must be parsed first. The
        // value stays 1-based, as typed, and is turned into a column by subtracting 1 where it is
        // used.
        keep = number(keepText.last(), 1, static_cast<int>(pairs.size()));
        if (!keep)
            co_return usageError(
                QStringLiteral("--keep takes the number of a pair, 1 to %1").arg(pairs.size()));
    }
    QList<std::pair<ProviderId, QString>> baseUrls;
    for (const QString &text : bases) {
        // Splits at the first `=` only, so `ollama=a=b` gives the URL `a=b`. Without a `=` the
        // index is -1, and with nothing before it the index is 0; `equals <= 0` turns down both.
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        const auto provider = providerIdFromString(text.left(equals));
        const QString url = text.mid(equals + 1).trimmed();
        if (equals <= 0 || !provider || url.isEmpty() ||
            (*provider != ProviderId::ollama && *provider != ProviderId::vercel &&
             *provider != ProviderId::openrouter))
            co_return usageError(
                QStringLiteral("--base-url wants ollama=URL, vercel=URL or openrouter=URL"));
        baseUrls.append({*provider, url});
    }

    QString text;
    if (arguments.isEmpty() || arguments.first() == QLatin1String("-")) {
        const std::optional<QByteArray> input = m_io.readInput();
        if (!input)
            co_return usageError(QStringLiteral("cannot read standard input"));
        text = QString::fromUtf8(*input);
    } else {
        text = arguments.first();
    }
    if (text.trimmed().isEmpty())
        co_return usageError(QStringLiteral("nothing to compare"));

    AppStore &store = m_core.store();
    // With no --template the index is -1, for which value() returns an empty string instead of
    // asserting as at() would. Empty then means that the template already selected in the settings
    // is used.
    const QString templateId = templateIds.value(templateIds.size() - 1);
    if (!templateId.isEmpty() &&
        std::none_of(store.settings().systemPrompts.begin(), store.settings().systemPrompts.end(),
                     [&](const SystemPrompt &p) { return p.id == templateId; }))
        co_return usageError(QStringLiteral("unknown template: %1").arg(templateId));

    co_await store.loadApiKeysFromSecureStorage();
    // Folders are needed only when an answer is to be kept as a chat, so other runs skip the load.
    if (keep && !store.state().foldersLoaded)
        co_await store.loadFolders();
    store.overrideSettingsForThisRun([&](AppSettings &settings) {
        if (!templateId.isEmpty())
            settings.selectedPromptId = templateId;
        // The last branch can only be openrouter, because the parsing above accepts just these
        // three providers.
        for (const auto &[provider, url] : std::as_const(baseUrls)) {
            if (provider == ProviderId::ollama)
                settings.ollamaBaseUrl = url;
            else if (provider == ProviderId::vercel)
                settings.vercelGatewayUrl = url;
            else
                settings.openrouterGatewayUrl = url;
        }
    });
    // All pairs are checked before the first call goes out, so one pair that is not ready stops
    // the run before the others have been sent. This has to follow the key load and the override,
    // since it judges the settings they change.
    for (const ComparisonPair &pair : std::as_const(pairs)) {
        const QString notReady = ComparisonChoices::problem(pair, store.settings());
        if (notReady.isEmpty())
            continue;
        // With a locked vault the message names the lock, since advice to set a key would point at
        // the wrong cause.
        if (m_core.vault() && m_core.vault()->isLocked())
            m_io.err(QStringLiteral("quilltide: %1\n").arg(KeyVault::lockedMessage()));
        else
            m_io.err(QStringLiteral("quilltide: %1; set one with `quilltide keys set %2`\n")
                         .arg(notReady, providerIdToString(pair.provider)));
        co_return 1;
    }

    // Looked up after the override, so a --template choice is already in effect. The pointer
    // belongs to the store; its fields are copied into the request before the next co_await, so
    // nothing relies on it while the calls run.
    const SystemPrompt *selected = store.getSelectedPrompt();
    if (!selected || selected->content.isEmpty())
        co_return usageError(QStringLiteral("no template selected"));
    ComparisonRequest request;
    request.userText = text;
    request.inputText = text;
    request.systemPrompt = selected->content;
    request.templateId = selected->id;
    request.templateName = selected->name;

    ComparisonRunner runner(store, m_core.host(), m_core.database());
    co_await runner.run(request, pairs, repeats);

    int exitCode = 0;
    std::optional<KeptVersion> kept;
    if (keep) {
        // Tries the runs in order and stops at the first that yields a version. `--keep 2 --repeat
        // 3` asks for column 1 with run 0, then 1, then 2, so a failed first run does not lose the
        // pair.
        for (int repeat = 0; repeat < repeats && !kept; ++repeat)
            kept = runner.keep(*keep - 1, repeat);
        if (!kept) {
            m_io.err(QStringLiteral("quilltide: pair %1 has no answer to keep\n").arg(*keep));
            exitCode = 1;
        }
    }
    // Both waits come before the failure checks at the end; otherwise a write that fails late
    // would go unreported and the exit code could still be 0.
    co_await store.waitForWrites();
    co_await runner.waitForMetering();

    for (int column = 0; column < pairs.size(); ++column) {
        const ComparisonPair &pair = pairs.at(column);
        const std::optional<double> similarity = runner.similarity(column);
        const bool keptHere = kept && keep && *keep - 1 == column;
        // One run that is not Done is enough for exit code 1, even if the pair's other runs
        // answered.
        for (int repeat = 0; repeat < repeats; ++repeat)
            if (runner.answer(column, repeat).state != ComparisonAnswer::State::Done)
                exitCode = 1;
        if (asJson) {
            json object;
            object["provider"] = providerIdToString(pair.provider).toStdString();
            object["model"] = pair.model.toStdString();
            json runs = json::array();
            for (int repeat = 0; repeat < repeats; ++repeat)
                runs.push_back(runJson(runner.answer(column, repeat)));
            object["runs"] = std::move(runs);
            object["similarity"] = similarity ? json(*similarity) : json(nullptr);
            // The key appears only on the pair that was kept. The version is printed from 1, so
            // index 0 shows as 1.
            if (keptHere)
                object["kept"] = {{"id", kept->chatId.toStdString()},
                                  {"version", kept->versionIndex + 1}};
            // dump() without an indent puts the object on one line and escapes line breaks inside
            // prompts, which keeps the output at one object per line.
            m_io.out(QString::fromStdString(object.dump()) + QLatin1Char('\n'));
            continue;
        }
        QString block = QStringLiteral("== %1. %2 ==\n").arg(column + 1).arg(pair.label());
        for (int repeat = 0; repeat < repeats; ++repeat) {
            const ComparisonAnswer &answer = runner.answer(column, repeat);
            if (repeats > 1)
                block += QStringLiteral("-- run %1\n").arg(repeat + 1);
            if (answer.state == ComparisonAnswer::State::Done) {
                // Both texts go into one arg() call, which fills the markers in a single pass, so
                // a `%1` inside a prompt is printed as it is.
                block += QStringLiteral("%1\n%2\n").arg(figuresLine(answer.figures), answer.prompt);
            } else {
                block += QStringLiteral("error: %1\n").arg(answer.error);
            }
        }
        // Printed as a whole percentage, so 0.873 shows as 87%; the JSON form carries the
        // unrounded value.
        if (similarity)
            block += QStringLiteral("similarity %1%\n").arg(qRound(*similarity * 100.0));
        if (keptHere)
            block += QStringLiteral("kept as chat %1\n").arg(kept->chatId);
        if (column + 1 < pairs.size())
            block += QLatin1Char('\n');
        m_io.out(block);
    }
    // The answers are already printed at this point, so a failed save costs only the exit code. A
    // store failure takes precedence, and the metering failure is reported when the store has
    // none.
    QString notSaved = store.firstWriteFailure();
    if (notSaved.isEmpty())
        notSaved = runner.meteringFailure();
    if (!notSaved.isEmpty()) {
        m_io.err(QStringLiteral("quilltide: could not save: %1\n").arg(notSaved));
        exitCode = 1;
    }
    co_return exitCode;
}

} // namespace quilltide
