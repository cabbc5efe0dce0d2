/*
 * Opens the language detector with dlopen and keeps pointers to its functions, so a library that
 * cannot be opened ends in a warning and a null pointer. get() calls load() once and keeps the
 * answer for all later callers. An object is handed out only when all its pointers were found, so
 * callers need to test just the object.
 */
#include "refine/keepchecks/languagedetector.h"

#include "host/logging.h"

#include <QStringList>

#include <dlfcn.h>

#include <type_traits>

namespace quilltide {

// The types above name the same overloads as the detector's header.
static_assert(std::is_same_v<
              decltype(static_cast<LanguageDetector::DetectSummary>(&CLD2::DetectLanguageSummary)),
              LanguageDetector::DetectSummary>);
// decltype does not evaluate its operand, so the functions are checked here without being needed
// at link time.
static_assert(std::is_same_v<decltype(&CLD2::LanguageCode), LanguageDetector::Describe>);
static_assert(std::is_same_v<decltype(&CLD2::LanguageName), LanguageDetector::Describe>);

const LanguageDetector *LanguageDetector::load(const char *soname, QString *problem) {
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        *problem = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    auto *library = new LanguageDetector;
    QStringList missing;
    // Missing names are gathered instead of stopping at the first, so the message lists them all.
    const auto resolve = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function)
            missing.append(QString::fromLatin1(name));
    };
    // CLD2::DetectLanguageSummary(const char *, int, bool, Language *, int *, int *, bool *)
    resolve(library->detectSummary, "_ZN4CLD221DetectLanguageSummaryEPKcibPNS_8LanguageEPiS4_Pb");
    // CLD2::LanguageCode(Language), CLD2::LanguageName(Language)
    resolve(library->languageCode, "_ZN4CLD212LanguageCodeENS_8LanguageE");
    resolve(library->languageName, "_ZN4CLD212LanguageNameENS_8LanguageE");
    if (!missing.isEmpty()) {
        *problem = QStringLiteral("%1 lacks %2").arg(QLatin1String(soname), missing.join(u", "));
        delete library;
        dlclose(handle);
        return nullptr;
    }
    return library;
}

const LanguageDetector *LanguageDetector::get() {
    // A failure is kept as well: later calls return nullptr without another attempt or a second
    // warning.
    static const LanguageDetector *const library = [] {
        QString problem;
        const LanguageDetector *loaded = load(kSoname, &problem);
        if (!loaded)
            qCWarning(lcRefine).noquote()
                << "Languages are not told apart: the language detector could not be loaded:"
                << problem;
        return loaded;
    }();
    return library;
}

} // namespace quilltide
