#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

// The templates that ship with the application, read once from the embedded resources.
class BuiltInTemplates final {
public:
    // All 19 in display order, each with isDefault set.
    static const QList<SystemPrompt> &all();
    // The shared answer-contract block that most templates end with; it begins with a line
    // feed and has none at its end.
    static const QString &outputFormatBlock();
    // nullptr when no built-in has this id.
    static const SystemPrompt *find(const QString &id);
};

} // namespace quilltide
