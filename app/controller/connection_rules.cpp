#include "controller/connection_rules.h"

#include "logs/log_timestamps.h"

namespace halvex {

QStringList ConnectionAttempt::linesSince(const QStringList& serviceLines)
{
    if (serviceLines.size() < m_logMark) {
        m_logMark = 0;
    }
    return serviceLines.mid(m_logMark);
}

bool ConnectionAttempt::isSince(QStringView line) const
{
    if (!m_time) {
        return true;
    }
    const std::optional<QDateTime> stamp = LogTimestamps::lineTimestamp(line);
    if (!stamp) {
        return true;
    }
    return *stamp >= m_time->addSecs(-window.count());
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
        if (at == 0 || line[at - 1] == u' ') {
            break;
        }
        at += marker.size();
    }
    if (at < 0) {
        return {};
    }
    QStringView rest = line.sliced(at + marker.size());
    if (!rest.startsWith(u'"')) {
        return rest.left(rest.indexOf(u' ') < 0 ? rest.size() : rest.indexOf(u' ')).toString();
    }
    QString value;
    for (qsizetype i = 1; i < rest.size(); ++i) {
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
    next.connecting = true;
    next.statusWord = QStringLiteral("Connecting");
    return next;
}

ConnectionState
checkConnection(const ConnectionState& state, const QStringList& serviceLines, ConnectionAttempt& attempt)
{
    if (state.disconnecting || serviceLines.isEmpty()) {
        return state;
    }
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
