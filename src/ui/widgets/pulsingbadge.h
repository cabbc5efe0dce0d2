#pragma once

#include <QLabel>

class QPropertyAnimation;

namespace quilltide {

// The small badge beside a pane's title while text streams in ("Streaming...",
// "Generating..."): shown only while active, its opacity pulsing once a second.
class PulsingBadge final : public QLabel {
    Q_OBJECT
public:
    explicit PulsingBadge(const QString &text, QWidget *parent = nullptr);

    void setActive(bool active);

private:
    QPropertyAnimation *m_pulse;
};

} // namespace quilltide
