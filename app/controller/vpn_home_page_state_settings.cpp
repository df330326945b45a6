// The settings switches, the exit node, reconnect, and the configuration
// actions: import, re-sync, copy and clear.
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"
#include "core/pause.h"
#include "document/resync_merge.h"
#include "document/yaml_to_json.h"

#include "platform/clipboard.h"
#include "platform/file_chooser.h"
#include "platform/qr_scan_page_opener.h"
#include "services/config_service.h"
#include "services/vpn_service.h"

namespace halvex {

namespace {

QString enabledWord(bool value)
{
    return value ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

} // namespace

// Saves first and updates the in-memory value only while shown. Reconnect is marked as needed
// because the running tunnel still uses the old setting. The coroutine finishes without
// suspending.
QCoro::Task<void> VpnHomePageState::_toggleUseRelays(bool value)
{
    ConfigService::saveUseRelays(value);
    if (isShown()) {
        m_useRelays = value;
        changed();
    }
    _markReconnectNeeded();
    _addLog(u"Use relays " + enabledWord(value));
    co_return;
}

QCoro::Task<void> VpnHomePageState::_saveExitNodeSetting(std::optional<QString> node)
{
    // An empty name is treated as no exit node. It is both saved and logged as "No exit node set".
    if (node && node->isEmpty()) {
        node.reset();
    }
    ConfigService::saveSelectedExitNode(node);
    if (isShown()) {
        m_selectedExitNode = node;
        changed();
    }
    _markReconnectNeeded();
    _addLog(node ? u"Exit node set to: " + *node : QStringLiteral("No exit node set"));
    co_return;
}

// The busy flag brackets the OS call. On failure, m_autoStart keeps its old value.
QCoro::Task<void> VpnHomePageState::_toggleAutoStart(bool value)
{
    m_autoStartBusy = true;
    changed();
    try {
        ConfigService::setAutoStartWithOS(value);
        m_autoStart = value;
        const QString message = u"Auto-start with OS " + enabledWord(value);
        _addLog(message);
        _showSnackBar(message);
    } catch (const std::exception& e) {
        const QString message = u"Error setting auto-start: " + errorText(e);
        _addLog(message);
        _showSnackBar(message);
    }
    m_autoStartBusy = false;
    changed();
    co_return;
}

// The service is asked first. The stored intent and m_autoConnect change only after it accepts, so
// a failure leaves both as they were.
QCoro::Task<void> VpnHomePageState::_toggleAutoConnect(bool value)
{
    QPointer<VpnHomePageState> self(this);
    // The user's choice replaces a pending switch back on after a disconnect.
    m_autoConnectReenable.stop();
    m_autoConnectBusy = true;
    changed();
    try {
        co_await m_vpnService->setAutoConnect(value);
        if (!self) {
            co_return;
        }
        ConfigService::saveAutoConnectIntent(value);
        m_autoConnect = value;
        const QString message = u"Auto-connect " + enabledWord(value);
        _addLog(message);
        _showSnackBar(message);
        // Connecting by itself is of little use unless the app starts too.
        if (value) {
            // Runs detached, so auto-connect does not wait on the OS change.
            startDetached(_toggleAutoStart(true));
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        const QString message = u"Error setting auto-connect: " + errorText(e);
        _addLog(message);
        _showSnackBar(message);
    }
    m_autoConnectBusy = false;
    changed();
}

// Does nothing unless connected. The _connect after the pause takes a newer request number than
// the _disconnect, so it is not treated as superseded.
QCoro::Task<void> VpnHomePageState::_reconnect()
{
    QPointer<VpnHomePageState> self(this);
    if (!connected()) {
        co_return;
    }
    co_await _disconnect();
    if (!self) {
        co_return;
    }
    co_await pauseFor(m_options.timings.reconnectPause);
    if (!self) {
        co_return;
    }
    co_await _connect();
}

// Does nothing without a configuration or a clipboard facility.
QCoro::Task<void> VpnHomePageState::_copyConfigToClipboard()
{
    QPointer<VpnHomePageState> self(this);
    if (!m_configurationText || !m_facilities.clipboard) {
        co_return;
    }
    co_await m_facilities.clipboard->setText(*m_configurationText);
    if (self) {
        _showSnackBar(QStringLiteral("Config copied to clipboard"));
    }
}

// Disconnects first. It then turns auto-connect off at the service and auto-start off at the OS;
// each failure is only logged. Storage is cleared either way, and the page state is reset to
// defaults: relays on, no exit node, auto-connect and auto-start off.
QCoro::Task<void> VpnHomePageState::_clearConfig()
{
    QPointer<VpnHomePageState> self(this);
    co_await _disconnect();
    if (!self) {
        co_return;
    }
    // Cleared, auto-connect stays off, even once another document comes in.
    m_autoConnectReenable.stop();
    try {
        co_await m_vpnService->setAutoConnect(false);
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        _addLog(u"Error disabling auto-connect: " + errorText(e));
    }
    if (!self) {
        co_return;
    }
    try {
        ConfigService::setAutoStartWithOS(false);
    } catch (const std::exception& e) {
        _addLog(u"Error disabling auto-start: " + errorText(e));
    }
    // Reached even when switching auto-connect or auto-start off failed.
    ConfigService::clearConfig();

    m_configurationText.reset();
    m_siteName.clear();
    ConnectionState cleared = m_connection;
    cleared.connected = false;
    cleared.connecting = false;
    cleared.statusWord = QStringLiteral("Disconnected");
    setConnection(cleared);
    m_selectedExitNode.reset();
    m_useRelays = true;
    m_autoConnect = false;
    m_autoStart = false;
    m_reconnectNeeded = false;
    changed();

    _addLog(QStringLiteral("Configuration cleared"));
    _showSnackBar(QStringLiteral("Config cleared"));
    _updateTray();
}

// A missing file chooser is reported the same way as a cancelled upload. A document rejected by
// _saveConfig is logged twice: once there, and once by this catch.
QCoro::Task<void> VpnHomePageState::_uploadConfigFile(bool isResync)
{
    QPointer<VpnHomePageState> self(this);
    try {
        if (!m_facilities.fileChooser) {
            throw Exception(QStringLiteral("File upload cancelled"));
        }
        const QString text = co_await ConfigService::uploadConfigFile(*m_facilities.fileChooser);
        if (!self) {
            co_return;
        }
        co_await _saveConfig(text, isResync);
        if (!self) {
            co_return;
        }
        _showSnackBar(isResync ? QStringLiteral("Config re-synced successfully!")
                               : QStringLiteral("Config uploaded successfully!"));
        _addLog(isResync ? QStringLiteral("Config re-synced from file") : QStringLiteral("Config uploaded from file"));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        _addLog(u"Error uploading config file: " + errorText(e));
        _showSnackBar(u"Error uploading file: " + errorText(e));
    }
}

QCoro::Task<void> VpnHomePageState::_resyncFile()
{
    _addLog(QStringLiteral("Re-syncing config via file..."));
    co_await _uploadConfigFile(true);
}

QCoro::Task<void> VpnHomePageState::_resyncQR()
{
    _addLog(QStringLiteral("Re-syncing config via QR code..."));
    co_await _scanQRCode(true);
}

// Text of at least two characters wrapped in matching quotes is read as a YAML scalar, so its
// escapes are resolved. For example, '"abc"' becomes abc. Unquoted text, or a lone quote
// character, is returned unchanged. A quoted value that is not a string throws FormatException.
QString VpnHomePageState::unquoteScannedText(const QString& text)
{
    const bool quoted = text.size() >= 2 && ((text.startsWith(u'"') && text.endsWith(u'"')) ||
                                             (text.startsWith(u'\'') && text.endsWith(u'\'')));
    if (!quoted) {
        return text;
    }
    const Json value = yamlToJson(text.toStdString());
    if (!value.is_string()) {
        throw FormatException(QStringLiteral("The quoted QR code text is not a single text"));
    }
    return QString::fromStdString(value.get<std::string>());
}

// Does nothing without a scanner, or when the scan is cancelled or empty.
QCoro::Task<void> VpnHomePageState::_scanQRCode(bool isResync)
{
    QPointer<VpnHomePageState> self(this);
    if (!m_facilities.qrScanPage) {
        co_return;
    }
    const std::optional<QString> scanned = co_await m_facilities.qrScanPage->openQrScanPage();
    if (!self || !scanned || scanned->isEmpty()) {
        co_return;
    }
    QString text;
    try {
        text = unquoteScannedText(*scanned);
    } catch (const std::exception& e) {
        // Reported like a rejected document, so a bad code never fails silently.
        const QString cause = errorText(e);
        _addLog(u"Error saving config: " + cause);
        _showSnackBar(u"Invalid config format: " + cause);
        co_return;
    }
    try {
        co_await _saveConfig(text, isResync);
        if (self) {
            _showSnackBar(QStringLiteral("Config re-synced successfully!"));
        }
    } catch (const std::exception&) {
        // _saveConfig has logged and told the failure.
    }
}

// On re-sync with a configuration already held, the new text is merged into it. The stored copy is
// read back and taken as the configuration. If that read returns nothing, the failure is reported
// without throwing. Other errors are logged, shown, and rethrown as FormatException, so callers
// stop their success messages.
QCoro::Task<void> VpnHomePageState::_saveConfig(QString text, bool isResync)
{
    try {
        if (isResync && m_configurationText) {
            const LogCallback log = [this](const QString& line) {
                _addLog(line);
            };
            text = mergeResyncedConfig(*m_configurationText, text, log);
        }
        ConfigService::saveConfig(text);
        const std::optional<QString> stored = ConfigService::loadSavedConfig();
        if (!stored) {
            _addLog(QStringLiteral("Failed to save configuration"));
            _showSnackBar(QStringLiteral("Failed to save configuration"));
            co_return;
        }
        // Set from the read-back copy rather than the input, so memory matches storage.
        m_configurationText = stored;
        m_siteName = ConfigService::parseSiteName(*stored);
        changed();
        _addLog(isResync ? QStringLiteral("Configuration re-synced successfully")
                         : QStringLiteral("Configuration saved successfully"));
        _updateTray();
        // A running tunnel still uses the old document, so a reconnect is marked as needed.
        _markReconnectNeeded();
    } catch (const std::exception& e) {
        const QString cause = errorText(e);
        _addLog(u"Error saving config: " + cause);
        _showSnackBar(u"Invalid config format: " + cause);
        throw FormatException(u"Invalid config format: " + cause);
    }
    co_return;
}

} // namespace halvex
