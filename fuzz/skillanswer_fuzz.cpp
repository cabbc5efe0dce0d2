// Feeds arbitrary model answers to the skill generator's post-processing: the derived name must
// be a valid folder name, the package must keep the answer byte for byte, the archive must
// build, and the format check must never throw.
#include "refine/skills/skillarchive.h"
#include "refine/skills/skillpackagebuilder.h"
#include "refine/skills/skillstandardcheck.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace quilltide;
    static const QRegularExpression kebab(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    const QString answer =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString name = SkillPackageBuilder::deriveName(answer);
    if (!kebab.match(name).hasMatch() || SkillPackageBuilder::normaliseName(name) != name)
        __builtin_trap();
    const SkillPackage package = SkillPackageBuilder::build(
        name, answer, {QStringLiteral("codex"), QStringLiteral("hermes")});
    if (package.name != name || package.files.size() != 2 || package.files[0].content != answer)
        __builtin_trap();
    if (SkillArchive::build(package).isEmpty())
        __builtin_trap();
    static_cast<void>(SkillStandardCheck::warnings(answer, package.name));
    return 0;
}
