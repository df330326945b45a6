#pragma once

#include "logs/service_log.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace halvex {

// What the home page shows about the tunnel.
//
//   connected      the tunnel is up (a handshake was seen)
//   connecting     a connect or a disconnect is under way
//   disconnecting  a disconnect was started and the service has not yet
//                  reported anything but "connected" since; while set, late
//                  "connected" reports and log lines are ignored
//   statusWord     "Disconnected" at start, "Connecting", "Connected",
//                  "Disconnecting", "Error", or the service's own word
//                  with its first letter in upper case
struct ConnectionState
{
    bool connected = false;
    bool connecting = false;
    bool disconnecting = false;
    QString statusWord = QStringLiteral("Disconnected");

    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

// Where the last connect or disconnect began, so that only what the service
// logged since then decides whether that attempt worked.
//
// The mark is the number of service log lines held when the attempt began.
// While the log the app holds only grows at its end and loses lines at its
// front, the mark follows the lines it pointed at; a log that was replaced
// whole is read by the number alone, and one that became shorter than the
// mark is read from its start.
class ConnectionAttempt final
{
public:
    // Lines stamped earlier than this before the attempt are not looked at:
    // the service's clock and ours may disagree a little.
    static constexpr std::chrono::seconds window{5};

    void mark(qsizetype serviceLogLines, const QDateTime& now);
    void mark(const ServiceLog& log, const QDateTime& now);

    qsizetype logMark() const { return m_logMark; }
    const std::optional<QDateTime>& time() const { return m_time; }

    // The service lines from the mark on.
    QStringList linesSince(const QStringList& serviceLines);
    QStringList linesSince(const ServiceLog& log);
    qsizetype firstLineSince(const ServiceLog& log);

    bool isSince(QStringView line) const;
    bool isSince(QByteArrayView utf8Line) const;
    bool hasHandshake(const QStringList& lines) const;
    bool hasError(const QStringList& lines) const;
    // The first line among them that hasError() counts.
    std::optional<QString> firstError(const QStringList& lines) const;

    struct Findings
    {
        bool handshake = false;
        bool error = false;
    };
    // What the service lines since the attempt show. Lines read for this
    // attempt before are not read again, so a long log costs only its new
    // lines.
    Findings findings(const ServiceLog& log);

private:
    bool isHandshakeLine(const LogText& lines, qsizetype i) const;
    bool isErrorLine(const LogText& lines, qsizetype i) const;

    qsizetype m_logMark = 0;
    // Where the mark lies among the positions of the log's lines.
    std::optional<qint64> m_markPosition;
    std::optional<QDateTime> m_time;
    qint64 m_earliestMSecs = 0;

    // The lines from `from` to `end` (positions of one range) were read.
    struct Scan
    {
        qint64 rangeStart = 0;
        qint64 from = 0;
        qint64 end = 0;
        Findings found;
    };
    std::optional<Scan> m_scan;
};

namespace ConnectionRules {

inline constexpr QStringView handshakeText = u"handshake message received";
inline constexpr QStringView errorLevelText = u"level=error";
inline constexpr QStringView outgoingPacketText = u"outgoing packet";
inline constexpr QStringView handshakeSendFailureText = u"failed to send handshake message";

// The word with its first character in upper case, the rest unchanged.
QString capitalised(const QString& word);

// The value of a key=value field of a service log line (quoted values
// unquoted); empty when the line has no such field.
QString fieldValue(QStringView line, QStringView key);
// What an error line of the service says went wrong: its message and error
// fields, or the whole line when it has no message field.
QString errorReason(const QString& line);

// Moves the state for a status word reported by the service. The handshake
// question is asked only where the answer matters.
ConnectionState
applyStatus(const ConnectionState& state, const QString& word, const std::function<bool()>& hasRecentHandshake);

// Reads the service log since the attempt: while connecting, a handshake
// means connected and an error line means the attempt failed. Idle, nothing
// changes: a tunnel the service brings up by itself is reported "connected"
// first, which makes the state connecting. Nothing happens while
// disconnecting.
ConnectionState checkConnection(const ConnectionState& state, const ServiceLog& log, ConnectionAttempt& attempt);
// The same for a log given as its lines.
ConnectionState
checkConnection(const ConnectionState& state, const QStringList& serviceLines, ConnectionAttempt& attempt);

} // namespace ConnectionRules
} // namespace halvex
