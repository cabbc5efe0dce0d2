#pragma once

#include "model/records.h"

#include <QString>

#include <optional>

namespace quilltide {

class AppStore;
class RefineWorkspace;

// What a comparison sends to every pair, and what a kept answer is stored as: the same
// choice of user text, template and change type the main action would make right now.
struct ComparisonRequest {
    QString userText;  // sent as the user message
    QString inputText; // the input box, kept as the version's input
    QString systemPrompt;
    QString templateId;
    QString templateName;
    // The chat a kept answer extends; none: it starts a new chat.
    std::optional<QString> chatId;
    ChangeType changeType = ChangeType::rerun;

    // Empty when there is nothing to send: no template, or a blank user text.
    static std::optional<ComparisonRequest> fromWorkspace(const RefineWorkspace &workspace,
                                                          const AppStore &store);
};

} // namespace quilltide
