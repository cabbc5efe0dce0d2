// Key vault costs: a cold getAllApiKeys (salt read, Argon2id, decryption, five reads) with
// this build's key derivation limits and with libsodium's interactive ones for comparison,
// and saveAllApiKeys of five keys into an open vault (sealing, fsync, rename).
#include "awaittask.h"

#include "host/datapaths.h"
#include "host/hostservices.h"
#include "host/vault/sodiumvaultservice.h"
#include "host/vault/vaultkeyderivation.h"
#include "storage/keyvault.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sodium.h>

using namespace quilltide;

namespace {

const QByteArray kPassPhrase = QByteArrayLiteral("amber-willow-sparrows");

ApiKeys fiveKeys(int round) {
    ApiKeys keys;
    const QString suffix = QString::number(round);
    keys.openai = QStringLiteral("sk-proj-0123456789abcdefghijklmnopqrstuvwxyz-") + suffix;
    keys.anthropic = QStringLiteral("sk-ant-api03-0123456789abcdefghijklmnopqrstuvwxyz-") + suffix;
    keys.vercel = QStringLiteral("vck_0123456789abcdefghijklmnop-") + suffix;
    keys.openrouter = QStringLiteral("sk-or-v1-0123456789abcdefghijklmnopqrstuvwxyz-") + suffix;
    keys.groq = QStringLiteral("gsk_0123456789abcdefghijklmnopqrstuvwxyz-") + suffix;
    return keys;
}

VaultKeyDerivation::Limits limitsFor(int which) {
    if (which == 0)
        return VaultKeyDerivation::standard();
    return {static_cast<quint32>(crypto_pwhash_OPSLIMIT_INTERACTIVE),
            static_cast<quint32>(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024)};
}

// A data folder holding a vault with five keys, saved with the given limits.
struct SavedVault {
    explicit SavedVault(VaultKeyDerivation::Limits limits)
        : paths(folder.path()) {
        HostServices services;
        services.registerVault(std::make_unique<SodiumVaultService>(paths.saltFile(), limits));
        KeyVault vault(services, paths, kPassPhrase);
        test::await(vault.saveAllApiKeys(fiveKeys(0)));
    }

    QTemporaryDir folder;
    DataPaths paths;
};

void coldGetAllApiKeys(benchmark::State &state) {
    const VaultKeyDerivation::Limits limits = limitsFor(static_cast<int>(state.range(0)));
    SavedVault saved(limits);
    for (auto _ : state) {
        // A new service and vault each round: nothing derived or decrypted is reused.
        HostServices services;
        services.registerVault(
            std::make_unique<SodiumVaultService>(saved.paths.saltFile(), limits));
        KeyVault vault(services, saved.paths, kPassPhrase);
        const ApiKeys keys = test::await(vault.getAllApiKeys());
        if (keys != fiveKeys(0))
            state.SkipWithError("keys did not come back");
    }
    state.SetLabel(QStringLiteral("ops %1, %2 MiB")
                       .arg(limits.opsLimit)
                       .arg(limits.memLimitKiB / 1024)
                       .toStdString());
}
BENCHMARK(coldGetAllApiKeys)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void saveAllApiKeys(benchmark::State &state) {
    SavedVault saved(VaultKeyDerivation::standard());
    HostServices services;
    services.registerVault(std::make_unique<SodiumVaultService>(saved.paths.saltFile()));
    KeyVault vault(services, saved.paths, kPassPhrase);
    test::await(vault.getVault());
    int round = 0;
    for (auto _ : state)
        test::await(vault.saveAllApiKeys(fiveKeys(++round)));
}
BENCHMARK(saveAllApiKeys)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The vault logs every step; a benchmark wants only its table.
    QLoggingCategory::setFilterRules(QStringLiteral("quilltide.vault=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
