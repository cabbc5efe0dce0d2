#pragma once

#include <QString>

#include <functional>

namespace quilltide {

// Replaces the installed relocatable bundle (the folder holding bin/quilltide) with the one in
// a verified archive: unpacked beside it, then swapped in by rename, so that a crash at any
// moment leaves a complete bundle in place. A copy installed by a Debian package is refused.
class BundleInstaller final {
public:
    struct Options {
        // The running program; its bundle is the folder above its bin/.
        QString executablePath;
        // dpkg's lists of installed files, to tell a package-owned program.
        QString dpkgInfoDir = QStringLiteral("/var/lib/dpkg/info");
        // Runs a command with administrator rights (polkit asks the user).
        QString elevator = QStringLiteral("pkexec");
        // Whether this process may create and rename entries in a folder.
        std::function<bool(const QString &folder)> canWrite;
    };

    explicit BundleInstaller(Options options);

    // The installed bundle's folder; throws Error when the program is not in a bundle or
    // belongs to a package.
    QString bundleFolder() const;
    // Blocking: unpacks and swaps. Throws Error and leaves the installed bundle as it was.
    void install(const QString &archivePath) const;

private:
    void swapWithElevation(const QString &newBundle, const QString &installed) const;

    Options m_options;
};

} // namespace quilltide
