/*
 * Holds the window and one pending activation token, which offerActivationToken() overwrites and
 * the next setFocus() uses up.
 */
#pragma once

#include "host/windowcontrol.h"

#include <QPointer>
#include <QWidget>

namespace quilltide {

// WindowControl acting on the application's top-level window.
class MainWindowControl final : public WindowControl {
public:
    explicit MainWindowControl(QWidget *window);

    QCoro::Task<> unminimize() override;
    QCoro::Task<> setFocus() override;
    void offerActivationToken(const QString &token) override { m_activationToken = token; }
    QCoro::Task<QRect> geometry() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<bool> stepAside() override;
    bool isOwnWindow(const QString &nativeId) const override;

private:
    QWidget &window() const;

    // Becomes null when the widget is destroyed elsewhere; window() checks for that and throws.
    QPointer<QWidget> m_window;
    QString m_activationToken;
};

} // namespace quilltide
