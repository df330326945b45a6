#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace halvex {

// Where a service that numbers its log lines stands: lines are numbered from
// 1 within one log (`log` names it, and changes when the service starts
// afresh); the service keeps lines `first` to `next` - 1.
struct ServiceLogSequence
{
    QString log;
    qint64 first = 1;
    qint64 next = 1;
    // The number of the first line the update's text holds.
    qint64 from = 1;

    friend bool operator==(const ServiceLogSequence&, const ServiceLogSequence&) = default;
};

// What the service sent of its log: the text, lines separated by line feeds,
// and, from a service that numbers its lines, which lines the text holds. A
// service that does not (the protocol's plain "/logs") sends its whole log.
struct ServiceLogUpdate
{
    QByteArray text;
    std::optional<ServiceLogSequence> sequence;

    static ServiceLogUpdate whole(QByteArray text) { return {std::move(text), std::nullopt}; }
};

// What the app asks for: the lines after `after` of the log it holds.
struct ServiceLogCursor
{
    QString log;
    qint64 after = 0;

    friend bool operator==(const ServiceLogCursor&, const ServiceLogCursor&) = default;
};

} // namespace halvex
