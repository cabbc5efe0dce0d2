#pragma once

#include <QString>
#include <QtGlobal>

namespace quilltide {

// A new random (version 4) UUID in canonical lower-case form, 36 characters.
QString newUuid();

// A new skill id: "skill-" + nowMs + "-" + six random lower-case base-36 characters.
QString newSkillId(qint64 nowMs);

// Wall-clock milliseconds since the Unix epoch.
qint64 nowMs();

} // namespace quilltide
