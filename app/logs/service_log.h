#pragma once

#include "logs/log_text.h"
#include "logs/service_log_update.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace halvex {

// The service's log as the app holds it: the non-blank lines of the service's
// log, unchanged, the way a fetch of the whole log gives them.
//
// Every line held has a position: positions run on by one from line to line,
// stay with a line while lines are dropped before it or added after it, and
// are never given twice. A fetched log that does not simply continue the one
// held starts a range of positions of its own (`rangeStart`), so whoever kept
// a position can tell that the lines it pointed at are gone.
class ServiceLog final
{
public:
    struct Change
    {
        // Lines were dropped at the front and added at the end, nothing else.
        qsizetype dropped = 0;
        qsizetype appended = 0;
        // Everything was replaced (a new range of positions).
        bool replaced = false;
        // The update did not fit what is held (a gap in the numbering): the
        // caller fetches the whole log, or the lines after cursor().
        bool needsFetch = false;

        bool changed() const { return replaced || dropped > 0 || appended > 0; }
    };

    // Takes a fetched log text of the protocol's plain kind. An empty text
    // keeps the current lines (the service had nothing to say, which is not
    // the same as an empty log). A text that continues what is held (lines
    // dropped at its front, lines added at its end) keeps the positions of
    // the lines it shares.
    Change replace(QByteArrayView text);
    Change replace(const QString& text) { return replace(QByteArrayView(text.toUtf8())); }

    // Takes what the service sent, numbered or not.
    Change apply(const ServiceLogUpdate& update);

    const LogText& lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }

    qint64 firstPosition() const { return m_firstPosition; }
    qint64 endPosition() const { return m_firstPosition + m_lines.size(); }
    qint64 rangeStart() const { return m_rangeStart; }

    // What to ask a service that numbers its lines for; none while the lines
    // held are not numbered.
    std::optional<ServiceLogCursor> cursor() const;

    static bool isBlank(QByteArrayView line);

private:
    Change replaceAll(QByteArrayView text, std::optional<ServiceLogSequence> sequence);
    // Appends the non-blank lines of `text`; gives how many.
    qsizetype appendLines(QByteArrayView text);
    void startRange();

    LogText m_lines;
    qint64 m_firstPosition = 0;
    qint64 m_rangeStart = 0;
    // The service's number of the first line held, while numbered.
    std::optional<ServiceLogSequence> m_sequence;
};

} // namespace halvex
