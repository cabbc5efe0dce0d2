#pragma once

#include "refine/toastsink.h"

#include <QList>

namespace quilltide::test {

// Keeps every toast in the order shown.
class RecordingToasts final : public ToastSink {
public:
    struct Shown {
        ToastKind kind;
        QString title;
        QString description;
    };

    void showToast(ToastKind kind, const QString &title, const QString &description, int) override {
        shown.append({kind, title, description});
    }

    QList<Shown> shown;
};

} // namespace quilltide::test
