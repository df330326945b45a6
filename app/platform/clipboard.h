/*
 * Interface for setting text on the system clipboard; only subclasses construct it.
 */
#pragma once

#include <QCoroTask>
#include <QString>

namespace halvex {

// The system clipboard.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual QCoro::Task<void> setText(QString text) = 0;

protected:
    Clipboard() = default;
};

} // namespace halvex
