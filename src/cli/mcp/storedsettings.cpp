#include "cli/mcp/storedsettings.h"

#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "storage/localstorage.h"

namespace quilltide {

AppSettings StoredSettings::read(const QString &localStorageFile) {
    // Read-only, so the window's file is never rewritten from here.
    LocalStorage storage(localStorageFile, LocalStorage::Access::readOnly);
    AppStore store(storage, BuiltInTemplates::all(), nullptr, nullptr);
    AppSettings settings = store.settings();
    settings.apiKeys = ApiKeys();
    return settings;
}

} // namespace quilltide
