#pragma once

#include "host/error.h"

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace quilltide::test {

namespace detail {

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task,
                    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> *result,
                    std::exception_ptr *error, bool *done, QEventLoop *loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result->emplace(true);
        } else {
            result->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

// Runs `task` to completion in a nested event loop and answers its value, rethrowing its
// exception. (QCoro::waitFor swallows exceptions and then waits forever.)
template <typename T> T await(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive<T>(std::move(task), &result, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The message of the Error that `task` fails with; empty when it succeeds.
template <typename T> QString errorOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

} // namespace quilltide::test
