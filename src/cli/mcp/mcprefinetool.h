#pragma once

#include "model/records.h"

#include <QObject>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace quilltide {

class AppCore;

// The `refine` tool: the command line's refinement on the shared store, the chat stored and
// tagged as made through MCP, the call metered. Each call starts from the settings as stored
// now; calls run one at a time, as each sets the provider, model and template of its run.
class McpRefineTool final : public QObject {
    Q_OBJECT
public:
    // The name of the tag that marks chats stored through MCP.
    static constexpr char kTagName[] = "MCP";

    explicit McpRefineTool(AppCore &core, QObject *parent = nullptr);

    static nlohmann::ordered_json definition();
    // A `tools/call` result; failures are results marked as errors.
    QCoro::Task<nlohmann::ordered_json> call(nlohmann::ordered_json arguments);

Q_SIGNALS:
    void callEnded();

private:
    QCoro::Task<nlohmann::ordered_json> run(const nlohmann::ordered_json &arguments);
    QCoro::Task<> markAsFromMcp(QString chatId);

    AppCore &m_core;
    bool m_running = false;
};

} // namespace quilltide
