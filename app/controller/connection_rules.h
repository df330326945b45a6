#pragma once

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
class ConnectionAttempt final
{
public:
    // Lines stamped earlier than this before the attempt are not looked at:
    // the service's clock and ours may disagree a little.
    static constexpr std::chrono::seconds window{5};

    void mark(qsizetype serviceLogLines, const QDateTime& now)
    {
        m_logMark = serviceLogLines;
        m_time = now;
    }

    qsizetype logMark() const { return m_logMark; }
    const std::optional<QDateTime>& time() const { return m_time; }

    // The service lines from the mark on. A log shorter than the mark was
    // restarted: the mark falls back to its start.
    QStringList linesSince(const QStringList& serviceLines);

    bool isSince(QStringView line) const;
    bool hasHandshake(const QStringList& lines) const;
    bool hasError(const QStringList& lines) const;
    // The first line among them that hasError() counts.
    std::optional<QString> firstError(const QStringList& lines) const;

private:
    qsizetype m_logMark = 0;
    std::optional<QDateTime> m_time;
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
ConnectionState
checkConnection(const ConnectionState& state, const QStringList& serviceLines, ConnectionAttempt& attempt);

} // namespace ConnectionRules
} // namespace halvex
