#pragma once

#include <QString>

#include <cstdio> // the detector's header uses FILE without including it

#include <cld2/public/compact_lang_det.h>

namespace quilltide {

// The Compact Language Detector (libcld2), loaded the first time a text's language is asked
// for: its tables stayed resident in every window from the start, before any refinement.
// The library is C++: its three functions are looked up by their names in its ABI, which the
// soname fixes.
class LanguageDetector final {
public:
    static constexpr char kSoname[] = "libcld2.so.0";

    using DetectSummary = CLD2::Language (*)(const char *, int, bool, CLD2::Language *, int *,
                                             int *, bool *);
    using Describe = const char *(*)(CLD2::Language);

    // The loaded library, or nullptr when it cannot be loaded (logged once: languages are
    // then not told apart, only scripts). Loads it once, from any thread; never unloaded.
    static const LanguageDetector *get();
    // The library at `soname` (a file name from the system's library path); nullptr with
    // `problem` set when it cannot be loaded or lacks a function.
    static const LanguageDetector *load(const char *soname, QString *problem);

    DetectSummary detectSummary = nullptr;
    Describe languageCode = nullptr;
    Describe languageName = nullptr;

private:
    LanguageDetector() = default;
};

} // namespace quilltide
