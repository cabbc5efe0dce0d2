#pragma once

#include "host/toplevelservice.h"

#include <QStringList>

#include <functional>

namespace quilltide::test {

// A compositor's window list: `windows` as listed (nullopt: the compositor lists none), and
// activation answered by `answer` (by default: a listed window becomes the activated one, any
// other id is closed). Records each id asked for in `activations`.
class FakeToplevelService final : public ToplevelService {
public:
    QCoro::Task<std::optional<QList<Toplevel>>> toplevels() override { co_return windows; }

    QCoro::Task<ToplevelActivation> activate(QString id) override {
        activations << id;
        if (answer)
            co_return answer(id);
        if (!windows)
            co_return ToplevelActivation::NotShown;
        bool found = false;
        for (Toplevel &window : *windows) {
            window.activated = window.id == id;
            found = found || window.activated;
        }
        co_return found ? ToplevelActivation::Activated : ToplevelActivation::Closed;
    }

    std::optional<QList<Toplevel>> windows = QList<Toplevel>();
    std::function<ToplevelActivation(const QString &id)> answer;
    QStringList activations;
};

} // namespace quilltide::test
