// Connect, disconnect, and reading the service log to tell whether the
// tunnel really came up.
#include "config_manip.h"
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"
#include "core/pause.h"

#include "services/config_service.h"
#include "services/vpn_service.h"

namespace halvex {

// Starts the tunnel. Without a configuration it only shows a snackbar. When the status is Error,
// it first stops the service and waits errorStopPause. It then marks the attempt in the service
// log and shows Connecting. It reads the stored document and processes it for the selected exit
// node. It sends the result to the service and fetches the log once. Any exception on that path
// sets the status to Error, passing the error text to setConnection.
QCoro::Task<void> VpnHomePageState::_connect()
{
    // The page can be destroyed while any co_await is pending, so every resumption checks self
    // before touching a member.
    QPointer<VpnHomePageState> self(this);
    if (!hasConfiguration()) {
        _showSnackBar(QStringLiteral("Please scan a config first"));
        co_return;
    }
    // _disconnect and any later _connect increment m_tunnelRequests. For example, this call takes
    // 5; a disconnect during an await raises the counter to 6, and superseded() then returns true.
    const quint64 request = ++m_tunnelRequests;
    // A disconnect (or another connect) asked for while this one was still
    // preparing goes first: the start it would send must not follow its stop.
    const auto superseded = [this, request] {
        return request != m_tunnelRequests;
    };

    // The service may still hold the failed tunnel, so it is stopped before the new start. The
    // page shows Connecting meanwhile, not Disconnected.
    if (statusWord() == u"Error") {
        ConnectionState stopping = m_connection;
        stopping.connecting = true;
        stopping.statusWord = QStringLiteral("Connecting");
        // While this flag is set, _checkConnectionStatus does not re-derive the status from the
        // log, so the stop's log lines cannot replace Connecting. It is cleared on cancel, before
        // the start, and by _disconnect.
        m_stoppingBeforeConnect = true;
        setConnection(stopping);
        _updateTray();
        _addLog(QStringLiteral("Connecting from error state - stopping service first..."));
        // A failed stop is only logged. The connect goes on as if the stop had worked.
        try {
            co_await m_vpnService->disconnect();
        } catch (const std::exception& e) {
            if (self) {
                _addLog(u"Pre-connect stop failed (continuing): " + errorText(e));
            }
        }
        if (!self) {
            co_return;
        }
        co_await pauseFor(m_options.timings.errorStopPause);
        if (!self) {
            co_return;
        }
        if (superseded()) {
            m_stoppingBeforeConnect = false;
            _addLog(QStringLiteral("Connection cancelled"));
            co_return;
        }
    }

    // The mark records the current service log position and time. _checkConnectionStatus,
    // _logsSinceConnectAttempt and _hasRecentHandshake read only lines after it, so an earlier
    // attempt's handshake cannot count for this one.
    m_attempt.mark(m_logs.serviceLog(), QDateTime::currentDateTime());
    m_stoppingBeforeConnect = false;
    m_connectingFor.start();
    ConnectionState starting = m_connection;
    starting.connecting = true;
    starting.disconnecting = false;
    starting.statusWord = QStringLiteral("Connecting");
    // This connect sends the latest stored settings, so a pending reconnect hint is dropped.
    m_reconnectNeeded = false;
    setConnection(starting);
    changed();
    _updateTray();
    _addLog(QStringLiteral("Starting VPN connection..."));

    try {
        // The document is read back from storage rather than taken from m_configurationText. A
        // document saved since the page loaded is what gets sent.
        const std::optional<QString> stored = ConfigService::loadSavedConfig();
        if (!stored) {
            throw Exception(QStringLiteral("Failed to load configuration from storage"));
        }
        _addLog(QStringLiteral("Loaded latest configuration from storage"));

        // Only the QPointer is captured, so lines reported after the page is gone are dropped
        // rather than written through a dangling pointer.
        const LogCallback log = [self](const QString& line) {
            if (self) {
                self->_addLog(line);
            }
        };
        // The node is copied before processing so that m_exitNodeInUse names the node the document
        // was built for, even if the selection changes during the await.
        const QString exitNode = m_selectedExitNode.value_or(QString());
        const QString processed = co_await applyAllConfigProcessing(*stored, m_selectedExitNode, log);
        if (!self) {
            co_return;
        }
        // This is the last check before the start is sent. A disconnect that arrived during
        // processing keeps the start from following its stop.
        if (superseded()) {
            _addLog(QStringLiteral("Connection cancelled"));
            co_return;
        }
        // Kept for the diagnostics bundle, where the service's own view replaces it when that view
        // is available.
        m_lastSentDocument = processed;
        co_await m_vpnService->connect(processed);
        if (!self) {
            co_return;
        }
        // Set only after the service accepted the document.
        m_exitNodeInUse = exitNode;
        // Fetching the log now lets the early lines update the status at once. The handshake
        // itself shows up in later log updates.
        co_await _getLogs();
        if (!self) {
            co_return;
        }
        _addLog(QStringLiteral("VPN connection initiated, waiting for handshake..."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        ConnectionState failed = m_connection;
        failed.connected = false;
        failed.connecting = false;
        failed.statusWord = QStringLiteral("Error");
        setConnection(failed, errorText(e));
        const QString message = u"Connection failed: " + errorText(e);
        _addLog(message);
        _showSnackBar(message);
        _updateTray();
    }
}

// Stops the tunnel. Incrementing m_tunnelRequests cancels a _connect that has not yet sent its
// start. If auto-connect is on, it is switched off at the service first, and the re-enable timer
// starts only after a successful stop. On failure, only the disconnecting flag is cleared and
// connected is left as it was. Both paths end by clearing connecting.
QCoro::Task<void> VpnHomePageState::_disconnect()
{
    QPointer<VpnHomePageState> self(this);
    ++m_tunnelRequests;
    m_stoppingBeforeConnect = false;
    m_attempt.mark(m_logs.serviceLog(), QDateTime::currentDateTime());
    ConnectionState stopping = m_connection;
    // During a stop, connecting and disconnecting are both true. connecting is cleared at the end
    // whatever the outcome.
    stopping.connecting = true;
    stopping.disconnecting = true;
    stopping.statusWord = QStringLiteral("Disconnecting");
    setConnection(stopping);
    _updateTray();
    _addLog(QStringLiteral("Stopping VPN connection..."));

    try {
        bool switchBackOn = false;
        if (m_autoConnect) {
            // Keeps the service from bringing the tunnel straight back up.
            // The stored intent stays, so the next start restores it.
            try {
                co_await m_vpnService->setAutoConnect(false);
                if (!self) {
                    co_return;
                }
                m_autoConnect = false;
                changed();
                _addLog(QStringLiteral("Auto-connect temporarily disabled"));
                // switchBackOn is set only when the service accepted the switch-off. If setting
                // auto-connect fails, the disconnect still goes ahead, but nothing is switched
                // back on.
                switchBackOn = true;
            } catch (const std::exception& e) {
                if (!self) {
                    co_return;
                }
                _addLog(u"Error disabling auto-connect: " + errorText(e));
            }
        }

        co_await m_vpnService->disconnect();
        if (!self) {
            co_return;
        }

        ConnectionState stopped = m_connection;
        stopped.connected = false;
        stopped.connecting = false;
        stopped.statusWord = QStringLiteral("Disconnected");
        m_reconnectNeeded = false;
        setConnection(stopped);
        changed();
        _addLog(QStringLiteral("VPN disconnected successfully"));
        _showSnackBar(QStringLiteral("Disconnected successfully!"));

        if (switchBackOn) {
            // _toggleAutoConnect and _clearConfig stop this pending switch-back.
            m_autoConnectReenable.start();
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // connected is left untouched, since the service's state after a failed stop is not known.
        ConnectionState failed = m_connection;
        failed.disconnecting = false;
        setConnection(failed);
        const QString message = u"Disconnect failed: " + errorText(e);
        _addLog(message);
        _showSnackBar(message);
    }

    if (!self) {
        co_return;
    }
    // This runs after success and failure alike.
    ConnectionState done = m_connection;
    done.connecting = false;
    setConnection(done);
    _updateTray();
}

// Does nothing while the page is hidden or has no configuration. m_autoConnectReenabling stays set
// until the detached task ends on any path. The task turns auto-connect on at the service. If the
// stored intent reads false, it turns it off again and leaves m_autoConnect untouched.
void VpnHomePageState::reenableAutoConnect()
{
    if (!isShown() || !hasConfiguration()) {
        return;
    }
    m_autoConnectReenabling = true;
    // The QPointer is passed as an argument, so it lives in the coroutine frame. A lambda capture
    // would dangle once the temporary lambda is destroyed at the end of this statement.
    startDetached([](QPointer<VpnHomePageState> self) -> QCoro::Task<void> {
        try {
            co_await self->m_vpnService->setAutoConnect(true);
            // Switched off while this was on its way (the service may even
            // have taken the two in the other order): the user's choice stands.
            if (self && ConfigService::loadAutoConnectIntent() == false) {
                co_await self->m_vpnService->setAutoConnect(false);
            } else if (self) {
                self->m_autoConnect = true;
                self->changed();
                self->_addLog(QStringLiteral("Auto-connect re-enabled"));
            }
        } catch (const std::exception& e) {
            if (self) {
                self->_addLog(u"Error re-enabling auto-connect: " + errorText(e));
            }
        }
        // The busy flag is cleared after success, the intent undo and errors alike.
        if (self) {
            self->m_autoConnectReenabling = false;
            self->changed();
        }
    }(QPointer<VpnHomePageState>(this)));
}

// While a pre-connect stop runs, the status is not derived from the log. The tray is refreshed
// either way.
void VpnHomePageState::_checkConnectionStatus()
{
    if (!m_stoppingBeforeConnect) {
        // The new state is derived from the current state plus only the log lines after the
        // attempt mark.
        setConnection(ConnectionRules::checkConnection(m_connection, m_logs.serviceLog(), m_attempt));
    }
    _updateTray();
}

// An empty list means nothing has arrived since the last connect or disconnect mark.
QStringList VpnHomePageState::_logsSinceConnectAttempt()
{
    return m_attempt.linesSince(m_logs.serviceLog());
}

// Only a handshake after the last mark counts.
bool VpnHomePageState::_hasRecentHandshake()
{
    return m_attempt.findings(m_logs.serviceLog()).handshake;
}

} // namespace halvex
