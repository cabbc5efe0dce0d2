/*
 * Takes a snapshot of what the workspace would send now: the selected template, the input and,
 * with a chat open, how both differ from its last version. The result holds copies, so later edits
 * in the workspace do not reach a comparison already set up.
 */
#include "refine/compare/comparisonrequest.h"

#include "refine/refineworkspace.h"
#include "refine/versionentry.h"
#include "storage/appstore.h"

namespace quilltide {

std::optional<ComparisonRequest> ComparisonRequest::fromWorkspace(const RefineWorkspace &workspace,
                                                                  const AppStore &store) {
    ComparisonRequest request;
    const SystemPrompt *selected = store.getSelectedPrompt();
    if (!selected || selected->content.isEmpty())
        return std::nullopt;
    request.systemPrompt = selected->content;
    request.templateId = selected->id;
    request.templateName = selected->name;
    request.inputText = workspace.inputText();
    request.userText = request.inputText;

    // With a chat open and a result shown, a kept answer is a revision, as a refine makes.
    const HistoryItem *chat =
        workspace.activeChatId() ? store.getHistoryItem(*workspace.activeChatId()) : nullptr;
    if (chat && !workspace.resultText().trimmed().isEmpty()) {
        const QList<VersionEntry> entries = VersionEntry::fromChat(*chat);
        const VersionEntry &last = entries.last();
        // A version without an input of its own is measured against the chat's original prompt.
        const QString reference =
            last.inputPrompt.isEmpty() ? chat->originalPrompt.toString() : last.inputPrompt;
        // An exact comparison: even an added space counts as changed input.
        const bool inputChanged = request.inputText != reference;
        const bool frameworkChanged = request.templateId != last.systemPromptId;
        request.chatId = chat->id;
        // Unchanged input sends the shown result, to be refined further; changed input is sent
        // itself. With the same template these two cases are rerun and input.
        request.userText = inputChanged ? request.inputText : workspace.resultText();
        request.changeType = inputChanged && frameworkChanged ? ChangeType::both
                             : inputChanged                   ? ChangeType::input
                             : frameworkChanged               ? ChangeType::framework
                                                              : ChangeType::rerun;
    }
    // Checked last, as the text to send may have been switched above.
    if (request.userText.trimmed().isEmpty())
        return std::nullopt;
    return request;
}

} // namespace quilltide
