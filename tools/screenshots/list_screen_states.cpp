// The screen states of the Devices and Logs tabs and the QR scan page.
#include "controller/vpn_home_page_state.h"
#include "core/errors.h"
#include "screen_states.h"
#include "screenshot_stage.h"

#include "screens/home/home_screen.h"
#include "screens/logs/log_line_model.h"
#include "screens/logs/log_tab.h"
#include "screens/qr/qr_scan_page.h"
#include "services/config_service.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

namespace halvex::screenshots {

namespace {

using Fetch = decltype(TabPageContext::fetchDevices);

// Every kind of card: each pill, badge and marker, a device without a name,
// one without an address, and this machine's own device (never listed).
const char* const sampleDevices = R"([
  {"ip": "10.42.0.1", "name": "halvex", "isLighthouse": true, "isRelay": true,
   "publicHostname": "lh.example.net", "port": 4242, "halvexNode": 1},
  {"ip": "10.42.0.2", "name": "laptop-01", "user": "ana"},
  {"ip": "10.42.0.5", "name": "office-desktop", "user": "ana", "isExitNode": true},
  {"ip": "10.42.0.7", "name": "nas", "isRelay": true, "user": "bob"},
  {"ip": "10.42.0.9", "name": "build-box", "user": "bob", "port": "4243"},
  {"ip": "10.42.0.12"},
  {"name": "printer"}
])";

// Tunnels for four of the sample devices: one direct with its remote, one through two relays, one
// direct by static hostname, and one indirect with no relays listed.
const char* const sampleTunnels = R"({"tunnels": [
  {"vpnIp": "10.42.0.1", "direct": true, "currentRemote": "203.0.113.10:4242"},
  {"vpnIp": "10.42.0.5", "direct": false, "relays": ["10.42.0.1", "10.42.0.77"]},
  {"vpnIp": "10.42.0.7", "direct": true, "staticHostname": "nas.example.net", "resolvedAddress": "198.51.100.23:4242"},
  {"vpnIp": "10.42.0.9", "direct": false}
]})";

// A fake device fetch that ignores its log callback and string and parses the captured reply on
// every call; the reply is captured by value, so it outlives the caller.
Fetch answering(QString reply)
{
    return [reply](LogCallback, QString) -> QCoro::Task<DeviceList> {
        co_return TessarineService::parseDevicesReply(reply);
    };
}

// The unreachable co_return makes the lambda a coroutine, so the throw happens inside the task and
// reaches whoever awaits it, not whoever calls the fetch.
Fetch failing(QString message)
{
    return [message](LogCallback, QString) -> QCoro::Task<DeviceList> {
        throw Exception(message);
        co_return DeviceList{};
    };
}

// Never answers: a fetch still running when the picture is taken.
Fetch hanging()
{
    // Awaits a signal of a local object that nothing renames, so the task stays suspended and its
    // co_return is never reached.
    return [](LogCallback, QString) -> QCoro::Task<DeviceList> {
        QObject never;
        co_await qCoro(&never, &QObject::objectNameChanged);
        co_return DeviceList{};
    };
}

// Connects the stage's controller: stores a configuration, waits until the controller has it,
// scripts a handshake and waits for the connected state.
bool connected(ScreenshotStage& stage)
{
    ScreenshotStage::storeConfiguration();
    if (!stage.startReady() || !ScreenshotStage::waitUntil([&] { return stage.controller().hasConfiguration(); })) {
        return false;
    }
    // The scripted outcome must be set before _connect, so the fake service answers this attempt
    // with a handshake.
    stage.service().connectOutcome = ScriptedVpnService::Connect::handshake;
    stage.controller()._connect();
    return ScreenshotStage::waitUntil([&] { return stage.controller().connected(); });
}

// Installs the fetch before connecting, so it is already in place when the Devices tab is
// selected; then polls `reached`.
bool devicesWith(ScreenshotStage& stage, Fetch fetch, const std::function<bool()>& reached)
{
    stage.setDeviceFetch(std::move(fetch));
    if (!connected(stage)) {
        return false;
    }
    stage.selectTab(VpnHomePageState::devicesTab);
    return ScreenshotStage::waitUntil(reached);
}

QWidget* find(ScreenshotStage& stage, const QString& name)
{
    return stage.screen().findChild<QWidget*>(name);
}

// False both for a missing widget and for one that exists but is hidden.
bool shows(ScreenshotStage& stage, const QString& name)
{
    QWidget* widget = find(stage, name);
    return widget && widget->isVisible();
}

// Starts without connecting, so the Devices tab must show its connect card.
bool devicesNotConnected(ScreenshotStage& stage)
{
    ScreenshotStage::storeConfiguration();
    if (!stage.startReady()) {
        return false;
    }
    stage.selectTab(VpnHomePageState::devicesTab);
    return shows(stage, QStringLiteral("devicesConnectCard"));
}

bool devicesLoading(ScreenshotStage& stage)
{
    return devicesWith(stage, hanging(), [&] { return shows(stage, QStringLiteral("devicesLoading")); });
}

bool devicesError(ScreenshotStage& stage)
{
    return devicesWith(stage,
                       failing(QStringLiteral("Could not connect to the tessarine NATS service at 10.42.0.1 within "
                                              "15s. Make sure the VPN is connected.")),
                       [&] { return shows(stage, QStringLiteral("devicesErrorCard")); });
}

bool devicesEmpty(ScreenshotStage& stage)
{
    return devicesWith(
        stage, answering(QStringLiteral("[]")), [&] { return shows(stage, QStringLiteral("devicesEmptyCard")); });
}

// Declared ahead because devicesList and devicesListEnd come before its definition.
bool devicesListScrolled(ScreenshotStage& stage, bool toEnd);

bool devicesList(ScreenshotStage& stage)
{
    return devicesListScrolled(stage, false);
}

// The end of the list: the cards the first picture has no room for.
bool devicesListEnd(ScreenshotStage& stage)
{
    return devicesListScrolled(stage, true);
}

bool devicesListScrolled(ScreenshotStage& stage, bool toEnd)
{
    stage.service().tunnelTable = QString::fromUtf8(sampleTunnels);
    stage.pingRunner().lost = {QStringLiteral("10.42.0.7")};
    stage.pingRunner().hanging = {QStringLiteral("10.42.0.9")};
    AllowedDevices allowed;
    allowed.set(QStringLiteral("office-desktop"), true);
    ConfigService::saveAllowedDevices(allowed);
    // Whether the list appeared is kept, but the settle and scroll still run before it is
    // returned.
    const bool reached = devicesWith(
        stage, answering(QString::fromUtf8(sampleDevices)), [&] { return shows(stage, QStringLiteral("deviceList")); });
    // Pings answer and the tunnel table arrives on the next turns.
    ScreenshotStage::settle(600);
    if (toEnd) {
        auto* list = stage.screen().findChild<QListView*>(QStringLiteral("deviceList"));
        list->scrollToBottom();
    }
    return reached;
}

// The network stopped answering after the pings: their results are old.
bool devicesStale(ScreenshotStage& stage)
{
    // Builds the full list first, then silences the network and waits for the controller to report
    // no contact.
    if (!devicesListScrolled(stage, false)) {
        return false;
    }
    stage.service().setContact(VpnService::NetworkContact::silent);
    return ScreenshotStage::waitUntil([&] { return stage.controller().noNetworkContact(); });
}

QStringList sampleLog()
{
    // Today's UTC date with fixed times; for example line("00:00:01", "level=info ...") gives
    // time="<today>T00:00:01Z" level=info ....
    const QString day = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    const auto line = [&](const char* time, const char* rest) -> QString {
        return u"time=\"" + day + u'T' + QString::fromLatin1(time) + u"Z\" " + QString::fromLatin1(rest);
    };
    return {
        line("00:00:01", "level=info msg=\"Main HostMap created\" network=10.42.0.2/16 preferredRanges=\"[]\""),
        line("00:00:01", "level=debug msg=\"Trying to bind udp socket\" udpAddr=\"0.0.0.0:4242\""),
        line("00:00:02",
             "level=info msg=\"Handshake message sent\" handshake=\"map[stage:1 style:ix_psk0]\" "
             "initiatorIndex=3370437152 udpAddrs=\"[203.0.113.10:4242]\" vpnIp=10.42.0.1"),
        line("00:00:02",
             "level=info msg=\"Handshake message received\" certName=halvex durationNs=1432868 "
             "udpAddr=\"203.0.113.10:4242\" vpnIp=10.42.0.1"),
        line("00:00:05",
             "level=warn msg=\"Failed to send handshake message\" error=\"sendto: network is "
             "unreachable\" vpnIp=10.42.0.9"),
        line("00:00:09",
             "level=error msg=\"Invalid certificate from host\" error=\"certificate is expired\" "
             "udpAddr=\"198.51.100.4:4242\" vpnIp=10.42.0.40"),
    };
}

LogsTab* logsTab(ScreenshotStage& stage)
{
    return stage.screen().findChild<LogsTab*>();
}

// The service's log lines are set before start-up; `reached` is polled until the Logs tab exists
// and returns true, so it may act on the tab but must be safe to run again.
bool logsWith(ScreenshotStage& stage, const QStringList& service, const std::function<bool(LogsTab&)>& reached)
{
    stage.service().logLines = service;
    ScreenshotStage::storeConfiguration();
    if (!stage.startReady()) {
        return false;
    }
    stage.selectTab(VpnHomePageState::logsTab);
    return ScreenshotStage::waitUntil([&] {
        LogsTab* tab = logsTab(stage);
        return tab && reached(*tab);
    });
}

// Unlike the other states, no configuration is stored.
bool logsEmpty(ScreenshotStage& stage)
{
    // No configuration and a service without a log: nothing collected yet.
    if (!stage.startReady()) {
        return false;
    }
    stage.selectTab(VpnHomePageState::logsTab);
    return stage.controller()._combinedLogs().isEmpty() && shows(stage, QStringLiteral("logNoLogs"));
}

bool logsNoMatch(ScreenshotStage& stage)
{
    // Types the search only while the field is empty, so repeated polls do not retype it; done
    // once the model has settled on that search and the line list is hidden.
    return logsWith(stage, sampleLog(), [](LogsTab& tab) {
        if (auto* field = tab.findChild<QLineEdit*>(QStringLiteral("logSearchField"));
            field && field->text().isEmpty()) {
            field->setText(QStringLiteral("tunnel down"));
        }
        return tab.model().isSettled() && tab.filter().search() == u"tunnel down" &&
               !tab.findChild<QWidget*>(QStringLiteral("logLines"))->isVisible();
    });
}

bool logsList(ScreenshotStage& stage)
{
    // The filter is set only when it differs; the sample has six lines, so more than six rows
    // needs at least one row beyond them.
    return logsWith(stage, sampleLog(), [](LogsTab& tab) {
        if (tab.filter().level() != LogLevel::debug) {
            tab.setLevelFilter(LogLevel::debug);
        }
        return tab.model().isSettled() && tab.model().rowCount() > 6;
    });
}

// After an export: the button and where the bundle went (a folder of the
// stage's own stands in for the user's home).
bool logsExported(ScreenshotStage& stage)
{
    // Static, so the folder outlives this call and HOME keeps pointing at an existing directory;
    // HOME is set before logsList starts the stage.
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    if (!logsList(stage)) {
        return false;
    }
    auto* button = logsTab(stage)->findChild<QAbstractButton*>(QStringLiteral("exportDiagnosticsButton"));
    if (!button) {
        return false;
    }
    // The state is reached once the result label reports where the diagnostics were saved.
    button->click();
    return ScreenshotStage::waitUntil([&] {
        auto* result = logsTab(stage)->findChild<QLabel*>(QStringLiteral("diagnosticsResult"));
        return result && result->text().startsWith(u"Diagnostics saved to ");
    });
}

bool qrNoCamera(ScreenshotStage& stage)
{
    ScreenshotStage::storeConfiguration();
    if (!stage.startReady()) {
        return false;
    }
    // Asks the controller for a QR resync and waits until a QrScanPage is visible in the window.
    stage.controller()._resyncQR();
    return ScreenshotStage::waitUntil([&] {
        auto* page = stage.screen().window()->findChild<QrScanPage*>();
        return page && page->isVisible();
    });
}

} // namespace

// Maps state names to their arrangements; focused() looks states up by these same names.
QList<ScreenState> listScreenStates()
{
    return {
        {QStringLiteral("devices_not_connected"), devicesNotConnected},
        {QStringLiteral("devices_loading"), devicesLoading},
        {QStringLiteral("devices_error"), devicesError},
        {QStringLiteral("devices_empty"), devicesEmpty},
        {QStringLiteral("devices_list"), devicesList},
        {QStringLiteral("devices_list_end"), devicesListEnd},
        {QStringLiteral("devices_stale"), devicesStale},
        {QStringLiteral("logs_empty"), logsEmpty},
        {QStringLiteral("logs_no_match"), logsNoMatch},
        {QStringLiteral("logs_list"), logsList},
        {QStringLiteral("logs_exported"), logsExported},
        {QStringLiteral("qr_no_camera"), qrNoCamera},
    };
}

} // namespace halvex::screenshots
