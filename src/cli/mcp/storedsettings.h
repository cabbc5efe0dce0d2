#pragma once

#include "model/records.h"

#include <QString>

namespace quilltide {

// The settings as the window last stored them, read afresh: a long-running server sees the
// templates, provider and model the user changed since it started. API keys are not part of
// them (they stay in the vault).
class StoredSettings final {
public:
    static AppSettings read(const QString &localStorageFile);
};

} // namespace quilltide
