#pragma once

#include "host/error.h"
#include "host/permissions/urlschemepolicy.h"
#include "host/urlopener.h"

#include <QList>

namespace quilltide::test {

// Records the addresses it is asked to open, with the real scheme rule; opens nothing.
class FakeUrlOpener final : public UrlOpener {
public:
    QCoro::Task<> openUrl(QUrl url) override {
        if (const auto refusal = UrlSchemePolicy::refusal(url))
            throw Error(*refusal);
        if (!failWith.isEmpty())
            throw Error(failWith);
        opened.append(url);
        co_return;
    }

    QList<QUrl> opened;
    QString failWith;
};

} // namespace quilltide::test
