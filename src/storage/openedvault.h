#pragma once

#include "host/vaultservice.h"

#include <QByteArray>
#include <QString>

namespace quilltide {

// The key vault once opened: the service that holds it, its file and the client whose
// record store keeps the API keys.
struct OpenedVault {
    VaultService *service = nullptr;
    QString path;
    QByteArray client;
};

} // namespace quilltide
