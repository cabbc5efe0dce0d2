#pragma once

#include "refine/keepchecks/keepitem.h"

#include <QString>

namespace quilltide {

class PromptText;

// The result must be written in the input's script and language. The language comes from the
// Compact Language Detector; texts with fewer than 40 letters are judged by their script only,
// and so is a pair the detector is unsure of. An input that asks for a translation is not
// checked.
class LanguageRule final {
public:
    struct Reading {
        QString script;   // "Latin", "Cyrillic", "Han/Kana", ...; empty without letters
        QString language; // ISO 639 code ("de"), empty when unknown or too short
        QString name;     // "German"
    };

    static constexpr int minimumLetters = 40;

    // The script and language of `prose` (code already blanked).
    static Reading read(QStringView prose);
    static RuleOutcome check(const PromptText &input, const PromptText &result);
};

} // namespace quilltide
