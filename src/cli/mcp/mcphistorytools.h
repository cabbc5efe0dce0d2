#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace quilltide {

class HistoryDatabase;

// The tools that read the history database: `list_history` and `get_chat`. They read the file
// afresh on every call, so chats stored by the window or another process are there too.
class McpHistoryTools final {
public:
    // Null outside the host: every call then answers a tool error.
    explicit McpHistoryTools(HistoryDatabase *database);

    static nlohmann::ordered_json listDefinition();
    static nlohmann::ordered_json getDefinition();
    QCoro::Task<nlohmann::ordered_json> listHistory(nlohmann::ordered_json arguments);
    QCoro::Task<nlohmann::ordered_json> getChat(nlohmann::ordered_json arguments);

    static constexpr int kDefaultLimit = 20;
    static constexpr int kMaxLimit = 200;

private:
    HistoryDatabase *m_database;
};

} // namespace quilltide
