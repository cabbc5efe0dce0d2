/*
 * Takes JSON-RPC messages one line at a time and sends replies through a callback. handleLine()
 * sorts out malformed input, responses and notifications, then starts answer() as a detached
 * coroutine, which awaits dispatch() and sends either its result or an error made from the
 * exception it threw. Prompt and tool work is passed on to the helper classes. m_pending counts
 * the running answers, and idle() is emitted when it falls back to zero.
 */
#include "cli/mcp/mcpserver.h"

#include "cli/mcp/jsonrpcerror.h"
#include "cli/mcp/mcphistorytools.h"
#include "cli/mcp/mcpprompts.h"
#include "cli/mcp/mcprefinetool.h"
#include "cli/mcp/storedsettings.h"
#include "host/appidentity.h"
#include "host/error.h"
#include "host/logging.h"
#include "refine/appcore.h"
#include "storage/localstorage.h"

namespace quilltide {

namespace {

using json = nlohmann::ordered_json;

// Null and fractional ids are refused; 1.0 is refused as well, because it parses as a
// floating-point number.
bool isValidId(const json &id) {
    return id.is_string() || id.is_number_integer();
}

// The result may refer to the argument itself, so do not pass a temporary; the fallback is static
// so that a reference to it stays valid.
const json &paramsOrEmpty(const json &params) {
    static const json empty = json::object();
    return params.is_null() ? empty : params;
}

} // namespace

QStringList McpServer::supportedProtocolVersions() {
    return {QLatin1String(kLatestProtocolVersion), QStringLiteral("2025-06-18"),
            QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
}

McpServer::McpServer(AppCore &core, std::function<void(const std::string &)> send, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_send(std::move(send))
    , m_refine(new McpRefineTool(core, this))
    , m_history(std::make_unique<McpHistoryTools>(core.database())) {}

// Defined here, where McpHistoryTools is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
McpServer::~McpServer() = default;

// An indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so one
// message remains one line.
void McpServer::send(const json &message) {
    // Texts from the database may hold bytes that are not UTF-8; they go out as U+FFFD.
    m_send(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void McpServer::sendError(const json &id, int code, const std::string &message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void McpServer::handleOversizedLine(qsizetype limit) {
    qCWarning(lcHost).noquote() << "MCP: dropped a message longer than" << limit << "bytes";
    // The dropped line was not parsed, so its id is unknown and the error carries null.
    sendError(nullptr, JsonRpcError::invalidRequest,
              "Message too large: over " + std::to_string(limit) + " bytes");
}

void McpServer::handleLine(const QByteArray &line) {
    if (line.trimmed().isEmpty())
        return;
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw.
    json message = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (message.is_discarded()) {
        sendError(nullptr, JsonRpcError::parseError, "Parse error: not valid JSON");
        return;
    }
    if (!message.is_object()) {
        // Batches left the protocol in 2025-06-18.
        sendError(nullptr, JsonRpcError::invalidRequest,
                  message.is_array() ? "Invalid Request: batches are not supported"
                                     : "Invalid Request: not a JSON-RPC object");
        return;
    }
    const bool hasId = message.contains("id");
    // hasId is kept apart from id, because a null id here can mean either no id or an unusable
    // one: a message with id 1.5 has hasId true and is refused with a null id in the reply.
    const json id = hasId && isValidId(message["id"]) ? message["id"] : json(nullptr);
    const auto method = message.find("method");
    if (method == message.end()) {
        // A response to a request this server never sends, or nothing at all.
        if (hasId && !message.contains("result") && !message.contains("error"))
            sendError(id, JsonRpcError::invalidRequest, "Invalid Request: no method");
        return;
    }
    if (message.value("jsonrpc", json()) != "2.0" || !method->is_string() ||
        (hasId && !isValidId(message["id"]))) {
        sendError(id, JsonRpcError::invalidRequest,
                  "Invalid Request: needs jsonrpc \"2.0\", a method name and a string or "
                  "integer id");
        return;
    }
    json params = message.value("params", json());
    if (!params.is_null() && !params.is_object()) {
        // A notification gets no reply, even for bad params.
        if (hasId)
            sendError(id, JsonRpcError::invalidParams, "Invalid params: must be an object");
        return;
    }
    if (!hasId)
        return; // notifications (initialized, cancelled, ...) need nothing from this server
    // Counted before answer() runs, since a request such as ping can finish inside the call below
    // and would otherwise take the count to -1.
    ++m_pending;
    // The returned task is dropped; the coroutine keeps running and owns its copies of id, method
    // and params.
    answer(id, method->get<std::string>(), std::move(params));
}

QCoro::Task<> McpServer::answer(json id, std::string method, json params) {
    try {
        const json result = co_await dispatch(method, paramsOrEmpty(params));
        send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
    } catch (const JsonRpcError &error) {
        sendError(id, error.code, error.message);
    } catch (const std::exception &error) {
        qCWarning(lcHost).noquote()
            << "MCP: request" << QString::fromStdString(method) << "failed:" << error.what();
        sendError(id, JsonRpcError::internalError, std::string("Internal error: ") + error.what());
    }
    // Lowered after the reply is sent, so idle() means that no started request still owes one.
    if (--m_pending == 0)
        Q_EMIT idle();
}

QCoro::Task<json> McpServer::dispatch(const std::string &method, const json &params) {
    if (method == "initialize")
        co_return initialize(params);
    if (method == "ping")
        co_return json::object();
    // Settings are read again for each request, so the templates are those stored now.
    if (method == "prompts/list")
        co_return McpPrompts::list(StoredSettings::read(m_core.storage().path()).systemPrompts);
    if (method == "prompts/get")
        co_return McpPrompts::get(StoredSettings::read(m_core.storage().path()).systemPrompts,
                                  params);
    // The names in these definitions must match the comparisons in callTool().
    if (method == "tools/list")
        co_return json{
            {"tools", json::array({McpRefineTool::definition(), McpHistoryTools::listDefinition(),
                                   McpHistoryTools::getDefinition()})}};
    if (method == "tools/call")
        co_return co_await callTool(params);
    throw JsonRpcError{JsonRpcError::methodNotFound, "Method not found: " + method};
}

json McpServer::initialize(const json &params) {
    const auto asked = params.find("protocolVersion");
    if (asked == params.end() || !asked->is_string())
        throw JsonRpcError{JsonRpcError::invalidParams,
                           "initialize needs protocolVersion (a string)"};
    // A version this server does not know is answered with its own; the client decides.
    const QString version = QString::fromStdString(asked->get<std::string>());
    // A request for 2025-03-26 is answered with 2025-03-26, one for an unlisted version with
    // 2025-11-25.
    const std::string answered = supportedProtocolVersions().contains(version)
                                     ? version.toStdString()
                                     : std::string(kLatestProtocolVersion);
    // Both listChanged flags are false because this server sends no change notifications.
    return {{"protocolVersion", answered},
            {"capabilities",
             {{"prompts", {{"listChanged", false}}}, {"tools", {{"listChanged", false}}}}},
            {"serverInfo",
             {{"name", "quilltide"},
              {"title", identity::productName().toStdString()},
              {"version", identity::version().toStdString()}}},
            {"instructions",
             "Quilltide refines rough prompts with the user's prompt templates and AI provider, "
             "and keeps every result in the user's history. Use the refine tool to improve a "
             "prompt, list_history and get_chat to find earlier ones, or a prompt (one per "
             "template) to have the template applied by your own model."}};
}

// Throws for a malformed call or an unknown tool name, which the client sees as a JSON-RPC error;
// failures the tools detect themselves come back as results marked as errors.
QCoro::Task<json> McpServer::callTool(const json &params) {
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string())
        throw JsonRpcError{JsonRpcError::invalidParams, "tools/call needs a tool name"};
    const auto given = params.find("arguments");
    // Missing or null arguments become {}, so the tools can rely on an object and report a missing
    // field themselves.
    const json arguments =
        given == params.end() || given->is_null() ? json::object() : json(*given);
    if (!arguments.is_object())
        throw JsonRpcError{JsonRpcError::invalidParams, "arguments must be an object"};
    const std::string tool = name->get<std::string>();
    // Refine calls queue up inside McpRefineTool; the history tools do not wait for them.
    if (tool == "refine")
        co_return co_await m_refine->call(arguments);
    if (tool == "list_history")
        co_return co_await m_history->listHistory(arguments);
    if (tool == "get_chat")
        co_return co_await m_history->getChat(arguments);
    throw JsonRpcError{JsonRpcError::invalidParams, "Unknown tool: " + tool};
}

} // namespace quilltide
