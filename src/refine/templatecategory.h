#pragma once

#include "model/records.h"

#include <QList>
#include <QString>

namespace quilltide {

// A group of the template picker: a category and its label, in the picker's order.
struct TemplateCategory {
    QString id;
    QString label;

    // text, code, agent, image, video, user.
    static const QList<TemplateCategory> &all();
    // Templates grouped by their effective category, groups in picker order, empty groups
    // left out, templates in list order within each group.
    static QList<QPair<TemplateCategory, QList<SystemPrompt>>>
    group(const QList<SystemPrompt> &templates);
};

} // namespace quilltide
