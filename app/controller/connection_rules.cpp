/*
 * Decides from the service's status words and its log whether a connect attempt has worked.
 * ConnectionAttempt remembers where the log stood when an attempt began, as a line count, a
 * position and a time. It answers whether the lines since then show a handshake or an error.
 * checkConnection uses those answers to move a ConnectionState, and applyStatus moves it on status
 * words. findings keeps a Scan of what it has read, so repeated checks of a growing log read only
 * new lines; each mark resets that Scan and the time window.
 */
#include "controller/connection_rules.h"

#include "logs/ascii_fold.h"
#include "logs/log_timestamps.h"

#include <algorithm>

namespace halvex {

namespace {

// Byte forms of the ConnectionRules texts, for matching ASCII lines without building a QString.
constexpr QByteArrayView handshakeBytes = "handshake message received";
constexpr QByteArrayView errorLevelBytes = "level=error";
constexpr QByteArrayView outgoingPacketBytes = "outgoing packet";
constexpr QByteArrayView handshakeSendFailureBytes = "failed to send handshake message";

} // namespace

void ConnectionAttempt::mark(qsizetype serviceLogLines, const QDateTime& now)
{
    m_logMark = serviceLogLines;
    m_markPosition.reset();
    m_time = now;
    // Precomputed so that the byte form of isSince compares plain milliseconds; the cutoff is
    // window seconds before now.
    m_earliestMSecs = now.addSecs(-window.count()).toMSecsSinceEpoch();
    // A new mark discards what earlier scans found.
    m_scan.reset();
}

void ConnectionAttempt::mark(const ServiceLog& log, const QDateTime& now)
{
    mark(log.size(), now);
    // Records the position of the log's end, so the mark can follow its lines while old lines are
    // dropped at the front.
    m_markPosition = log.endPosition();
}

QStringList ConnectionAttempt::linesSince(const QStringList& serviceLines)
{
    // A list shorter than the mark cannot hold the marked lines, so it is read from its start.
    if (serviceLines.size() < m_logMark) {
        m_logMark = 0;
    }
    return serviceLines.mid(m_logMark);
}

qsizetype ConnectionAttempt::firstLineSince(const ServiceLog& log)
{
    if (m_markPosition && *m_markPosition >= log.rangeStart()) {
        return static_cast<qsizetype>(std::clamp<qint64>(*m_markPosition - log.firstPosition(), 0, log.size()));
    }
    // The lines the mark pointed at are gone with the log they were in: the
    // number alone counts, as long as the log is not shorter than it.
    if (log.size() < m_logMark) {
        m_logMark = 0;
    }
    // The position is rebound to the current log and the scan is discarded, so later calls take
    // the first branch.
    m_markPosition = log.firstPosition() + m_logMark;
    m_scan.reset();
    return m_logMark;
}

QStringList ConnectionAttempt::linesSince(const ServiceLog& log)
{
    QStringList lines;
    for (qsizetype i = firstLineSince(log); i < log.size(); ++i) {
        lines.append(log.lines().line(i));
    }
    return lines;
}

bool ConnectionAttempt::isSince(QStringView line) const
{
    // Without a mark time, and for lines without a timestamp, every line counts.
    if (!m_time) {
        return true;
    }
    const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(line);
    if (!stamp) {
        return true;
    }
    return *stamp >= m_time->addSecs(-window.count());
}

bool ConnectionAttempt::isSince(QByteArrayView utf8Line) const
{
    if (!m_time) {
        return true;
    }
    const std::optional<qint64> stamp = LogTimestamps::lineMSecs(utf8Line);
    return !stamp || *stamp >= m_earliestMSecs;
}

bool ConnectionAttempt::isHandshakeLine(const LogText& lines, qsizetype i) const
{
    const QByteArrayView bytes = lines.utf8(i);
    // ASCII lines are matched on their bytes and other lines as a QString ignoring case. Either
    // way, the line's timestamp must fall inside the window.
    const bool handshake = lines.isAscii(i)
                               ? AsciiFold::contains(bytes, handshakeBytes)
                               : lines.line(i).contains(ConnectionRules::handshakeText, Qt::CaseInsensitive);
    return handshake && isSince(bytes);
}

bool ConnectionAttempt::isErrorLine(const LogText& lines, qsizetype i) const
{
    const QByteArrayView bytes = lines.utf8(i);
    // The level marker is checked case-sensitively on the bytes first, as firstError does, which
    // rules out most lines cheaply.
    if (!bytes.contains(errorLevelBytes)) {
        return false;
    }
    // Errors about outgoing packets and failed handshake sends are excused and do not fail the
    // attempt.
    bool excused = false;
    if (lines.isAscii(i)) {
        excused =
            AsciiFold::contains(bytes, outgoingPacketBytes) || AsciiFold::contains(bytes, handshakeSendFailureBytes);
    } else {
        const QString line = lines.line(i);
        excused = line.contains(ConnectionRules::outgoingPacketText, Qt::CaseInsensitive) ||
                  line.contains(ConnectionRules::handshakeSendFailureText, Qt::CaseInsensitive);
    }
    return !excused && isSince(bytes);
}

ConnectionAttempt::Findings ConnectionAttempt::findings(const ServiceLog& log)
{
    const qsizetype start = firstLineSince(log);
    const qint64 startPosition = log.firstPosition() + start;
    // The old scan is reused only for the same range, and only if it did not begin after the
    // current first line; otherwise scanning restarts at that line.
    if (!m_scan || m_scan->rangeStart != log.rangeStart() || m_scan->from > startPosition) {
        m_scan = Scan{log.rangeStart(), startPosition, startPosition, {}};
    }
    Findings& found = m_scan->found;
    const LogText& lines = log.lines();
    for (qsizetype i = std::max<qint64>(start, m_scan->end - log.firstPosition()); i < log.size(); ++i) {
        found.handshake = found.handshake || isHandshakeLine(lines, i);
        found.error = found.error || isErrorLine(lines, i);
    }
    m_scan->end = log.endPosition();
    return found;
}

bool ConnectionAttempt::hasHandshake(const QStringList& lines) const
{
    for (const QString& line : lines) {
        if (line.contains(ConnectionRules::handshakeText, Qt::CaseInsensitive) && isSince(line)) {
            return true;
        }
    }
    return false;
}

bool ConnectionAttempt::hasError(const QStringList& lines) const
{
    return firstError(lines).has_value();
}

std::optional<QString> ConnectionAttempt::firstError(const QStringList& lines) const
{
    for (const QString& line : lines) {
        if (line.contains(ConnectionRules::errorLevelText, Qt::CaseSensitive) &&
            !line.contains(ConnectionRules::outgoingPacketText, Qt::CaseInsensitive) &&
            !line.contains(ConnectionRules::handshakeSendFailureText, Qt::CaseInsensitive) && isSince(line)) {
            return line;
        }
    }
    return std::nullopt;
}

namespace ConnectionRules {

QString fieldValue(QStringView line, QStringView key)
{
    const QString marker = key + u'=';
    qsizetype at = 0;
    // The key must start a field, not end another one's name.
    while ((at = line.indexOf(marker, at)) >= 0) {
        // A match preceded by anything but a space belongs to a longer key; for the key error,
        // dnserror=x is skipped.
        if (at == 0 || line[at - 1] == u' ') {
            break;
        }
        at += marker.size();
    }
    if (at < 0) {
        return {};
    }
    QStringView rest = line.sliced(at + marker.size());
    // An unquoted value ends at the next space or at the line's end.
    if (!rest.startsWith(u'"')) {
        return rest.left(rest.indexOf(u' ') < 0 ? rest.size() : rest.indexOf(u' ')).toString();
    }
    QString value;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        // A backslash keeps the character after it, so msg="a \"b\"" gives a "b". An unclosed
        // quote takes the rest of the line.
        if (rest[i] == u'\\' && i + 1 < rest.size()) {
            value += rest[++i];
        } else if (rest[i] == u'"') {
            return value;
        } else {
            value += rest[i];
        }
    }
    return value;
}

QString errorReason(const QString& line)
{
    QString reason = fieldValue(line, u"msg");
    // Without a msg field the whole line is the reason. Otherwise the reason is msg, followed by
    // ": " and the error field when there is one.
    if (reason.isEmpty()) {
        return line;
    }
    if (const QString error = fieldValue(line, u"error"); !error.isEmpty()) {
        reason += u": " + error;
    }
    return reason;
}

QString capitalised(const QString& word)
{
    if (word.isEmpty()) {
        return word;
    }
    return word.first(1).toUpper() + word.sliced(1);
}

ConnectionState
applyStatus(const ConnectionState& state, const QString& word, const std::function<bool()>& hasRecentHandshake)
{
    if (word.isEmpty()) {
        return state;
    }
    const bool saysConnected = word.compare(u"connected", Qt::CaseInsensitive) == 0;
    ConnectionState next = state;

    // While disconnecting, any word but connected completes the disconnect and clears all three
    // flags.
    if (state.disconnecting) {
        // A late "connected" from before the stop changes nothing.
        if (!saysConnected) {
            next.disconnecting = false;
            next.connected = false;
            next.connecting = false;
            next.statusWord = capitalised(word);
        }
        return next;
    }

    if (!saysConnected) {
        next.connected = false;
        next.connecting = false;
        // A connect under way keeps showing "Connecting" until the next report.
        next.statusWord = state.connecting ? QStringLiteral("Connecting") : capitalised(word);
        return next;
    }

    // The service runs the tunnel; only a handshake proves it works.
    if (state.connected || hasRecentHandshake()) {
        next.connected = true;
        next.connecting = false;
        next.statusWord = QStringLiteral("Connected");
        return next;
    }
    // A connected report without a recent handshake shows the tunnel running but not yet working,
    // so the state is connecting.
    next.connecting = true;
    next.statusWord = QStringLiteral("Connecting");
    return next;
}

ConnectionState checkConnection(const ConnectionState& state, const ServiceLog& log, ConnectionAttempt& attempt)
{
    // Nothing is read while disconnecting, for an empty log, or when no line has come since the
    // mark.
    if (state.disconnecting || log.size() == 0 || attempt.firstLineSince(log) >= log.size()) {
        return state;
    }
    const ConnectionAttempt::Findings found = attempt.findings(log);
    ConnectionState next = state;
    // As below.
    const bool tunnelMayRun = state.connecting || state.connected;
    // A handshake wins over an error found in the same lines, and while connected, error lines
    // change nothing.
    if (tunnelMayRun && found.handshake) {
        next.connected = true;
        next.connecting = false;
        next.statusWord = QStringLiteral("Connected");
    } else if (state.connecting && found.error) {
        next.connected = false;
        next.connecting = false;
        next.statusWord = QStringLiteral("Error");
    }
    return next;
}

ConnectionState
checkConnection(const ConnectionState& state, const QStringList& serviceLines, ConnectionAttempt& attempt)
{
    if (state.disconnecting || serviceLines.isEmpty()) {
        return state;
    }
    // linesSince resets the mark to 0 when the list has become shorter than the mark.
    const QStringList lines = attempt.linesSince(serviceLines);
    if (lines.isEmpty()) {
        return state;
    }
    ConnectionState next = state;
    // The service's word decides whether a tunnel runs: idle, its last report
    // was not "connected" (that one leaves the state connecting or connected),
    // so a handshake line can only be left over from an earlier tunnel.
    const bool tunnelMayRun = state.connecting || state.connected;
    if (tunnelMayRun && attempt.hasHandshake(lines)) {
        next.connected = true;
        next.connecting = false;
        next.statusWord = QStringLiteral("Connected");
    } else if (state.connecting && attempt.hasError(lines)) {
        next.connected = false;
        next.connecting = false;
        next.statusWord = QStringLiteral("Error");
    }
    return next;
}

} // namespace ConnectionRules
} // namespace halvex
