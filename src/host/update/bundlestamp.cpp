/*
 * Reads a bundle's JSON stamp and compares a folder with the contents it lists. A stamp exists
 * only if it was read completely, so the other methods need no checks for missing fields.
 */
#include "host/update/bundlestamp.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

using Json = nlohmann::json;

// Checked before the file is opened, so that an oversized file is never read into memory.
constexpr qint64 kMaxStampSize = 64 * 1024;

// Hidden and System make dot files, broken links and special files show up too; without them a
// foreign entry of that kind would be overlooked.
QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

} // namespace

QString BundleStamp::relativePath() {
    return QStringLiteral("share/quilltide/bundle");
}

std::optional<BundleStamp> BundleStamp::read(const QString &bundleFolder) {
    QFile file(QDir(bundleFolder).filePath(relativePath()));
    if (file.size() > kMaxStampSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends as nullopt below.
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto id = document.find("id");
    const auto version = document.find("version");
    const auto contents = document.find("contents");
    if (id == document.end() || !id->is_string() || version == document.end() ||
        !version->is_string() || contents == document.end() || !contents->is_array())
        return std::nullopt;
    BundleStamp stamp;
    stamp.m_productId = QString::fromStdString(id->get<std::string>());
    stamp.m_version = QString::fromStdString(version->get<std::string>());
    for (const Json &entry : *contents) {
        // One entry of another type rejects the whole stamp, since a shortened list would make
        // shipped files look foreign.
        if (!entry.is_string())
            return std::nullopt;
        stamp.m_contents.insert(QString::fromStdString(entry.get<std::string>()));
    }
    return stamp;
}

// With "share" listed but not "share/notes", a folder holding both returns "share/notes". Anything
// deeper, such as share/quilltide/x, is not looked at, and shipped entries that are absent are not
// reported.
QString BundleStamp::foreignEntry(const QString &bundleFolder) const {
    const QDir root(bundleFolder);
    for (const QString &top : entriesOf(bundleFolder)) {
        if (!m_contents.contains(top))
            return top;
        const QFileInfo info(root.filePath(top));
        // Files have nothing below them, and a link to a folder would lead to entries that lie
        // elsewhere.
        if (!info.isDir() || info.isSymLink())
            continue;
        for (const QString &inner : entriesOf(info.filePath())) {
            const QString relative = top + QLatin1Char('/') + inner;
            if (!m_contents.contains(relative))
                return relative;
        }
    }
    return {};
}

} // namespace quilltide
