#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace halvex::test {

namespace detail {

template <typename T> QCoro::Task<std::optional<T>> catchingTask(QCoro::Task<T> task, std::exception_ptr& error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
        co_return std::nullopt;
    }
}

inline QCoro::Task<bool> catchingVoidTask(QCoro::Task<void> task, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

// Runs the event loop until `task` ends and gives its result or rethrows its
// failure. QCoro::waitFor alone never returns when the task throws.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::catchingVoidTask(std::move(task), error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result = QCoro::waitFor(detail::catchingTask(std::move(task), error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

} // namespace halvex::test
