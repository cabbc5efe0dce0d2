#include "model/ids.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace quilltide {

QString newUuid() {
    // WithoutBraces is already lower case; toLower() guards the canonical form anyway.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString newSkillId(qint64 nowMs) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString suffix(6, Qt::Uninitialized);
    for (QChar &c : suffix)
        c = QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return QStringLiteral("skill-%1-%2").arg(nowMs).arg(suffix);
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace quilltide
