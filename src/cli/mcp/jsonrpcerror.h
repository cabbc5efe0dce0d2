#pragma once

#include <string>

namespace quilltide {

// A request the protocol itself refuses, answered as a JSON-RPC error object rather than a
// result. Tool failures are not this: they are results marked as errors.
struct JsonRpcError {
    static constexpr int parseError = -32700;
    static constexpr int invalidRequest = -32600;
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidParams = -32602;
    static constexpr int internalError = -32603;

    int code = internalError;
    std::string message;
};

} // namespace quilltide
