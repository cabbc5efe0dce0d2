#pragma once

#include "providers/modelcatalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quilltide {

class HostServices;

// The models a local Ollama server reports as installed (GET <base>/api/tags), asked through
// the host's HTTP service so its allow-list applies. Holds the last answer for the pickers;
// only the latest request may change it, and nothing waits on it.
class OllamaModelList final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{2000};
    // A picker of more names is no use to anyone; a server that lists more shows the first.
    static constexpr qsizetype kMaxModels = 1000;

    // `host` is null outside the host: nothing is asked then and the list stays empty.
    explicit OllamaModelList(HostServices *host, QObject *parent = nullptr);

    // The installed model names, in the server's order.
    const QStringList &models() const { return m_models; }
    // "Ollama is not reachable at <base>" after a failed request, "Ollama at <base> sent no
    // list of models" after an answer that is not one; empty otherwise.
    const QString &error() const { return m_error; }
    bool isLoading() const { return m_loading; }

    // Asks the server at `baseUrl` (the default server when blank) again.
    QCoro::Task<> refresh(QString baseUrl);

    // The names of a tags answer, each once, at most kMaxModels of them; fails with Error when
    // it is not one. Linear in the answer's size (it runs on a worker thread).
    static QStringList parseTags(const QByteArray &body);
    // `options` followed by the installed models they do not already hold; "name:latest" and
    // "name" are the same model to Ollama.
    static QList<ModelOption> merged(QList<ModelOption> options, const QStringList &installed);

Q_SIGNALS:
    void changed();

private:
    HostServices *m_host;
    QStringList m_models;
    QString m_error;
    bool m_loading = false;
    quint64 m_generation = 0;
};

} // namespace quilltide
