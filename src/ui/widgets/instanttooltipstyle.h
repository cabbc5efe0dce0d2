#pragma once

#include <QProxyStyle>

namespace quilltide {

// The application's style with tooltips that appear as soon as the pointer rests on a
// control, without the platform's wake-up delay.
class InstantToolTipStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    // Puts the style on the application once; later calls change nothing.
    static void install();
};

} // namespace quilltide
