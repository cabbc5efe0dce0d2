#pragma once

#include <QString>

namespace quilltide {

// The rules for the names people give folders and tags: what a name may hold, how long it may
// be, and when two names are the same one.
class ItemName final {
public:
    static constexpr int kMaxLength = 100;

    // Why `name` (already trimmed) cannot be used; empty when it can. Refuses control
    // characters (a line break would split a row in two), the characters that reverse or
    // isolate the text's direction (they make "abc\u202Egnp.exe" show as "abcexe.png") and
    // names longer than kMaxLength characters.
    static QString problem(const QString &name);
    // The form two names are compared in: NFC, case-folded. Names that look the same
    // (composed or decomposed accents, letter case) give the same key.
    static QString key(const QString &name);
    static bool same(const QString &a, const QString &b) { return key(a) == key(b); }
};

} // namespace quilltide
