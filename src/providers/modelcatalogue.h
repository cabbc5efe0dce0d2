#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

// One built-in model: the identifier sent to the provider and the label shown.
struct CatalogueModel {
    QString id;
    QString name;

    bool operator==(const CatalogueModel &) const = default;
};

// One entry of a model picker: the text shown and the identifier it selects.
struct ModelOption {
    QString label;
    QString value;
    bool custom = false;

    bool operator==(const ModelOption &) const = default;
};

// The built-in catalogue of a provider, in picker order; empty for a value that has none.
QList<CatalogueModel> builtInModels(ProviderId id);

// The catalogue entries, then the user's own identifiers labelled "<id> (custom)".
QList<ModelOption> modelOptions(ProviderId id, const CustomModels &customModels);

// The model chosen when the user switches to this provider: its first catalogue entry.
QString firstModel(ProviderId id);

// The model to use once `to` replaces `from`: `model` while it still fits (same provider, or
// one of `to`'s options), else `to`'s first model, so no call pairs a provider with a model
// it does not know.
QString modelAfterSwitch(ProviderId from, ProviderId to, const QString &model,
                         const CustomModels &customModels);

} // namespace quilltide
