/*
 * HomeFixture starts the service and scripts healthy replies in its constructor; makePage then
 * builds a VpnHomePageState over the client, the recording window and the scripted chooser, and
 * counts its snack bars and state changes. startReady starts the page and waits for start-up to
 * settle. A request handler mirrors the tunnel by changing the scripted /status reply when /start
 * or /stop arrives. Tests change other replies through setServiceStatus, setServiceAutoConnect and
 * setServiceLog. Teardown releases the page before the client and stops the service last.
 */
#pragma once

// The home controller against the scriptable loopback service, the service
// client's stand-in binary and administrator prompt, and a real settings file
// in a temporary folder.
#include "controller/vpn_home_page_state.h"
#include "core/json.h"
#include "service/service_fixture.h"
#include "support/await_task.h"
#include "support/recording_window_control.h"
#include "support/scriptable_service.h"
#include "support/temp_settings.h"

#include "platform/file_chooser.h"
#include "platform/launch_at_startup.h"
#include "platform/method_channel.h"
#include "platform/qr_scan_page_opener.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

#include <QDateTime>
#include <QTest>

#include <deque>

namespace halvex::test {

using namespace std::chrono_literals;

// Builds the {"message": text} body used by every scripted reply except /logs, which adds a data
// field.
inline Json messageBody(const QString& text)
{
    return Json{{"message", text.toStdString()}};
}

// A service log line as the tunnel writes it.
inline QString serviceLine(const QDateTime& at, const QString& level, const QString& message)
{
    // The time is converted to UTC in ISO form with milliseconds, followed by level and msg
    // fields.
    return u"time=\"" + at.toUTC().toString(Qt::ISODateWithMs) + u"\" level=" + level + u" msg=\"" + message + u'"';
}

inline QString handshakeLine(const QDateTime& at = QDateTime::currentDateTime())
{
    // Defaults to the current time, so a line appended during a run carries the moment of its
    // append.
    return serviceLine(at, u"info"_qs, u"Handshake message received"_qs) + u" certName=lh vpnIp=198.51.100.1"_qs;
}

// Periods short enough for tests; the refresh timer itself stays slow so
// that only what a test causes talks to the service.
inline HomeTimings fastHomeTimings()
{
    HomeTimings timings;
    timings.statusRefresh = 10s;
    timings.logsTabRefresh = 2s;
    timings.connectingLogPoll = 20ms;
    timings.autoConnectReenable = 150ms;
    timings.reconnectPause = 10ms;
    timings.errorStopPause = 10ms;
    timings.trayInitializeDelay = 0ms;
    timings.trayRedrawInterval = 0ms;
    return timings;
}

// Hands out the files and scans a test queues; an empty queue means the user
// cancelled.
class ScriptedChooser final : public FileChooser, public QrScanPageOpener
{
public:
    // Both queues are used front first, and each call uses up one entry.
    std::deque<QString> files;
    std::deque<std::optional<QString>> scans;

    QCoro::Task<QStringList> chooseFile(const QString&, const QStringList&) override
    {
        if (files.empty()) {
            // An empty list is how a cancelled choice is reported.
            co_return QStringList();
        }
        const QString file = files.front();
        files.pop_front();
        co_return QStringList{file};
    }
    QCoro::Task<std::optional<QString>> openQrScanPage() override
    {
        if (scans.empty()) {
            co_return std::nullopt;
        }
        // A queued std::nullopt also reports a cancelled scan, and it is used up like any other
        // entry.
        std::optional<QString> scan = scans.front();
        scans.pop_front();
        co_return scan;
    }
};

// The host's end of the launch-at-login channel, answering from memory.
class LaunchAtLoginHost final
{
public:
    bool enabled = false;
    bool refuse = false;

    // Answers isEnabled and setEnabled from the two fields. The destructor installs an empty
    // handler under the same channel name, so the lambda that captures this is not left in place
    // after the host is gone.
    LaunchAtLoginHost()
    {
        MethodChannel(QString::fromLatin1(LaunchAtStartup::channelName))
            .setMethodCallHandler([this](const MethodCall& call) -> MethodResult {
                if (call.method == QLatin1String(LaunchAtStartup::isEnabledMethod)) {
                    return MethodResult::success(enabled);
                }
                if (call.method == QLatin1String(LaunchAtStartup::setEnabledMethod)) {
                    // Setting refuse makes setEnabled throw, and enabled keeps its old value.
                    if (refuse) {
                        throw Exception(u"login item refused"_qs);
                    }
                    enabled =
                        call.arguments.toMap().value(QString::fromLatin1(LaunchAtStartup::setEnabledValueKey)).toBool();
                    return MethodResult::success();
                }
                // Any other method name gets notImplemented.
                return MethodResult::notImplemented();
            });
    }
    ~LaunchAtLoginHost() { MethodChannel(QString::fromLatin1(LaunchAtStartup::channelName)).setMethodCallHandler({}); }
};

// The destructor releases page and client and stops the service itself, before the members are
// destroyed in reverse order.
struct HomeFixture
{
    TempSettings settings;
    ScriptableService service;
    StandIns standIns;
    LaunchAtLoginHost loginHost;
    std::unique_ptr<DesktopVpnService> client;
    RecordingWindowControl window;
    ScriptedChooser chooser;
    std::unique_ptr<VpnHomePageState> page;
    // Every snack bar text in order, brief ones included.
    QStringList snackBars;
    // The ones asked for as brief (a copy's confirmation).
    QStringList briefSnackBars;
    QStringList serviceLog;
    // Counts each stateChanged emission.
    int changes = 0;

    HomeFixture()
    {
        service.start();
        client = std::make_unique<DesktopVpnService>(standIns.options(service, u"test-secret"_qs));
        scriptHealthyService();
        // Like the real service: the tunnel runs from a start to a stop.
        QObject::connect(
            &service, &ScriptableService::requestReceived, &service, [this](const RecordedRequest& request) {
                // Only exact targets match, so a request to any other target leaves the status as
                // scripted.
                if (request.target == u"/start") {
                    setServiceStatus(u"connected"_qs);
                } else if (request.target == u"/stop") {
                    setServiceStatus(u"disconnected"_qs);
                }
            });
    }

    ~HomeFixture()
    {
        page.reset();
        client.reset();
        service.stop();
    }

    void scriptHealthyService(const QString& status = u"disconnected"_qs, bool autoConnect = false)
    {
        service.setReply(u"/status"_qs, ScriptedReply::json(200, messageBody(status)));
        service.setReply(u"/version"_qs, ScriptedReply::json(200, messageBody(u"12"_qs)));
        setServiceAutoConnect(autoConnect);
        service.setReply(u"/config"_qs, ScriptedReply::json(200, messageBody(u"ok"_qs)));
        service.setReply(u"/start"_qs, ScriptedReply::json(200, messageBody(u"started"_qs)));
        service.setReply(u"/stop"_qs, ScriptedReply::json(200, messageBody(u"stopped"_qs)));
        // Re-scripts /logs with the current serviceLog, so rescripting keeps lines a test has
        // already appended.
        setServiceLog(serviceLog);
        standIns.set("STANDIN_VERSION_OUTPUT", "12\\n");
    }

    void setServiceStatus(const QString& status)
    {
        service.setReply(u"/status"_qs, ScriptedReply::json(200, messageBody(status)));
    }

    void setServiceAutoConnect(bool on)
    {
        // The auto-connect setting is read through its own query target, which is scripted apart
        // from /config.
        service.setReply(
            u"/config?setting=auto-connect"_qs,
            ScriptedReply::json(200, messageBody(on ? u"auto-connect=true"_qs : u"auto-connect=false"_qs)));
    }

    void setServiceLog(const QStringList& lines)
    {
        serviceLog = lines;
        Json body = Json::object();
        body["message"] = "ok";
        // The lines are joined with newlines into a single data string.
        body["data"] = lines.join(u'\n').toStdString();
        service.setReply(u"/logs"_qs, ScriptedReply::json(200, body));
    }

    // Each append re-scripts /logs with the full log so far.
    void appendServiceLog(const QString& line) { setServiceLog(serviceLog + QStringList{line}); }

    // Stores a configuration the way an import does. Its site has no
    // endpoints, so a connect does not wait for probes.
    static void storeConfiguration(const QString& site = u"home.example.net"_qs)
    {
        // Writes a minimal YAML document with one static_host_map key whose list is empty.
        ConfigService::saveConfig(u"pki:\n  ca: CA\nstatic_host_map:\n  \"" + site + u"\": []\n");
    }

    VpnHomePageState& makePage(VpnHomePageState::Facilities extra = {}, HomeTimings timings = fastHomeTimings())
    {
        VpnHomePageState::Facilities facilities = extra;
        facilities.vpnService = client.get();
        facilities.window = &window;
        facilities.fileChooser = &chooser;
        // A qrScanPage given in extra wins; only an unset one falls back to the chooser.
        if (!facilities.qrScanPage) {
            facilities.qrScanPage = &chooser;
        }
        VpnHomePageState::Options options;
        options.timings = timings;
        options.checkForUpdates = false;
        page = std::make_unique<VpnHomePageState>(facilities, options);
        // The page is used as the context object, so these connections end when the page is reset.
        QObject::connect(page.get(),
                         &VpnHomePageState::snackBarRequested,
                         page.get(),
                         [this](const QString& text, VpnHomePageState::SnackBarLength length) {
                             snackBars << text;
                             if (length == VpnHomePageState::SnackBarLength::brief) {
                                 briefSnackBars << text;
                             }
                         });
        QObject::connect(page.get(), &VpnHomePageState::stateChanged, page.get(), [this] { ++changes; });
        return *page;
    }

    // Starts the page and waits until start-up and the settings loads end.
    bool startReady()
    {
        if (!page) {
            makePage();
        }
        page->start();
        // Waits up to 10 s until the page is initialized and both auto-connect and auto-start are
        // idle; a time-out returns false instead of failing the test.
        return QTest::qWaitFor(
            [this] { return page->initialized() && !page->autoConnectBusy() && !page->autoStartBusy(); }, 10000);
    }

    bool appLogHas(const QString& line) const
    {
        for (const QString& logged : page->appLogLines()) {
            // Matching "] " followed by the text skips the time stamp up to its closing bracket
            // and requires the message to end the line.
            if (logged.endsWith(u"] " + line)) {
                return true;
            }
        }
        return false;
    }

    // The app log without its time stamps.
    QStringList appMessages() const
    {
        QStringList messages;
        for (const QString& line : page->appLogLines()) {
            // A fixed 11 characters are cut from each line, so this relies on every time stamp
            // having that length.
            messages << line.mid(11);
        }
        return messages;
    }
};

} // namespace halvex::test
