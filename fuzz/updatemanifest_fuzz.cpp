// Feeds arbitrary bytes to the update manifest reader: it either gives a manifest with an
// HTTPS archive address, a signature and a version that prints back to itself, or refuses
// with Error; nothing else may escape.
#include "host/error.h"
#include "host/update/updatemanifest.h"

#include <cstdint>
#include <cstdlib>

using namespace quilltide;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const UpdateManifest manifest = UpdateManifest::parse(json, QStringLiteral("linux-x86_64"));
        if (manifest.url().scheme() != QLatin1String("https") || manifest.signature().isEmpty())
            std::abort();
        const auto again = SemanticVersion::parse(manifest.version().toString());
        if (!again || !(*again == manifest.version()))
            std::abort();
    } catch (const Error &) {
    }
    return 0;
}
