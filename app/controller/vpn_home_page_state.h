#pragma once

#include "controller/connection_rules.h"
#include "controller/home_timings.h"
#include "controller/network_view.h"
#include "logs/home_logs.h"

#include "platform/window_control.h"
#include "services/tray_service.h"
#include "services/vpn_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace halvex {

class ApplicationLifecycle;
class Clipboard;
class DesktopNotifications;
class FileChooser;
class QrScanPageOpener;
class TrayIcon;
class VpnService;

struct VpnHomePageOptions
{
    HomeTimings timings;
    bool checkForUpdates = true;
    // Without the service, start() only loads what is stored (the command
    // line's import and device list need nothing more).
    bool startService = true;
    // What start-up makes sure of about the service; a command that only
    // reads needs it to answer, no more.
    ServiceCheck serviceCheck = ServiceCheck::full;
    // Whether start-up loads the auto-connect and auto-start switches.
    bool loadSwitches = true;
    // Clocks of the app log; tests pass their own.
    AppLog::TimeOfDay timeOfDay;
    HomeLogs::Today today;
    // Fetches the network's device list once after each connect and reads
    // the tunnel table while connected, so the tray carries the network while
    // the window is hidden. The desktop app does; a command does not.
    bool followNetwork = false;
};

// The controller of the home page: owns everything the screens show (the
// connection state, the two logs, the configuration text, the settings
// switches and the start-up state) and every operation behind their controls.
// It holds no widget; screens render its state on stateChanged() and call its
// operations. The operations keep the names the rest of the app knows them
// by, leading underscore included, and are public because the screens,
// the tray and the command line call them.
//
// Start-up states (initialized / initializationError / pairingRejected):
//   loading   false / none / false        until start-up ends
//   ready     true  / none / false        start-up succeeded; tabs shown
//   failed    false / the failure / false "Retry" goes back to loading
//   rejected  false / the pairing error / true
//             "Re-pair Service" or "Retry" go back to loading
class VpnHomePageState final : public QObject, private WindowListener
{
    Q_OBJECT

public:
    // How long a transient message stays: a confirmation of a quick action
    // (a copy) is brief, everything else standard.
    enum class SnackBarLength
    {
        standard,
        brief,
    };
    Q_ENUM(SnackBarLength)

    // What the page works with. Only the service client is required: the
    // command line runs without window, tray, chooser, scanner, clipboard or
    // application lifecycle.
    struct Facilities
    {
        VpnService* vpnService = nullptr;
        WindowControl* window = nullptr;
        TrayIcon* trayIcon = nullptr;
        DesktopNotifications* notifications = nullptr;
        FileChooser* fileChooser = nullptr;
        QrScanPageOpener* qrScanPage = nullptr;
        Clipboard* clipboard = nullptr;
        ApplicationLifecycle* lifecycle = nullptr;
    };

    using Options = VpnHomePageOptions;

    static constexpr int tabCount = 4;
    static constexpr int vpnTab = 0;
    static constexpr int devicesTab = 1;
    static constexpr int logsTab = 2;
    static constexpr int configTab = 3;

    explicit VpnHomePageState(Facilities facilities, Options options = {}, QObject* parent = nullptr);
    ~VpnHomePageState() override;

    // Once, when the page is first shown; end() when it goes away (also run
    // by the destructor).
    void start();
    void end();

    // --- shown state ---
    const std::optional<QString>& configurationText() const { return m_configurationText; }
    bool hasConfiguration() const { return m_configurationText.has_value(); }
    const QString& siteName() const { return m_siteName; }
    const ConnectionState& connection() const { return m_connection; }
    bool connected() const { return m_connection.connected; }
    bool connecting() const { return m_connection.connecting; }
    bool disconnecting() const { return m_connection.disconnecting; }
    const QString& statusWord() const { return m_connection.statusWord; }
    bool reconnectNeeded() const { return m_reconnectNeeded; }
    // The service log's lines, one text each (for tests and tools; the page
    // itself reads serviceLog()).
    QStringList serviceLogLines() const { return m_logs.serviceLines(); }
    const ServiceLog& serviceLog() const { return m_logs.serviceLog(); }
    const QStringList& appLogLines() const { return m_logs.appLines(); }
    qsizetype attemptLogMark() const { return m_attempt.logMark(); }
    const std::optional<QDateTime>& attemptTime() const { return m_attempt.time(); }
    bool autoConnect() const { return m_autoConnect; }
    bool autoConnectBusy() const { return m_autoConnectBusy; }
    bool autoStart() const { return m_autoStart; }
    bool autoStartBusy() const { return m_autoStartBusy; }
    const std::optional<QString>& selectedExitNode() const { return m_selectedExitNode; }
    bool useRelays() const { return m_useRelays; }
    bool initialized() const { return m_initialized; }
    const std::optional<QString>& initializationError() const { return m_initializationError; }
    bool pairingRejected() const { return m_pairingRejected; }
    // The reconnect banner: settings changed while the tunnel is up or coming up.
    bool showsReconnectBanner() const { return m_reconnectNeeded && (connected() || connecting()); }

    // --- beyond the connection state ---
    // Connected, but the service says no lighthouse has answered lately.
    bool noNetworkContact() const;
    // This device's overlay address, from the configuration's certificate; empty when unknown.
    QString deviceAddress() const;
    // Why the status word is "Error"; empty otherwise.
    const QString& errorReason() const { return m_errorText; }
    // The exit node the running tunnel was started with; empty when none.
    const QString& exitNodeInUse() const { return m_exitNodeInUse; }
    // What the tray and the diagnostics know of the network (followNetwork).
    const NetworkView& network() const { return m_network; }
    QStringList offeredExitNodes() const { return m_network.exitNodes(m_configurationText); }
    const StatusHistory& statusHistory() const { return m_statusHistory; }
    // The processed document sent with the last connect, secrets included:
    // only ever shown through the diagnostics' scrubbing.
    const std::optional<QString>& lastSentDocument() const { return m_lastSentDocument; }

    VpnService& vpnService() const { return *m_vpnService; }
    TrayService* trayService() const { return m_trayService.get(); }
    const HomeTimings& timings() const { return m_options.timings; }

    // --- tab selector ---
    int tabIndex() const { return m_tabIndex; }
    int currentTabIndex() const { return m_currentTabIndex; }
    // The tab bar reports every move; `animating` while a change is under way.
    void setTabIndex(int index, bool animating = false);
    // The period of the running log refresh timer, none while it is stopped.
    std::optional<std::chrono::milliseconds> logRefreshPeriod() const;
    bool connectingLogPollActive() const { return m_connectingLogPoll.isActive(); }
    bool autoConnectReenablePending() const { return m_autoConnectReenable.isActive() || m_autoConnectReenabling; }

    // --- lifecycle (Part of the start sequence; the toolkit calls these) ---
    void onApplicationStateChanged(Qt::ApplicationState state);

    // --- start-up ---
    QCoro::Task<void> _runInitialization();
    QCoro::Task<void> _retryInitialization();
    QCoro::Task<void> _repairServicePairing();
    QCoro::Task<void> _loadSavedConfig();

    // --- status ---
    void _applyStatus(const QString& word);
    QCoro::Task<void> _pollStatusOnly();
    void _updateTray();
    void _markReconnectNeeded();
    void _showSnackBar(const QString& text, SnackBarLength length = SnackBarLength::standard);
    QCoro::Task<void> _checkForAppUpdate();

    // --- connect and disconnect ---
    QCoro::Task<void> _connect();
    QCoro::Task<void> _disconnect();
    void _checkConnectionStatus();
    QStringList _logsSinceConnectAttempt();
    bool _hasRecentHandshake();

    // --- logs ---
    void _addLog(const QString& message);
    QCoro::Task<void> _getLogs();
    QStringList _combinedLogs() const { return m_logs.combined(); }
    // The same as a snapshot that holds the lines compactly.
    CombinedLog combinedLog() const { return m_logs.combinedLog(); }

    // --- the network ---
    QCoro::Task<void> _fetchNetworkDevices();
    QCoro::Task<void> _refreshTunnelTable();

    // --- diagnostics ---
    // Writes a diagnostics bundle at `path` (none: the user's download
    // folder, under a name with the time) and gives where it went. Throws
    // Exception when it cannot be written; a service that cannot be asked,
    // or is too old to tell everything, is noted in the bundle instead.
    QCoro::Task<QString> _exportDiagnostics(std::optional<QString> path = std::nullopt);
    static QString defaultDiagnosticsPath(const QDateTime& when);

    // --- settings and configuration ---
    QCoro::Task<void> _toggleUseRelays(bool value);
    QCoro::Task<void> _toggleAutoStart(bool value);
    QCoro::Task<void> _toggleAutoConnect(bool value);
    QCoro::Task<void> _saveExitNodeSetting(std::optional<QString> node);
    QCoro::Task<void> _reconnect();
    QCoro::Task<void> _copyConfigToClipboard();
    QCoro::Task<void> _clearConfig();
    QCoro::Task<void> _uploadConfigFile(bool isResync = false);
    QCoro::Task<void> _resyncFile();
    QCoro::Task<void> _resyncQR();
    QCoro::Task<void> _scanQRCode(bool isResync = false);
    // Imports a document (YAML or JSON text); with isResync only the network
    // topology is taken into the stored one. Throws FormatException
    // ("Invalid config format: " + cause) and leaves the store untouched.
    QCoro::Task<void> _saveConfig(QString text, bool isResync = false);

    // A quoted QR text ("..." or '...') read as a quoted YAML scalar;
    // anything else unchanged. Throws FormatException on a bad quoted text.
    static QString unquoteScannedText(const QString& text);

signals:
    // After every change of something the screens show.
    void stateChanged();
    // A transient message for the bottom of the window, delivered from the
    // event loop in the order asked for.
    void snackBarRequested(const QString& text, halvex::VpnHomePageState::SnackBarLength length);

private:
    void onWindowClose() override;
    void onWindowMinimize() override;
    bool trayIconShown() const;

    // Start-up steps.
    QCoro::Task<void> _initializeVpnService();
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _loadAutoConnectSetting();
    QCoro::Task<void> _loadAutoStartSetting();
    void _loadExitNodeSetting();
    void _loadRelaySetting();
    void _initializeTray();
    QCoro::Task<void> quitFromTray();
    void subscribeToStatus();
    void subscribeToLog();
    void subscribeToServiceLog();
    // Takes what the service sent of its log; redraws and runs the detection
    // when the lines changed.
    ServiceLog::Change takeServiceLog(const ServiceLogUpdate& update);

    void startLogRefreshTimer();
    void onLogRefreshTick();
    void onConnectingLogPollTick();
    void reenableAutoConnect();

    // Every change of the connection state goes through here; `reason` says
    // why, when the state becomes "Error" for a known reason.
    void setConnection(const ConnectionState& state, const QString& reason = {});
    void subscribeToNetworkContact();
    void onNetworkContactChanged();
    void syncNetworkRefresh();
    void showDevicesTab();
    void syncConnectingLogPoll();
    bool connectingLogPollExpired() const;
    void changed();
    bool isShown() const { return m_started && !m_ended; }

    // Starts a task without waiting for it; it keeps running on its own.
    static void startDetached(QCoro::Task<void>&& task) { Q_UNUSED(task); }

    VpnService* m_vpnService;
    Facilities m_facilities;
    Options m_options;
    std::unique_ptr<TrayService> m_trayService;

    bool m_started = false;
    bool m_ended = false;

    int m_tabIndex = vpnTab;
    int m_currentTabIndex = vpnTab;

    std::optional<QString> m_configurationText;
    QString m_siteName;
    ConnectionState m_connection;
    bool m_reconnectNeeded = false;
    HomeLogs m_logs;
    ConnectionAttempt m_attempt;
    bool m_autoConnect = false;
    bool m_autoConnectBusy = false;
    bool m_autoStart = false;
    bool m_autoStartBusy = false;
    std::optional<QString> m_selectedExitNode;
    bool m_useRelays = true;
    bool m_initialized = false;
    std::optional<QString> m_initializationError;
    bool m_pairingRejected = false;
    // One start-up at a time: a second (a retry pressed twice) would install
    // the service a second time.
    bool m_initializing = false;

    QTimer m_logRefreshTimer;
    QTimer m_connectingLogPoll;
    bool m_connectingFetchInFlight = false;
    // A connect from "Error" stops the old tunnel before its attempt is
    // marked; until then the old error lines must not be read as its own.
    bool m_stoppingBeforeConnect = false;
    // How long the state has been connecting; the extra poll ends past the
    // connect limit.
    QElapsedTimer m_connectingFor;
    // The last failure of a log fetch, logged once until a fetch succeeds.
    QString m_lastLogFetchFailure;
    // Counts the user's connects and disconnects: a connect whose start has
    // not been sent yet gives way to any later one.
    quint64 m_tunnelRequests = 0;
    bool m_autoConnectReenabling = false;
    QTimer m_autoConnectReenable;
    QString m_errorText;
    QString m_exitNodeInUse;
    std::optional<QString> m_lastSentDocument;
    NetworkView m_network;
    StatusHistory m_statusHistory;
    bool m_fetchingNetwork = false;
    QTimer m_networkRefresh;
    // The address read from the configuration text last seen, with that text.
    mutable std::optional<QString> m_deviceAddressSource;
    mutable QString m_deviceAddress;
    QMetaObject::Connection m_statusSubscription;
    QMetaObject::Connection m_contactSubscription;
    QMetaObject::Connection m_logSubscription;
    QMetaObject::Connection m_serviceLogSubscription;
    QMetaObject::Connection m_lifecycleSubscription;
    QList<QMetaObject::Connection> m_trayIconSubscriptions;
};

} // namespace halvex
