#pragma once

#include "model/records.h"

#include <QFrame>

class QLabel;

namespace quilltide {

// Shown in place of the workspace body while no provider is ready: names the key that is
// missing. (The provider settings dialog, where keys are entered, is opened from elsewhere.)
class ReadinessNotice final : public QFrame {
    Q_OBJECT
public:
    explicit ReadinessNotice(QWidget *parent = nullptr);

    void setProvider(ProviderId provider);
    QString text() const;

private:
    QLabel *m_title;
    QLabel *m_body;
};

} // namespace quilltide
