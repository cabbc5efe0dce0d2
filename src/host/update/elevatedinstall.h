#pragma once

#include "host/update/bundleunpacker.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace quilltide {

// The update helper's work, run with administrator rights for a bundle in a folder the user
// cannot write: the archive is copied into a fresh folder only the administrator can change,
// checked there against the signature, the key built in and a version newer than the one
// installed, unpacked, and swapped in with two renames. The old bundle is kept until the new
// one answers --version, and put back when it does not.
class ElevatedInstall final {
public:
    struct Options {
        QString bundleFolder;
        QString productId;
        // Base64 of the minisign public key file.
        QByteArray publicKey;
        QString installedVersion;
        qint64 maxArchiveSize = 512LL * 1024 * 1024;
        BundleUnpacker::Limits unpackLimits;
        // Whether the program just put in place starts and says it is `version`.
        std::function<bool(const QString &program, const QString &version)> answersVersion;
    };

    // Throws Error and leaves the installed bundle as it was.
    static void run(const Options &options, const QString &archivePath,
                    const QByteArray &signatureBase64, const QString &version);
};

} // namespace quilltide
