#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

enum class ResourceIcon { globe, key, book, dollar, code };
enum class ResourceCategory { models, dashboard, docs, pricing };

// A vendor web page shown in the provider resources panel.
struct ProviderResourceLink {
    QString id;
    QString name;
    QString url;
    ResourceIcon icon = ResourceIcon::globe;
    ResourceCategory category = ResourceCategory::docs;

    bool operator==(const ProviderResourceLink &) const = default;
};

// The links of one category, under its heading, as the resources panel shows them.
struct ResourceLinkGroup {
    ResourceCategory category = ResourceCategory::docs;
    QString heading;
    QList<ProviderResourceLink> links;

    bool operator==(const ResourceLinkGroup &) const = default;
};

QString resourceIconToString(ResourceIcon icon);
QString resourceCategoryToString(ResourceCategory category);
// "Models & Pricing", "Dashboard & Keys", "Documentation" or "Pricing".
QString resourceCategoryHeading(ResourceCategory category);

// The provider's links in panel order; empty for a value that has none.
QList<ProviderResourceLink> providerResourceLinks(ProviderId id);

// Groups links by category: groups in the order their category first occurs, links in list
// order within each group.
QList<ResourceLinkGroup> groupResourceLinks(const QList<ProviderResourceLink> &links);

} // namespace quilltide
