#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace halvex::test {

namespace detail {

template <typename T> struct Settled
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<void> settle(QCoro::Task<T>& task, Settled<T>& settled, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            settled.value = co_await task;
        }
    } catch (...) {
        settled.error = std::current_exception();
    }
    settled.done = true;
    loop.quit();
}

} // namespace detail

// Runs the event loop until task ends and gives its result, or rethrows its
// failure. Unlike QCoro::waitFor (0.8), which never returns when the task
// throws.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::Settled<T> settled;
    auto runner = detail::settle(task, settled, loop);
    if (!settled.done) {
        loop.exec();
    }
    if (settled.error) {
        std::rethrow_exception(settled.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*settled.value);
    }
}

} // namespace halvex::test
