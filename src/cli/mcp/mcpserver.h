#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

namespace quilltide {

class AppCore;
class McpHistoryTools;
class McpRefineTool;

// A Model Context Protocol server speaking JSON-RPC 2.0, one message per line: the prompt
// templates as prompts, and the refine and history tools. Requests run concurrently and are
// answered as they finish; anything malformed gets a JSON-RPC error and the server goes on.
class McpServer final : public QObject {
    Q_OBJECT
public:
    // The revision implemented; older ones a client asks for are spoken too, as this server
    // uses nothing that changed between them.
    static constexpr char kLatestProtocolVersion[] = "2025-11-25";
    static QStringList supportedProtocolVersions();

    // `send` writes one message (without its line feed).
    McpServer(AppCore &core, std::function<void(const std::string &)> send,
              QObject *parent = nullptr);
    ~McpServer() override;

    void handleLine(const QByteArray &line);
    // The reader dropped a line longer than it holds.
    void handleOversizedLine(qsizetype limit);
    // Requests still being answered.
    int pendingRequests() const { return m_pending; }

Q_SIGNALS:
    // The last pending request was answered.
    void idle();

private:
    QCoro::Task<> answer(nlohmann::ordered_json id, std::string method,
                         nlohmann::ordered_json params);
    QCoro::Task<nlohmann::ordered_json> dispatch(const std::string &method,
                                                 const nlohmann::ordered_json &params);
    nlohmann::ordered_json initialize(const nlohmann::ordered_json &params);
    QCoro::Task<nlohmann::ordered_json> callTool(const nlohmann::ordered_json &params);
    void sendError(const nlohmann::ordered_json &id, int code, const std::string &message);
    void send(const nlohmann::ordered_json &message);

    AppCore &m_core;
    std::function<void(const std::string &)> m_send;
    McpRefineTool *m_refine;
    std::unique_ptr<McpHistoryTools> m_history;
    int m_pending = 0;
};

} // namespace quilltide
