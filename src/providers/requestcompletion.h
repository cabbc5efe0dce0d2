#pragma once

#include "providers/completiontypes.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace quilltide {

class HostServices;

// Sends one system and one user message to the provider of `options` and returns the whole
// answer with its metering, passing the text so far to `onText` as it arrives (Ollama: once,
// with the whole answer). Requests go through the host's HTTP service, so its allow-list
// applies; with `host` null (outside the host) or without an HTTP service they use the
// application's own network access under PageNetworkPolicy.
// Fails with Error: "Vercel AI Gateway URL is required", "Unsupported provider: <id>",
// "API error: <status> - <body>", "API error: <message>" for an error inside a stream,
// "No response body", "Request cancelled", "Request timed out", "Request timed out: no data
// for <n> s", "Provider disconnected before the answer was complete", or the transport's
// message. Error bodies and messages are bounded and stripped of control characters.
QCoro::Task<CompletionResult> requestCompletion(HostServices *host, QString userText,
                                                CompletionOptions options,
                                                CompletionTextCallback onText = {},
                                                CompletionControl control = {});

// True when the URL's host is localhost or 127.0.0.1, starts with "192.168." or "10.", or ends
// with ".local" (letter case ignored); false for anything that is not a valid absolute URL.
bool isLocalUrl(const QString &url);

} // namespace quilltide
