#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

// How the settings dialog files a provider: a local model server, a gateway that routes to
// many vendors, or a vendor's own API.
enum class ProviderGroup { local, gateway, providers };

QString providerGroupToString(ProviderGroup group);

// The label of a provider wherever it is shown ("OpenAI", "Vercel AI", ...).
QString providerDisplayName(ProviderId id);

// All six providers in the order pickers list them.
QList<ProviderId> providerDisplayOrder();

// The group a provider belongs to; anything outside the local and gateway lists counts as a
// vendor's own API.
ProviderGroup providerGroup(ProviderId id);

// The three groups in tab order, and the members of each; the first member is the provider
// chosen when the user switches to that group.
QList<ProviderGroup> providerGroups();
QList<ProviderId> providerGroupMembers(ProviderGroup group);

// The hint shown in an empty key field: the vendor's key prefix followed by "...", or
// "API key" where the vendor publishes no prefix. Never used to validate a key.
QString keyPlaceholder(ProviderId id);

// Defaults of the three configurable endpoint bases; the settings hold the values in use.
QString defaultOllamaBaseUrl();
QString defaultVercelGatewayUrl();
QString defaultOpenrouterGatewayUrl();

} // namespace quilltide
