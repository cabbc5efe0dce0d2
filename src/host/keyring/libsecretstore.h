#pragma once

#include "host/secretstoreservice.h"

#include <QThreadPool>

namespace quilltide {

// SecretStoreService on libsecret: items of the schema "com.quilltide.des" with the
// attribute `vault` set to the data folder's path, in the keyring's default collection.
// Keyring calls block until the keyring (or the user at its unlock prompt) answers, so they
// run one at a time on a private worker thread.
class LibsecretStore final : public SecretStoreService {
public:
    LibsecretStore();
    ~LibsecretStore() override;

    QCoro::Task<Lookup> read(QString dataDir) override;
    QCoro::Task<QByteArray> createSecret(QString dataDir) override;

    // Whether the session names a bus at all. Without one, GLib would try to start a bus of
    // its own (X11 autolaunch), which a machine without a desktop session must not do.
    static bool sessionBusConfigured();

private:
    QThreadPool m_pool;
};

} // namespace quilltide
