#pragma once

#include "refine/compare/comparisonanswer.h"
#include "refine/compare/comparisonpair.h"
#include "refine/compare/comparisonrequest.h"

#include <QString>

#include <optional>

namespace quilltide {

class AppStore;
class HistoryDatabase;

// Where a kept answer went.
struct KeptVersion {
    QString chatId;
    int versionIndex = 0;
    QString versionId;
};

// Stores one answer of a comparison as a refine would have: a revision of the request's chat
// with the pair's model, the input, the template and the change type, or the first version of
// a new chat when there is no such chat. Its metering entry is linked to that version, so the
// version shows the call's tokens and cost.
class ComparisonKeeper final {
public:
    // nullopt for an answer with no text.
    static std::optional<KeptVersion> keep(AppStore &store, HistoryDatabase *database,
                                           const ComparisonRequest &request,
                                           const ComparisonPair &pair,
                                           const ComparisonAnswer &answer);
};

} // namespace quilltide
