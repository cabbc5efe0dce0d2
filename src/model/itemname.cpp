#include "model/itemname.h"

#include <QList>

namespace quilltide {

namespace {

bool isDirectionControl(uint c) {
    // Embeddings and overrides (LRE, RLE, PDF, LRO, RLO) and isolates (LRI, RLI, FSI, PDI).
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(uint c) {
    return QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029;
}

} // namespace

QString ItemName::problem(const QString &name) {
    qsizetype length = 0;
    for (const uint c : name.toUcs4()) {
        ++length;
        if (isControl(c))
            return QStringLiteral("A name cannot hold line breaks, tabs or other control "
                                  "characters.");
        if (isDirectionControl(c))
            return QStringLiteral("A name cannot hold characters that change the direction of "
                                  "the text.");
    }
    if (length > kMaxLength)
        return QStringLiteral("A name can have at most %1 characters; this one has %2.")
            .arg(kMaxLength)
            .arg(length);
    return QString();
}

QString ItemName::key(const QString &name) {
    // Folding can undo the composition (and NFC can change what folds), so both ways round.
    return name.normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

} // namespace quilltide
