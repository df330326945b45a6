#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>

namespace halvex {

// Name look-ups with a time limit, both address families.
class HostResolver
{
public:
    virtual ~HostResolver() = default;

    // The addresses of `name` in the resolver's order; possibly none. Fails
    // with an Exception carrying the resolver's error or the time-out.
    virtual QCoro::Task<QList<QHostAddress>> lookup(QString name, std::chrono::milliseconds limit) = 0;
};

// The system's resolver through QHostInfo, raced against the limit; a look-up
// that loses the race is aborted.
class SystemHostResolver final : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString name, std::chrono::milliseconds limit) override;
};

// The process-wide system resolver, for callers that are not given another.
HostResolver& systemHostResolver();

} // namespace halvex
