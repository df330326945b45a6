/*
 * Builds and tears down one ScreenshotStage: a temporary settings store, the scripted service, the
 * real controller, a QR scan overlay without a camera, and the home screen in a fixed-size dark
 * window. start() must run before controller(), screen() or grab() are used, since until then the
 * controller and window are empty. waitUntil and settle pump the Qt event loop in short slices on
 * the calling thread, which lets coroutines, queued timers and animations advance.
 */
#include "screenshot_stage.h"

#include "controller/vpn_home_page_state.h"
#include "no_camera.h"

#include "screens/home/home_screen.h"
#include "screens/qr/qr_scan_page_overlay.h"
#include "services/config_service.h"
#include "theme/halvex_theme.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QVBoxLayout>

namespace halvex::screenshots {

namespace {

// A YAML document that storeConfiguration saves through ConfigService, so the controller finds a
// configuration as after an import.
constexpr auto sampleConfiguration = R"(pki:
  ca: "-----BEGIN NEBULA CERTIFICATE-----\nCkMKEUhhbHZleCBDbG91ZCBDQQ==\n-----END NEBULA CERTIFICATE-----\n"
  cert: "-----BEGIN NEBULA CERTIFICATE-----\nCmoKCmxhcHRvcC0wMRIK\n-----END NEBULA CERTIFICATE-----\n"
  key: "-----BEGIN NEBULA X25519 PRIVATE KEY-----\nc2FtcGxlIGtleQ==\n-----END NEBULA X25519 PRIVATE KEY-----\n"
static_host_map:
  "home.example.net": []
lighthouse:
  am_lighthouse: false
  interval: 60
  hosts:
    - "10.42.0.1"
relay:
  am_relay: false
  relays:
    - "10.42.0.1"
tsrn_device_name: "laptop-01"
tsrn_ip_range: "10.42.0.0/16"
exit_nodes:
  - "10.42.0.5"
  - "10.42.0.9"
)";

} // namespace

ScreenshotStage::ScreenshotStage()
    : m_service(std::make_unique<ScriptedVpnService>())
{
    // The store is pointed into the temporary folder before anything reads settings, so every
    // stage begins with an empty store of its own.
    ConfigService::setStorePath(m_settingsDir.filePath(QStringLiteral("halvex-cloud.ini")));
}

ScreenshotStage::~ScreenshotStage()
{
    // Teardown order: the window goes first, taking the screen it parents, then the overlay and
    // the controller, and the service last. The service's destructor emits released, which ends
    // any suspended scripted operation.
    m_window.reset();
    m_qrScanPage.reset();
    m_controller.reset();
    m_service.reset();
    // An empty path clears the override once this stage is gone.
    ConfigService::setStorePath(QString());
}

void ScreenshotStage::storeConfiguration()
{
    ConfigService::saveConfig(QString::fromUtf8(sampleConfiguration));
}

void ScreenshotStage::start()
{
    m_window = std::make_unique<QWidget>();
    m_qrScanPage =
        std::make_unique<QrScanPageOverlay>(*m_window, nullptr, nullptr, [] { return std::make_unique<NoCamera>(); });

    VpnHomePageState::Facilities facilities;
    facilities.vpnService = m_service.get();
    facilities.qrScanPage = m_qrScanPage.get();
    VpnHomePageState::Options options;
    // Update checks are off, the connecting log poll is 20 ms and the tray delay is zero, which
    // keeps the run quick and free of outside calls.
    options.checkForUpdates = false;
    options.timings.connectingLogPoll = std::chrono::milliseconds(20);
    options.timings.trayInitializeDelay = std::chrono::milliseconds(0);
    m_controller = std::make_unique<VpnHomePageState>(facilities, options);

    m_window->setWindowTitle(QStringLiteral("Halvex Cloud"));
    HalvexTheme::darkTheme().applyTo(*m_window);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    TabPageContext context{*m_controller, m_pingRunner, nullptr};
    // A closed loopback port: the device list is never asked of anyone.
    context.natsFetch.port = 1;
    context.fetchDevices = m_deviceFetch;
    // The screen is parented to the window, which owns and deletes it; m_screen is only a raw
    // pointer into it.
    m_screen = new HomeScreen(context, m_window.get());
    layout->addWidget(m_screen);
    m_window->resize(windowSize);
    m_window->show();
    // The controller is started last, once the screen exists and the window is shown.
    m_controller->start();
}

bool ScreenshotStage::startReady()
{
    start();
    // Ready means initialized and not busy with auto-connect, the same busy flag configBusy waits
    // for.
    return waitUntil([this] { return m_controller->initialized() && !m_controller->autoConnectBusy(); });
}

void ScreenshotStage::selectTab(int index)
{
    m_controller->setTabIndex(index, true);
    settle();
}

bool ScreenshotStage::waitUntil(const std::function<bool()>& done, int limitMs)
{
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a limit of zero. A timeout returns false.
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each pass handles events for up to 20 ms and then sleeps 5 ms. With the default 5000 ms,
        // the condition is tested about every 5 to 25 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void ScreenshotStage::settle(int ms)
{
    // Unlike waitUntil, this always spends the whole time, 400 ms by default, whatever state is
    // reached.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QImage ScreenshotStage::grab()
{
    // Settling first keeps slides and ripples from being caught halfway in the image.
    settle();
    return m_window->grab().toImage();
}

} // namespace halvex::screenshots
