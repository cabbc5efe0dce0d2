#pragma once

#include "host/update/bundleunpacker.h"

#include <QString>

#include <functional>
#include <optional>

namespace quilltide {

// Replaces the installed relocatable bundle (the folder holding bin/quilltide and the bundle
// stamp) with the one in a verified archive: unpacked beside it, then swapped in by rename, so
// that a crash at any moment leaves a complete bundle in place. Anything else - a copy from a
// Debian package, a `cmake --install` prefix, a build tree, a bundle unpacked into a shared
// folder - is refused, never replaced.
class BundleInstaller final {
public:
    struct Options {
        // The running program; its bundle is the folder above its bin/.
        QString executablePath;
        // The product the bundle stamp must name.
        QString productId;
        // dpkg's lists of installed files, to tell a package-owned program.
        QString dpkgInfoDir = QStringLiteral("/var/lib/dpkg/info");
        // Runs a command with administrator rights (polkit asks the user).
        QString elevator = QStringLiteral("pkexec");
        // The program that installs with those rights; the installed bundle's own by default.
        QString helperPath;
        // Whether this process may create and rename entries in a folder.
        std::function<bool(const QString &folder)> canWrite;
        BundleUnpacker::Limits unpackLimits;
    };

    explicit BundleInstaller(Options options);

    // The installed bundle's folder; throws Error, saying why in one line, when the program is
    // not in a bundle this installer may replace.
    QString bundleFolder() const;
    // Why an update cannot be installed in place here, or nullopt when it can.
    std::optional<QString> whyNotInstallable() const;
    // Blocking: unpacks and swaps. Throws Error and leaves the installed bundle as it was; the
    // unpacking folder is removed either way. Where administrator rights are needed, the
    // bundle's helper does it, checking the archive against the signature and version again.
    void install(const QString &archivePath, const QByteArray &signatureBase64 = {},
                 const QString &version = {}) const;
    // Removes unpacking folders a crashed update left beside the bundle.
    void removeLeftovers() const;

    // The one folder an unpacked archive holds, with the program and the product's stamp in
    // it; throws Error otherwise.
    static QString unpackedBundle(const QString &staging, const QString &productId);
    // Where a bundle keeps its helper for installing with administrator rights.
    static QString helperInBundle();

private:
    QString helperPath(const QString &bundle) const;
    void installElevated(const QString &installed, const QString &archivePath,
                         const QByteArray &signatureBase64, const QString &version) const;

    Options m_options;
};

} // namespace quilltide
