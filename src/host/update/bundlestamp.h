#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace quilltide {

// The file only the relocatable bundle carries (share/quilltide/bundle, written when the
// archive is packed): the product it belongs to, its version, and the entries the bundle
// ships at its top two levels. A prefix made by `cmake --install` or a package has none, so
// only a folder with a stamp is ever replaced as a whole.
class BundleStamp final {
public:
    static QString relativePath();

    // nullopt when the folder has no stamp or it is not well formed.
    static std::optional<BundleStamp> read(const QString &bundleFolder);

    const QString &productId() const { return m_productId; }
    const QString &version() const { return m_version; }
    // The first entry of the folder, at most two levels down, that the bundle does not ship;
    // empty when there is none.
    QString foreignEntry(const QString &bundleFolder) const;

private:
    QString m_productId;
    QString m_version;
    QSet<QString> m_contents;
};

} // namespace quilltide
