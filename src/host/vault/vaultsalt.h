#pragma once

#include <QByteArray>
#include <QString>

namespace quilltide {

// The per-installation salt of the vault key, kept as hexadecimal text in "salt.txt". It is
// created once and never replaced: a new salt would make the existing vault unreadable.
class VaultSalt final {
public:
    static constexpr int kBytes = 16;

    // Reads the salt, creating the file with random bytes when it does not exist. Blocking.
    // An unreadable or malformed file is an error, and the file is left as it is.
    static QByteArray readOrCreate(const QString &path);

    // The file's text for `salt`, and back; parse throws Error naming `path`.
    static QByteArray format(const QByteArray &salt);
    static QByteArray parse(const QByteArray &text, const QString &path);
};

} // namespace quilltide
