#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QList>

namespace quilltide {

// The user's templates as a .json file to carry or share, and the way back in: imported
// templates become new user templates, and a name taken already gets " (2)", " (3)", ...
class TemplateTransfer final {
public:
    static constexpr char kFormatName[] = "quilltide-templates";
    static constexpr int kFormatVersion = 1;

    // The user's templates (not the built-ins) of `templates`.
    static QByteArray toJson(const QList<SystemPrompt> &templates);
    // Throws Error with a message for the user: not a template file, a later format, a bad
    // template.
    static QList<SystemPrompt> fromJson(const QByteArray &bytes);
    // `incoming` ready for addSystemPrompt: no id, user category, names unique against
    // `existing` and each other.
    static QList<SystemPrompt> prepareImport(const QList<SystemPrompt> &incoming,
                                             const QList<SystemPrompt> &existing);
};

} // namespace quilltide
