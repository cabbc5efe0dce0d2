/*
 * Builds the application's storage, database, vault and store, starts their background work and
 * takes them down in order. The store is built last because it is given the other three.
 */
#include "refine/appcore.h"

#include "host/hostservices.h"
#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/historywatch.h"
#include "storage/keyvault.h"
#include "storage/localstorage.h"

namespace quilltide {

AppCore::AppCore(HostServices *host, const DataPaths &paths, Usage usage)
    : m_host(host)
    , m_storage(std::make_unique<LocalStorage>(paths.localStorageFile(),
                                               usage == Usage::commandLine
                                                   ? LocalStorage::Access::readOnly
                                                   : LocalStorage::Access::readWrite)) {
    if (m_host) {
        m_database = std::make_unique<HistoryDatabase>(m_host);
        if (m_host->hasVault())
            m_vault = std::make_unique<KeyVault>(*m_host, paths);
    }
    m_store = std::make_unique<AppStore>(*m_storage, BuiltInTemplates::all(), m_database.get(),
                                         m_vault.get());
}

void AppCore::startUp() {
    // The vault gets its head start before the loads begin. A repeated call keeps the existing
    // watch.
    if (m_vault)
        m_vault->startEagerInitialization();
    m_store->startLoads();
    if (m_database && m_database->isInsideHost() && !m_historyWatch) {
        m_historyWatch = std::make_unique<HistoryWatch>(*m_store, *m_database);
        m_historyWatch->start();
    }
}

AppCore::~AppCore() {
    // The watch refers to the store and the database, so it goes first. The database and vault
    // outlive the store, as members are destroyed after this body.
    m_historyWatch.reset();
    // The store writes its last document into the storage, which must still be there.
    m_store.reset();
    m_storage.reset();
}

} // namespace quilltide
