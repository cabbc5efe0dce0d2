#include "providers/ollamamodellist.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "host/workerjob.h"
#include "model/boundedjson.h"
#include "providers/providerregistry.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <optional>

namespace quilltide {

namespace {

// A tags answer lists a few hundred models at most; anything far larger is not one.
constexpr qsizetype kMaxBody = 4 * 1024 * 1024;
const QString kLatest = QStringLiteral(":latest");

QString withoutLatest(const QString &name) {
    return name.endsWith(kLatest) ? name.chopped(kLatest.size()) : name;
}

QCoro::Task<QByteArray> fetchTags(HostServices *host, QUrl url) {
    HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = OllamaModelList::kTimeout;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<HttpResponse> response = co_await host->http().send(std::move(request));
    if (response->status() < 200 || response->status() > 299)
        throw Error(QStringLiteral("status %1").arg(response->status()));
    QByteArray body;
    while (const std::optional<QByteArray> chunk = co_await response->readChunk()) {
        body += *chunk;
        // The idle limit alone would let a trickling server run on.
        if (body.size() > kMaxBody || clock.elapsed() > OllamaModelList::kTimeout.count()) {
            response->cancel();
            throw Error(QStringLiteral("answer too long or too slow"));
        }
    }
    co_return body;
}

} // namespace

OllamaModelList::OllamaModelList(HostServices *host, QObject *parent)
    : QObject(parent)
    , m_host(host) {}

QStringList OllamaModelList::parseTags(const QByteArray &body) {
    const auto json = BoundedJson::parse(std::string_view(body.constData(), body.size()));
    const auto fail = [] {
        return Error(QStringLiteral("not a list of models"));
    };
    if (!json || !json->is_object() || !json->contains("models") || !(*json)["models"].is_array())
        throw fail();
    QStringList names;
    QSet<QString> seen;
    for (const auto &model : (*json)["models"]) {
        if (!model.is_object())
            throw fail();
        const auto name = model.find("name");
        if (name == model.end() || !name->is_string())
            throw fail();
        if (names.size() >= kMaxModels)
            continue; // the rest is still checked: a broken list is no list
        const QString text = QString::fromStdString(name->get<std::string>()).trimmed();
        if (!text.isEmpty() && !seen.contains(text)) {
            seen.insert(text);
            names.append(text);
        }
    }
    return names;
}

QList<ModelOption> OllamaModelList::merged(QList<ModelOption> options,
                                           const QStringList &installed) {
    QSet<QString> known;
    for (const ModelOption &option : options)
        known.insert(withoutLatest(option.value));
    // Installed models go after the catalogue and before the user's own identifiers.
    qsizetype at = 0;
    while (at < options.size() && !options.at(at).custom)
        ++at;
    QList<ModelOption> result = options.mid(0, at);
    result.reserve(options.size() + installed.size());
    for (const QString &name : installed) {
        const QString key = withoutLatest(name);
        if (known.contains(key))
            continue;
        known.insert(key);
        result.append(ModelOption{name, name, false});
    }
    result.append(options.mid(at));
    return result;
}

QCoro::Task<> OllamaModelList::refresh(QString baseUrl) {
    if (!m_host)
        co_return;
    const QString base = baseUrl.trimmed().isEmpty() ? defaultOllamaBaseUrl() : baseUrl.trimmed();
    const quint64 generation = ++m_generation;
    m_loading = true;
    Q_EMIT changed();
    QPointer<OllamaModelList> self(this);
    QString path = base;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QUrl url(path + QStringLiteral("/api/tags"));
    // A password in the address stays out of the dialog.
    const QString shown = url.isValid() && !url.userInfo().isEmpty()
                              ? QUrl(path).toDisplayString(QUrl::RemoveUserInfo)
                              : base;
    QStringList models;
    QString error;
    std::optional<QByteArray> body;
    try {
        body = co_await fetchTags(m_host, url);
    } catch (const Error &failure) {
        qCInfo(lcProviders).noquote() << "Ollama models not listed:" << failure.message();
        error = QStringLiteral("Ollama is not reachable at %1").arg(shown);
    }
    if (body) {
        try {
            // A 4 MB answer is a few hundred thousand names: parsed beside the window.
            auto parse = [bytes = std::move(*body)]() {
                return parseTags(bytes);
            };
            models = co_await runOnWorker(nullptr, std::move(parse));
        } catch (const Error &) {
            error = QStringLiteral("Ollama at %1 sent no list of models").arg(shown);
        }
    }
    if (!self || generation != m_generation)
        co_return;
    m_models = models;
    m_error = error;
    m_loading = false;
    Q_EMIT changed();
}

} // namespace quilltide
