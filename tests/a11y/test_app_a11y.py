"""The real app, driven the way assistive software drives it: through the
AT-SPI accessibility bus, against a loopback stand-in service whose tunnel is
up and a lighthouse that lists three devices. The tests find each control by
its role and name, work it through its actions, read back its states, hear
what the app announces, and walk the window with Tab.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from a11y_session import Session  # noqa: E402
from atspi_client import AtSpiClient  # noqa: E402

session = None
at = None
P = None  # pyatspi, once the session's bus is known


def setUpModule():
    global session, at, P
    session = Session(os.path.join(os.environ["HALVEX_BINARY_DIR"], "bin"))

    def listen():
        # Listening before the app starts: it learns of the listener when
        # it joins the bus and sends every event from the first.
        global at, P
        at = AtSpiClient(session.env)
        P = at.pyatspi

    session.start(before_app=listen)
    try:
        at.find_app_window("Halvex Cloud")
        # Up: the service reports the tunnel and the handshake is in its log.
        at.find(P.ROLE_LABEL, "Connected", limit_s=60)
    except BaseException:
        output = session.app_output()
        tearDownModule()
        raise RuntimeError(f"the app did not come up; its output:\n{output}")


def tearDownModule():
    global session, at
    try:
        if at is not None:
            at.close()
    finally:
        at = None
        if session is not None:
            session.close()
            session = None


class AppTestCase(unittest.TestCase):
    def setUp(self):
        self.assertTrue(session.app_running(), f"the app is not running:\n{session.app_output()}")
        # Each test starts connected, whatever the one before left.
        self.select_tab("VPN")
        connect = at.find_all(P.ROLE_PUSH_BUTTON, "Connect")
        if connect:
            at.act(connect[0], "Press")
        at.find(P.ROLE_LABEL, "Connected", limit_s=30)

    def tearDown(self):
        self.assertTrue(session.app_running(), f"the app stopped:\n{session.app_output()}")

    def tab(self, name):
        return at.find(P.ROLE_PAGE_TAB, name)

    def select_tab(self, name):
        tab = self.tab(name)
        if not at.has_state(tab, P.STATE_SELECTED):
            at.act(tab, "Press")
            at.wait_for(lambda: at.has_state(tab, P.STATE_SELECTED), f'the tab "{name}" to be selected')
        return tab

    def device_items(self):
        devices = at.find(P.ROLE_LIST, "Devices")
        return at.wait_for(lambda: [item for item in at.children(devices) if item.getRole() == P.ROLE_LIST_ITEM],
                           "the device list to fill", limit_s=30)

    def device_item(self, name_start):
        def item():
            for candidate in self.device_items():
                if candidate.name.startswith(name_start):
                    return candidate
            return None

        return at.wait_for(item, f'the device "{name_start}"')


class TabsTest(AppTestCase):
    def test_tabs_are_a_page_tab_list_with_the_selected_one(self):
        tabs = at.find(P.ROLE_PAGE_TAB_LIST, "Tabs")
        self.assertEqual([child.name for child in at.children(tabs)], ["VPN", "Devices", "Logs", "Config"])
        for child in at.children(tabs):
            self.assertEqual(child.getRole(), P.ROLE_PAGE_TAB)
        self.select_tab("VPN")

        logs = self.tab("Logs")
        at.act(logs, "Press")
        at.wait_for(lambda: at.has_state(logs, P.STATE_SELECTED), "Logs to be selected")
        self.assertFalse(at.has_state(self.tab("VPN"), P.STATE_SELECTED))
        at.find(P.ROLE_TEXT, "Search logs")

        self.select_tab("VPN")
        self.assertFalse(at.has_state(logs, P.STATE_SELECTED))


class ConnectionTest(AppTestCase):
    def test_main_button_disconnects_and_connects_and_the_status_is_announced(self):
        self.select_tab("VPN")
        at.find(P.ROLE_LABEL, "home.example.net")
        since = at.mark()
        at.act(at.find(P.ROLE_PUSH_BUTTON, "Disconnect"), "Press")
        at.wait_for_announcement(since, "Disconnected")
        at.find(P.ROLE_LABEL, "Disconnected")

        since = at.mark()
        at.act(at.find(P.ROLE_PUSH_BUTTON, "Connect"), "Press")
        at.wait_for_announcement(since, "Connected to home.example.net")
        at.find(P.ROLE_PUSH_BUTTON, "Disconnect")


class DevicesTest(AppTestCase):
    def test_device_rows_read_as_their_cards_and_offer_their_actions(self):
        self.select_tab("Devices")
        prefix = session.devices.rsplit(".", 1)[0]
        office = self.device_item("office-desktop")
        self.assertEqual(office.name, f"office-desktop, {prefix}.5, Relayed via halvex, allowed")
        self.assertEqual(at.actions(office), ["Copy address", "Block"])
        build = self.device_item("build-box")
        self.assertEqual(build.name, f"build-box, {prefix}.7, Direct · 192.0.2.7:4242, blocked")
        self.assertEqual(at.actions(build), ["Copy address", "Allow"])
        halvex = self.device_item("halvex")
        self.assertEqual(halvex.name, f"halvex, {prefix}.1")
        self.assertEqual(at.actions(halvex), ["Copy address"])
        self.assertIn("Lighthouse, Relay", halvex.description)
        names = [item.name.split(",")[0] for item in self.device_items()]
        self.assertEqual(names, ["halvex", "office-desktop", "build-box"])

        # Blocking asks for a reconnection; allowing again reads as before.
        at.act(office, "Block")
        at.wait_for(lambda: self.device_item("office-desktop").name.endswith(", blocked"), "office-desktop blocked")
        at.find(P.ROLE_PUSH_BUTTON, "Reconnect")
        at.act(self.device_item("office-desktop"), "Allow")
        at.wait_for(lambda: self.device_item("office-desktop").name.endswith(", allowed"), "office-desktop allowed")

        since = at.mark()
        at.act(self.device_item("office-desktop"), "Copy address")
        at.wait_for_announcement(since, f"IP copied: {prefix}.5")


class SettingsTest(AppTestCase):
    def test_switches_are_check_boxes_with_their_state(self):
        self.select_tab("Config")
        for name in ("Auto-connect on startup", "Start at login"):
            box = at.find(P.ROLE_CHECK_BOX, name)
            self.assertFalse(at.has_state(box, P.STATE_CHECKED), name)
            self.assertIn("Toggle", at.actions(box))
        relays = at.find(P.ROLE_CHECK_BOX, "Use Relays")
        before = at.has_state(relays, P.STATE_CHECKED)
        at.act(relays, "Toggle")
        at.wait_for(lambda: at.has_state(relays, P.STATE_CHECKED) != before, "Use Relays to change")
        at.act(relays, "Toggle")
        at.wait_for(lambda: at.has_state(relays, P.STATE_CHECKED) == before, "Use Relays to change back")
        exit_node = at.find(P.ROLE_COMBO_BOX, "None")
        self.assertEqual(at.labelled_by(exit_node), ["Select Exit Node"])

    def test_icon_buttons_and_painted_texts_have_names(self):
        at.find(P.ROLE_PUSH_BUTTON, "Clear Config")
        at.find(P.ROLE_LABEL, "Cloud")
        self.select_tab("Logs")
        for name in ("Refresh", "Copy all", "Log level: Info"):
            at.find(P.ROLE_PUSH_BUTTON, name)
        lines = at.find(P.ROLE_LIST, "Log lines")
        self.assertTrue(any("Handshake message received" in line.name for line in at.children(lines)))
        self.select_tab("Devices")
        at.find(P.ROLE_PUSH_BUTTON, "Refresh")
        at.find(P.ROLE_LABEL, "Tessarine Devices")


class TabWalkTest(AppTestCase):
    """Tab goes through every control of the window in the order they show,
    each once, and comes back to where it started."""

    TABS = None  # set once pyatspi is known

    def setUp(self):
        super().setUp()
        # Changed settings (from the other tests) leave a banner with a
        # button of its own; reconnecting applies them and it goes.
        reconnect = at.find_all(P.ROLE_PUSH_BUTTON, "Reconnect")
        if reconnect:
            at.act(reconnect[0], "Press")
            at.gone(P.ROLE_PUSH_BUTTON, "Reconnect", limit_s=30)
            at.find(P.ROLE_LABEL, "Connected", limit_s=30)

    def identity(self, event):
        """The control a focus event is about: a tab stands for the tab bar,
        an item for its list, a drop-down is named by its label."""
        if event.role == P.ROLE_PAGE_TAB:
            return (P.ROLE_PAGE_TAB_LIST, "Tabs")
        if event.role in (P.ROLE_LIST_ITEM, P.ROLE_TABLE_CELL):
            parent = event.source.parent
            return (parent.getRole(), parent.name)
        if event.role == P.ROLE_COMBO_BOX:
            return (P.ROLE_COMBO_BOX, " ".join(at.labelled_by(event.source)))
        return (event.role, event.name)

    def next_focus(self, since, current):
        event = at.wait_for_event(
            since,
            lambda event: event.kind == "object:state-changed:focused" and event.detail == 1
            and self.identity(event) != current,
            f"the focus to move on from {current}")
        return self.identity(event)

    def walk(self):
        start = (P.ROLE_PAGE_TAB_LIST, "Tabs")
        tabs = at.find(P.ROLE_PAGE_TAB_LIST, "Tabs")
        if not at.has_state(tabs, P.STATE_FOCUSED):
            since = at.mark()
            at.grab_focus(tabs)
            self.assertEqual(self.next_focus(since, None), start)
        walked = [start]
        for _ in range(40):
            since = at.mark()
            at.press("Tab")
            control = self.next_focus(since, walked[-1])
            if control == start:
                return walked
            self.assertNotIn(control, walked, "reached twice")
            walked.append(control)
        self.fail(f"Tab never came back: {walked}")

    def walk_tab(self, tab, expected):
        self.select_tab(tab)
        walked = self.walk()
        readable = [(at.role_name(role), name) for role, name in walked]
        self.assertEqual(walked, expected, readable)
        # Every showing control that takes the focus was reached.
        focusable = {(node.getRole(), node.name) for node in at.descendants()
                     if at.has_state(node, P.STATE_FOCUSABLE)
                     and node.getRole() not in (P.ROLE_PAGE_TAB, P.ROLE_FRAME, P.ROLE_COMBO_BOX)}
        self.assertEqual(focusable - set(walked) - {(P.ROLE_PAGE_TAB_LIST, "Tabs")}, set(), readable)

    def test_vpn_tab(self):
        self.walk_tab("VPN", [
            (P.ROLE_PAGE_TAB_LIST, "Tabs"),
            (P.ROLE_PUSH_BUTTON, "Disconnect"),
            (P.ROLE_PUSH_BUTTON, "Resync via QR Code"),
            (P.ROLE_PUSH_BUTTON, "Resync via File"),
            (P.ROLE_PUSH_BUTTON, "Clear Config"),
        ])

    def test_config_tab(self):
        self.walk_tab("Config", [
            (P.ROLE_PAGE_TAB_LIST, "Tabs"),
            (P.ROLE_CHECK_BOX, "Auto-connect on startup"),
            (P.ROLE_CHECK_BOX, "Start at login"),
            (P.ROLE_CHECK_BOX, "Use Relays"),
            (P.ROLE_COMBO_BOX, "Select Exit Node"),
            (P.ROLE_PUSH_BUTTON, "Copy Config"),
            (P.ROLE_TEXT, "Configuration document"),
            (P.ROLE_PUSH_BUTTON, "Clear Config"),
        ])

    def test_logs_tab(self):
        self.walk_tab("Logs", [
            (P.ROLE_PAGE_TAB_LIST, "Tabs"),
            (P.ROLE_TEXT, "Search logs"),
            (P.ROLE_PUSH_BUTTON, "Refresh"),
            (P.ROLE_PUSH_BUTTON, "Copy all"),
            (P.ROLE_PUSH_BUTTON, "Log level: Info"),
            (P.ROLE_PUSH_BUTTON, "Export diagnostics…"),
            (P.ROLE_LIST, "Log lines"),
            (P.ROLE_PUSH_BUTTON, "Clear Config"),
        ])

    def test_devices_tab(self):
        self.walk_tab("Devices", [
            (P.ROLE_PAGE_TAB_LIST, "Tabs"),
            (P.ROLE_PUSH_BUTTON, "Refresh"),
            (P.ROLE_LIST, "Devices"),
            (P.ROLE_PUSH_BUTTON, "Clear Config"),
        ])


if __name__ == "__main__":
    unittest.main(verbosity=2)
