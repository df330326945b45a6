#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace halvex::test {

// QCoro::waitFor (QCoro 0.8) never returns when the task throws: its inner
// coroutine stops before it quits the event loop. This one hands the
// exception back to the test instead.
template <typename T> T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<void> inner, std::exception_ptr* caught) -> QCoro::Task<void> {
            try {
                co_await inner;
            } catch (...) {
                *caught = std::current_exception();
            }
        }(std::move(task), &failure));
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> result;
        QCoro::waitFor(
            [](QCoro::Task<T> inner, std::exception_ptr* caught, std::optional<T>* value) -> QCoro::Task<void> {
                try {
                    *value = co_await inner;
                } catch (...) {
                    *caught = std::current_exception();
                }
            }(std::move(task), &failure, &result));
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }
}

} // namespace halvex::test
