#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace halvex {

// Tells a waiting coroutine that a raced task has finished.
class CompletionSignal final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void completed();
};

namespace detail {

template <typename T> struct RaceState
{
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    CompletionSignal signal;
};

template <typename T> QCoro::Task<> runToCompletion(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        T result = co_await std::move(task);
        state->value.emplace(std::move(result));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    Q_EMIT state->signal.completed();
}

} // namespace detail

// Races a running task against a time limit. Gives the task's result, passes
// its failure on, or gives nothing when the limit passes first. The losing
// task is not cancelled: it keeps running until its own limits end it, and
// its result is dropped.
template <typename T>
QCoro::Task<std::optional<T>> raceAgainstLimit(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    // Not awaited: the runner owns the task and outlives this coroutine if
    // the limit wins.
    static_cast<void>(detail::runToCompletion(std::move(task), state));
    if (!state->finished) {
        const auto signalled = co_await qCoro(&state->signal, &CompletionSignal::completed, limit);
        if (!signalled.has_value()) {
            co_return std::nullopt;
        }
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::move(state->value);
}

} // namespace halvex
