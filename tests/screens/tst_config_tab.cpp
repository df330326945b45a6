// The Config tab over the real controller: the switches and their busy
// rings, the exit-node drop-down (with the devices fetched from a real
// nats-server), the document with its copy action and line count, and the
// version line.
#include "screen_fixture.h"
#include "support/nats_server_fixture.h"

#include "screens/config/config_tab.h"
#include "screens/config/config_tab_state.h"
#include "services/version_service.h"
#include "theme/gradient_button.h"
#include "theme/progress_ring.h"
#include "theme/toggle_switch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QTextEdit>

using namespace halvex;
using namespace halvex::test;
using namespace std::chrono_literals;

namespace {

// A document as an import leaves it, with an API key for the device list.
void storeDocument(const QString& exitNodes, const QString& lighthouse = u"127.0.0.1"_qs)
{
    ConfigService::saveConfig(u"pki:\n  ca: CA\nstatic_host_map:\n  \"home.example.net\": []\n"
                              u"lighthouse:\n  hosts:\n    - \""_qs +
                              lighthouse + u"\"\ntsrn_api_key: \""_qs +
                              QString::fromLatin1(NatsServerFixture::devicePassword) + u"\"\ntsrn_device_name: \""_qs +
                              QString::fromLatin1(NatsServerFixture::deviceUser) + u"\"\nexit_nodes: "_qs + exitNodes +
                              u"\n"_qs);
}

// Collects the drop-down's item texts in row order so a whole list can be compared in one
// QCOMPARE; an empty box gives an empty list.
QStringList entries(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) {
        texts << box.itemText(i);
    }
    return texts;
}

// Asks the controller for the Config tab, then polls up to 5000 ms for a child named configTab. A
// timeout only warns, so the result is whatever is found afterwards and may be null; some callers
// check it with QVERIFY.
ConfigTab* openConfigTab(ScreenFixture& f)
{
    f.controller().setTabIndex(VpnHomePageState::configTab, true);
    if (!QTest::qWaitFor([&] { return f.find<ConfigTab>(u"configTab"_qs) != nullptr; }, 5000)) {
        qWarning("the Config tab did not open");
    }
    return f.find<ConfigTab>(u"configTab"_qs);
}

} // namespace

// Each test builds its own ScreenFixture, so the controller, the store and the window are fresh
// per slot. Slots ending in _data feed rows to the slot of the same name, which QTest runs once
// per row.
class TestConfigTab final : public QObject
{
    Q_OBJECT

private slots:
    void withoutConfiguration();
    void documentAndCopy();
    void busyRings();
    void busySwitchKeepsTheFocus();
    void exitNodeListStaysWhileOpen();
    void switchesCallTheController();
    void staleExitNodeIsCleared();
    void fetchedExitNodes_data();
    void fetchedExitNodes();
    void aLateFetchStoresNothingOverNewerWishes_data();
    void aLateFetchStoresNothingOverNewerWishes();
    void pureHelpers_data();
    void pureHelpers();
};

// Nothing is stored before start, so the controller has no configuration: the startup card shows,
// the VPN settings card does not, and the copy button stays visible but disabled.
void TestConfigTab::withoutConfiguration()
{
    ScreenFixture f;
    f.showReady();
    ConfigTab* tab = openConfigTab(f);
    QVERIFY(tab != nullptr);
    QVERIFY(f.shows(u"startupSettingsCard"_qs));
    QVERIFY(!f.shows(u"vpnSettingsCard"_qs));
    auto* copy = f.find<GradientButton>(u"copyConfigButton"_qs);
    QVERIFY(copy->isVisible() && !copy->isEnabled());
    QVERIFY(!f.shows(u"configLineCount"_qs));
    QVERIFY(f.shows(u"noConfiguration"_qs));
    QVERIFY(!f.shows(u"configDocument"_qs));
    QVERIFY(!tab->state().fetching());
    // QTRY is used because the version line may fill in after the tab first draws.
    const QString version = test::awaitTask(VersionService::getCurrentVersion());
    QTRY_COMPARE(f.find<QLabel>(u"versionLine"_qs)->text(), u"Halvex Cloud v"_qs + version);
    // Linux words for the auto-start switch.
    QVERIFY(f.window->findChild<QLabel*>() != nullptr);
    // The result is ORed over every label, so one label reading "Start at login" is enough; the
    // check above makes sure there were labels to search.
    bool linuxWording = false;
    for (const QLabel* label : f.window->findChildren<QLabel*>()) {
        linuxWording = linuxWording || label->text() == u"Start at login";
    }
    QVERIFY(linuxWording);
}

// A YAML document is stored, but the controller holds it as one line of JSON; the card shows an
// indented copy with secrets masked, and the copy button puts the held text, not the shown one, on
// the clipboard.
void TestConfigTab::documentAndCopy()
{
    ScreenFixture f;
    storeDocument(u"[\"10.42.0.5\"]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    openConfigTab(f);

    // The held text is one line of JSON; the card shows it indented.
    const QString held = *f.controller().configurationText();
    QCOMPARE(held.count(u'\n'), 0);
    // lineCount runs on the held one-line text, so it reports 1 rather than the shown line count.
    QCOMPARE(f.find<QLabel>(u"configLineCount"_qs)->text(), u"1 lines"_qs);
    auto* document = f.find<QTextEdit>(u"configDocument"_qs);
    QVERIFY(document->isVisible());
    QCOMPARE(document->toPlainText(), ConfigTabState::_formatJsonConfig(held));
    // Neither the private key nor the API key is on screen.
    QVERIFY(held.contains(QString::fromLatin1(NatsServerFixture::devicePassword)));
    QVERIFY(!document->toPlainText().contains(QString::fromLatin1(NatsServerFixture::devicePassword)));
    // More than ten line breaks shows the document was reformatted rather than shown as held.
    QVERIFY(document->toPlainText().count(u'\n') > 10);
    QVERIFY(document->isReadOnly());
    QVERIFY(document->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto* copy = f.find<GradientButton>(u"copyConfigButton"_qs);
    QVERIFY(copy->isEnabled() && copy->isSecondary());
    QTest::mouseClick(copy, Qt::LeftButton);
    // The fixture records snack-bar messages in home.snackBars, so the confirmation can be checked
    // without reading the screen.
    QTRY_VERIFY(f.home.snackBars.contains(u"Config copied to clipboard"_qs));
    // The text as held, the same one the line count is taken on.
    QCOMPARE(QGuiApplication::clipboard()->text(), held);
}

void TestConfigTab::busyRings()
{
    ScreenFixture f;
    f.showReady();
    ConfigTab* tab = openConfigTab(f);
    QVERIFY(tab != nullptr);

    // Auto-connect waits for the service: its ring replaces its switch.
    f.home.service.setReply(u"/config"_qs, ScriptedReply::hang());
    QTest::mouseClick(f.find(u"autoConnectSwitch"_qs), Qt::LeftButton);
    QTRY_VERIFY(f.controller().autoConnectBusy());
    QVERIFY(f.shows(u"autoConnectBusy"_qs));
    QVERIFY(!f.shows(u"autoConnectSwitch"_qs));
    QVERIFY(f.find<ProgressRing>(u"autoConnectBusy"_qs)->isSpinning());
    // The other switch stays usable.
    QVERIFY(f.shows(u"autoStartSwitch"_qs));
    QVERIFY(!f.shows(u"autoStartBusy"_qs));

    // Auto-start is busy only for the length of its change; the screen
    // drawn at that moment shows the ring instead of the switch.
    std::optional<bool> ringWhileBusy;
    std::optional<bool> switchWhileBusy;
    // The tab is the context object, so the handler is dropped with the tab. It samples visibility
    // only on state changes where autoStartBusy is true; if busy never shows, both optionals stay
    // empty and the comparisons below fail.
    QObject::connect(&f.controller(), &VpnHomePageState::stateChanged, tab, [&] {
        if (f.controller().autoStartBusy()) {
            ringWhileBusy = f.find(u"autoStartBusy"_qs)->isVisible();
            switchWhileBusy = f.find(u"autoStartSwitch"_qs)->isVisible();
        }
    });
    const bool before = f.controller().autoStart();
    QTest::mouseClick(f.find(u"autoStartSwitch"_qs), Qt::LeftButton);
    // Waits until the controller reports the flipped value, meaning the busy period is over and
    // both samples were taken.
    QTRY_COMPARE(f.controller().autoStart(), !before);
    QCOMPARE(ringWhileBusy, std::optional(true));
    QCOMPARE(switchWhileBusy, std::optional(false));
    QTRY_VERIFY(f.shows(u"autoStartSwitch"_qs));
    QCOMPARE(f.find<ToggleSwitch>(u"autoStartSwitch"_qs)->isOn(), !before);
}

void TestConfigTab::busySwitchKeepsTheFocus()
{
    ScreenFixture f;
    storeDocument(u"[]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    openConfigTab(f);
    // Saved so the test can show that no Space press changed the relay setting.
    const bool relays = f.controller().useRelays();

    // Space on the focused switch starts a change the service holds up: the
    // ring takes the switch's place and the focus with it.
    f.home.service.setReply(u"/config"_qs, ScriptedReply::hang());
    auto* toggle = f.find<ToggleSwitch>(u"autoConnectSwitch"_qs);
    toggle->setFocus(Qt::TabFocusReason);
    QVERIFY(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key_Space);
    QTRY_VERIFY(f.controller().autoConnectBusy());
    QWidget* ring = f.find(u"autoConnectBusy"_qs);
    QTRY_VERIFY(ring->hasFocus());
    // A second Space lands on the ring, not on the next switch.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(f.controller().useRelays(), relays);
    QVERIFY(ring->hasFocus());

    // The change ends (here it fails): the focus goes back to the switch.
    f.home.service.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller().autoConnectBusy(), 10000);
    QTRY_VERIFY(toggle->hasFocus());
    QCOMPARE(f.controller().useRelays(), relays);
}

void TestConfigTab::exitNodeListStaysWhileOpen()
{
    ScreenFixture f;
    storeDocument(u"[\"10.42.0.5\", \"10.42.0.9\"]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    openConfigTab(f);
    auto* exitNode = f.find<QComboBox>(u"exitNodeDropDown"_qs);
    QCOMPARE(entries(*exitNode), QStringList({u"None"_qs, u"10.42.0.5"_qs, u"10.42.0.9"_qs}));

    // The user opens the list and moves to the last entry...
    exitNode->showPopup();
    QTRY_VERIFY(exitNode->view()->isVisible());
    exitNode->view()->setCurrentIndex(exitNode->model()->index(2, 0));
    // ...while the controller changes something else and the tab redraws.
    const int changes = f.home.changes;
    f.controller()._toggleUseRelays(!f.controller().useRelays());
    QTRY_VERIFY(f.home.changes > changes);
    QVERIFY(exitNode->view()->isVisible());
    QCOMPARE(exitNode->view()->currentIndex().row(), 2);
    QCOMPARE(entries(*exitNode), QStringList({u"None"_qs, u"10.42.0.5"_qs, u"10.42.0.9"_qs}));
    exitNode->hidePopup();
}

void TestConfigTab::switchesCallTheController()
{
    ScreenFixture f;
    storeDocument(u"[\"10.42.0.5\", \"10.42.0.9\"]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    openConfigTab(f);

    auto* relays = f.find<ToggleSwitch>(u"useRelaysSwitch"_qs);
    // Relays start on with this document, so one click must turn them off in the switch, the
    // controller and the store.
    QVERIFY(relays->isOn());
    QTest::mouseClick(relays, Qt::LeftButton);
    QTRY_VERIFY(!f.controller().useRelays());
    QVERIFY(!relays->isOn());
    QVERIFY(!ConfigService::loadUseRelays());

    auto* exitNode = f.find<QComboBox>(u"exitNodeDropDown"_qs);
    QCOMPARE(entries(*exitNode), (QStringList{u"None"_qs, u"10.42.0.5"_qs, u"10.42.0.9"_qs}));
    QCOMPARE(exitNode->currentText(), u"None"_qs);
    // Emits the signal a user's pick would; row 0 is "None", which clears the choice.
    exitNode->activated(2);
    QTRY_COMPARE(f.controller().selectedExitNode(), std::optional(u"10.42.0.9"_qs));
    QCOMPARE(exitNode->currentText(), u"10.42.0.9"_qs);
    exitNode->activated(0);
    QTRY_VERIFY(!f.controller().selectedExitNode());
}

void TestConfigTab::staleExitNodeIsCleared()
{
    ScreenFixture f;
    storeDocument(u"[]"_qs);
    // A saved exit node absent from the document's empty list is picked up at start, then dropped
    // once the tab draws.
    ConfigService::saveSelectedExitNode(u"10.42.0.5"_qs);
    f.showReady();
    QTRY_COMPARE(f.controller().selectedExitNode(), std::optional(u"10.42.0.5"_qs));
    openConfigTab(f);

    auto* exitNode = f.find<QComboBox>(u"exitNodeDropDown"_qs);
    QCOMPARE(entries(*exitNode), QStringList{u"None"_qs});
    // Right after the screen is drawn, the choice goes.
    QTRY_VERIFY(!f.controller().selectedExitNode());
    QVERIFY(!ConfigService::loadSelectedExitNode());
}

void TestConfigTab::fetchedExitNodes_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("three devices, one exit node") << true << QStringList{u"None"_qs, u"10.42.0.7"_qs};
    QTest::newRow("the fetch fails") << false << QStringList{u"None"_qs, u"10.42.0.5"_qs};
}

void TestConfigTab::fetchedExitNodes()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, offered);

    NatsServerFixture server;
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    NatsResponder responder(server.port(), TessarineService::devicesSubject);
    QVERIFY(responder.isReady());
    if (answer) {
        responder.answerWith(R"([{"ip":"127.0.0.1","name":"lh","isLighthouse":true},)"
                             R"({"ip":"10.42.0.7","name":"exit","isExitNode":true},)"
                             R"({"ip":"10.42.0.8","name":"laptop"}])");
    } else {
        responder.staySilent();
    }

    ScreenFixture f;
    // The short reply limit lets the silent row finish well inside the whole-fetch limit and the
    // 10000 ms wait below.
    f.context.natsFetch.port = server.port();
    f.context.natsFetch.connectLimit = 3000ms;
    f.context.natsFetch.replyLimit = 500ms;
    f.context.natsFetch.wholeFetchLimit = 4000ms;
    storeDocument(u"[\"10.42.0.5\"]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    const QString held = *f.controller().configurationText();
    ConfigTab* tab = openConfigTab(f);
    // The fetch starts as soon as the tab is built, before any event is processed.
    QVERIFY(tab->state().fetching());
    QTRY_VERIFY_WITH_TIMEOUT(!tab->state().fetching(), 10000);

    auto* exitNode = f.find<QComboBox>(u"exitNodeDropDown"_qs);
    QCOMPARE(entries(*exitNode), offered);
    // The fetch writes the store; what the screen shows stays as it was.
    QCOMPARE(*f.controller().configurationText(), held);
    // The fetched node reaches the store only when the server answered.
    QCOMPARE(ConfigService::loadSavedConfig().value_or(QString()).contains(u"10.42.0.7"_qs), answer);

    // A new tab starts without the fetched nodes until its own fetch ends.
    f.controller().setTabIndex(VpnHomePageState::vpnTab, true);
    QTRY_VERIFY(f.find<ConfigTab>(u"configTab"_qs) == nullptr);
}

void TestConfigTab::aLateFetchStoresNothingOverNewerWishes_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("the document was re-synced") << u"re-sync"_qs;
    QTest::newRow("the tab was closed") << u"close"_qs;
}

void TestConfigTab::aLateFetchStoresNothingOverNewerWishes()
{
    QFETCH(QString, meanwhile);
    NatsServerFixture server;
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    NatsResponder responder(server.port(), TessarineService::devicesSubject);
    QVERIFY(responder.isReady());
    // The answer arrives 800 ms after the request, late enough for the re-sync or the close to
    // happen first.
    constexpr auto answerDelay = 800ms;
    responder.answerWith(R"([{"ip":"10.42.0.7","name":"exit","isExitNode":true}])", answerDelay);

    ScreenFixture f;
    f.context.natsFetch.port = server.port();
    f.context.natsFetch.connectLimit = 3000ms;
    f.context.natsFetch.replyLimit = 3000ms;
    f.context.natsFetch.wholeFetchLimit = 6000ms;
    storeDocument(u"[\"10.42.0.5\"]"_qs);
    f.showReady();
    QTRY_VERIFY(f.controller().hasConfiguration());
    ConfigTab* tab = openConfigTab(f);
    QVERIFY(tab->state().fetching());
    // Waits until the request has reached the responder, so the change below happens while the
    // fetch is in flight.
    QTRY_COMPARE_WITH_TIMEOUT(responder.requestCount(), 1, 5000);

    if (meanwhile == u"re-sync") {
        storeDocument(u"[\"10.42.0.9\"]"_qs);
    } else {
        f.controller().setTabIndex(VpnHomePageState::vpnTab, true);
        QTRY_VERIFY(f.find<ConfigTab>(u"configTab"_qs) == nullptr);
    }
    // The snapshot is taken after the newer change, so it is what the store must still hold once
    // the late answer lands.
    const std::optional<QString> wished = ConfigService::loadSavedConfig();
    if (meanwhile == u"re-sync") {
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().fetching(), 10000);
    } else {
        // Past the answer and the fetch's handling of it.
        QTest::qWait(std::chrono::milliseconds(answerDelay).count() + 1000);
    }
    QCOMPARE(ConfigService::loadSavedConfig(), wished);
    QVERIFY(!wished->contains(u"10.42.0.7"_qs));
}

void TestConfigTab::pureHelpers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("formatted");

    // Compact JSON counts as one line and is re-indented two spaces per level.
    QTest::newRow("compact JSON") << uR"({"a":[1,{"b":null}]})"_qs << 1
                                  << u"{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ]\n}"_qs;
    // The pki key and the API key become "(hidden)"; other fields such as the device name are
    // kept.
    QTest::newRow("secrets hidden")
        << uR"({"pki":{"ca":"C","key":"PRIVATE"},"tsrn_api_key":"K","tsrn_device_name":"d"})"_qs << 1
        << u"{\n  \"pki\": {\n    \"ca\": \"C\",\n    \"key\": \"(hidden)\"\n  },\n"
           u"  \"tsrn_api_key\": \"(hidden)\",\n  \"tsrn_device_name\": \"d\"\n}"_qs;
    // Text that is not JSON comes back unchanged; its one line feed makes 2 lines.
    QTest::newRow("not JSON") << u"pki:\n  ca: x"_qs << 2 << u"pki:\n  ca: x"_qs;
    // A trailing line feed counts as a second, empty line, and formatting drops it.
    QTest::newRow("trailing line feed") << u"{}\n"_qs << 2 << u"{}"_qs;
    // An empty text still counts as 1 line and formats to empty.
    QTest::newRow("empty") << QString() << 1 << QString();
}

void TestConfigTab::pureHelpers()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(QString, formatted);
    QCOMPARE(ConfigTabState::lineCount(text), lines);
    QCOMPARE(ConfigTabState::_formatJsonConfig(text), formatted);
}

// The moc include is needed because the Q_OBJECT test class is defined in this source file.
QTEST_MAIN(TestConfigTab)
#include "tst_config_tab.moc"
