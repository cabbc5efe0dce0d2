#pragma once

#include "host/error.h"
#include "host/nextsignal.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <variant>

namespace quilltide {

namespace detail {

struct WorkerFailure {
    QString message;
};
struct WorkerDone {};

} // namespace detail

// Runs `job` on `pool` (the global pool when null) and resumes the calling coroutine on its own
// thread with the job's result. An exception the job throws becomes an Error thrown to the caller,
// so the caller never sees another thread's exception object.
template <typename Job>
QCoro::Task<std::invoke_result_t<Job &>> runOnWorker(QThreadPool *pool, Job job) {
    using Result = std::invoke_result_t<Job &>;
    using Value = std::conditional_t<std::is_void_v<Result>, detail::WorkerDone, Result>;
    using Outcome = std::variant<Value, detail::WorkerFailure>;
    QFuture<Outcome> future = QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(), [job = std::move(job)]() mutable -> Outcome {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                    return detail::WorkerDone{};
                } else {
                    return job();
                }
            } catch (const Error &error) {
                return detail::WorkerFailure{error.message()};
            } catch (const std::exception &error) {
                return detail::WorkerFailure{QString::fromLocal8Bit(error.what())};
            }
        });
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await nextSignal(&watcher, &QFutureWatcherBase::finished);
    Outcome outcome = future.result();
    if (auto *failed = std::get_if<detail::WorkerFailure>(&outcome))
        throw Error(failed->message);
    if constexpr (!std::is_void_v<Result>)
        co_return std::get<Value>(std::move(outcome));
}

} // namespace quilltide
