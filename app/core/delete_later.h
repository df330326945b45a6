#pragma once

#include <QObject>

#include <memory>

namespace halvex {

// Owns a QObject that a coroutine may finish inside one of its own signals
// (a reply's abort resumes the coroutine waiting for it): the object is
// deleted by the event loop, never while its own code is still running.
struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename T> using DeletedLater = std::unique_ptr<T, DeleteLater>;

} // namespace halvex
