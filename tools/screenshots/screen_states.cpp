/*
 * Holds the scripts that drive a fresh ScreenshotStage into each named screen state, and joins
 * them with the list and focus states into one table. Each arrange function sets the scripted
 * service's outcomes, starts the stage, prods the controller and then waits on a controller
 * predicate. The returned boolean says whether the state was reached. Many states build on others:
 * a connected state first goes through the disconnected one, which stores the sample configuration
 * before starting. Service fields such as start must be set before stage.start(), because start is
 * what leads to initialize.
 */
#include "screen_states.h"

#include "controller/vpn_home_page_state.h"
#include "screenshot_stage.h"

#include "screens/home/home_screen.h"

#include <QScrollArea>
#include <QScrollBar>

namespace halvex::screenshots {

namespace {

using Start = ScriptedVpnService::Start;
using Connect = ScriptedVpnService::Connect;

// With Start::hang, initialize stays suspended until the service is released, so there is nothing
// to wait for and the controller stays in its starting state for the grab.
bool loading(ScreenshotStage& stage)
{
    stage.service().start = Start::hang;
    stage.start();
    return true;
}

bool startFailed(ScreenshotStage& stage)
{
    // Start::fail makes initialize throw, so the state is reached once the controller has recorded
    // an initialization error.
    stage.service().start = Start::fail;
    stage.start();
    return ScreenshotStage::waitUntil([&] { return stage.controller().initializationError().has_value(); });
}

bool pairingRejected(ScreenshotStage& stage)
{
    // rejectPairing lets initialize succeed, but needsRepair and pairingError report the
    // rejection, and the controller must notice it.
    stage.service().start = Start::rejectPairing;
    stage.start();
    return ScreenshotStage::waitUntil([&] { return stage.controller().pairingRejected(); });
}

bool vpnWithoutConfiguration(ScreenshotStage& stage)
{
    // Nothing is stored first, so the ready stage shows the VPN tab without a configuration.
    return stage.startReady();
}

bool vpnDisconnected(ScreenshotStage& stage)
{
    // The store is filled before start, and the extra wait makes sure the controller has actually
    // picked the configuration up.
    ScreenshotStage::storeConfiguration();
    return stage.startReady() && ScreenshotStage::waitUntil([&] { return stage.controller().hasConfiguration(); });
}

bool connectWith(ScreenshotStage& stage, Connect outcome, const std::function<bool()>& reached)
{
    if (!vpnDisconnected(stage)) {
        return false;
    }
    // The outcome is set only after the stage is ready and just before _connect, so the scripted
    // connect answers with it.
    stage.service().connectOutcome = outcome;
    stage.controller()._connect();
    return ScreenshotStage::waitUntil(reached);
}

bool vpnConnecting(ScreenshotStage& stage)
{
    return connectWith(stage, Connect::hang, [&] { return stage.controller().connecting(); });
}

bool vpnConnected(ScreenshotStage& stage)
{
    return connectWith(stage, Connect::handshake, [&] { return stage.controller().connected(); });
}

bool vpnNoContact(ScreenshotStage& stage)
{
    if (!vpnConnected(stage)) {
        return false;
    }
    // setContact emits networkContactChanged, and the state is reached when the controller reports
    // that it has no network contact.
    stage.service().setContact(VpnService::NetworkContact::silent);
    return ScreenshotStage::waitUntil([&] { return stage.controller().noNetworkContact(); });
}

bool vpnError(ScreenshotStage& stage)
{
    // Connect::error only writes an error log line and leaves the status at "disconnected", so the
    // wait is on the status word the controller derives.
    return connectWith(stage, Connect::error, [&] { return stage.controller().statusWord() == u"Error"; });
}

bool configIdle(ScreenshotStage& stage)
{
    if (!vpnDisconnected(stage)) {
        return false;
    }
    stage.selectTab(VpnHomePageState::configTab);
    return true;
}

// The lower half of the Config tab: the copy row, the document, the version.
bool configDocument(ScreenshotStage& stage)
{
    if (!configIdle(stage)) {
        return false;
    }
    // The first scroll area under the widget named configTab is the Config tab's one. Setting its
    // bar to the maximum brings the tab's lower half into view.
    auto* scroll = stage.screen().findChild<QWidget*>(QStringLiteral("configTab"))->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return true;
}

bool configWithoutConfiguration(ScreenshotStage& stage)
{
    if (!stage.startReady()) {
        return false;
    }
    stage.selectTab(VpnHomePageState::configTab);
    return true;
}

bool configBusy(ScreenshotStage& stage)
{
    if (!configIdle(stage)) {
        return false;
    }
    // hangAutoConnect makes setAutoConnect suspend until the service is released, so the toggle
    // stays busy for as long as the stage lives.
    stage.service().hangAutoConnect = true;
    stage.controller()._toggleAutoConnect(true);
    return ScreenshotStage::waitUntil([&] { return stage.controller().autoConnectBusy(); });
}

bool reconnectBanner(ScreenshotStage& stage)
{
    if (!vpnConnected(stage)) {
        return false;
    }
    // There is no wait here: the banner flag is read straight after marking, and that value
    // decides the result.
    stage.controller()._markReconnectNeeded();
    return stage.controller().showsReconnectBanner();
}

bool snackBar(ScreenshotStage& stage)
{
    if (!vpnDisconnected(stage)) {
        return false;
    }
    stage.controller()._showSnackBar(QStringLiteral("Configuration imported successfully"));
    // There is no predicate for the snack bar, so settle lets its slide-in finish before the grab.
    ScreenshotStage::settle();
    return true;
}

} // namespace

const QList<ScreenState>& screenStates()
{
    // The function-local static is built once, on the first call. Its order, which is the render
    // order, is this file's states, then the list states, then the focus states.
    static const QList<ScreenState> states =
        QList<ScreenState>{
            {QStringLiteral("loading"), loading},
            {QStringLiteral("error"), startFailed},
            {QStringLiteral("error_repair"), pairingRejected},
            {QStringLiteral("vpn_no_config"), vpnWithoutConfiguration},
            {QStringLiteral("vpn_disconnected"), vpnDisconnected},
            {QStringLiteral("vpn_connecting"), vpnConnecting},
            {QStringLiteral("vpn_connected"), vpnConnected},
            {QStringLiteral("vpn_no_contact"), vpnNoContact},
            {QStringLiteral("vpn_error"), vpnError},
            {QStringLiteral("config_idle"), configIdle},
            {QStringLiteral("config_document"), configDocument},
            {QStringLiteral("config_no_config"), configWithoutConfiguration},
            {QStringLiteral("config_busy"), configBusy},
            {QStringLiteral("reconnect_banner"), reconnectBanner},
            {QStringLiteral("snack_bar"), snackBar},
        } +
        listScreenStates() + focusScreenStates();
    return states;
}

} // namespace halvex::screenshots
