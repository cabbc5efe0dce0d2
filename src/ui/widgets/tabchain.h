#pragma once

#include <QList>

class QWidget;

namespace quilltide {

// Puts `widgets` one after another in their window's Tab order, in the order given. Widgets
// that never take the keyboard are passed over: Qt would leave the next one where it was.
void setTabChain(const QList<QWidget *> &widgets);

} // namespace quilltide
