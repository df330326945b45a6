"""What a screen reader does, through AT-SPI: find the app's objects by role
and name, read their states, run their actions, press keys, and hear the
events the app sends. Every wait is on a state or an event, with an upper
bound; nothing sleeps for a fixed time.
"""

import ctypes
import os
import time

class AccessibilityError(AssertionError):
    pass


class Event:
    """One event as it was heard: its kind, and its source's name and role
    at that moment."""

    def __init__(self, kind, name, role, detail, source, data):
        self.kind = kind
        self.name = name
        self.role = role
        self.detail = detail
        self.source = source
        self.data = data

    def __repr__(self):
        return f"Event({self.kind}, {self.name!r}, {self.role}, {self.detail})"


class AtSpiClient:
    def __init__(self, env):
        # The accessibility library finds its bus through the session bus
        # and the display, read once when it loads.
        for variable in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[variable] = env[variable]
        import pyatspi
        from gi.repository import GLib

        self.pyatspi = pyatspi
        self.glib = GLib
        self.context = GLib.MainContext.default()
        # A tick so that a blocking turn of the loop comes back to look at
        # the clock even when no event arrives.
        self._tick = GLib.timeout_add(25, lambda: True)
        self.events = []
        pyatspi.Registry.registerEventListener(
            self._heard,
            "object:state-changed:focused",
            "object:state-changed:checked",
            "object:state-changed:selected",
            "object:property-change:accessible-name",
            "object:text-changed:insert",
        )
        self._keys = _Keyboard(env["DISPLAY"])
        self.frame = None

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(
            self._heard,
            "object:state-changed:focused",
            "object:state-changed:checked",
            "object:state-changed:selected",
            "object:property-change:accessible-name",
            "object:text-changed:insert",
        )
        self.glib.source_remove(self._tick)
        self._keys.close()

    # -- events ------------------------------------------------------------------

    def _heard(self, event):
        try:
            name = event.source.name
            role = event.source.getRole()
        except Exception:  # the object went while its event travelled
            name, role = None, None
        self.events.append(Event(event.type, name, role, event.detail1, event.source, event.any_data))

    def pump(self):
        self.context.iteration(True)

    def wait_for(self, condition, what, limit_s=20):
        deadline = time.monotonic() + limit_s
        while True:
            try:
                result = condition()
            except self.glib.Error:
                # An object went while it was being read (a tab's page goes
                # when another tab is chosen): not there yet, look again.
                result = None
            if result:
                return result
            if time.monotonic() > deadline:
                raise AccessibilityError(f"waited {limit_s} s for {what}")
            self.pump()

    def mark(self):
        """Where the events heard so far end; later waits look past it."""
        return len(self.events)

    def wait_for_event(self, since, predicate, what, limit_s=20):
        def found():
            for event in self.events[since:]:
                if predicate(event):
                    return event
            return None

        return self.wait_for(found, what, limit_s)

    def announcements(self, since):
        """What the app said since `since`, as the text its announcements
        inserted (a name read later may already be the next one)."""
        return [event.data for event in self.events[since:]
                if event.kind.startswith("object:text-changed:insert")
                and event.role == self.pyatspi.ROLE_NOTIFICATION]

    def wait_for_announcement(self, since, text, limit_s=20):
        try:
            return self.wait_for(lambda: text in self.announcements(since), f'the announcement "{text}"', limit_s)
        except AccessibilityError as error:
            raise AccessibilityError(f"{error}; heard {self.events[since:]}") from None

    # -- finding -------------------------------------------------------------------

    def find_app_window(self, title, limit_s=60):
        def window():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is None:
                    continue
                for child in app:
                    if child is not None and child.name == title and self.showing(child):
                        return child
            return None

        self.frame = self.wait_for(window, f'the window "{title}" on the accessibility bus', limit_s)
        return self.frame

    def state(self, accessible):
        if hasattr(accessible, "clear_cache"):
            accessible.clear_cache()
        return accessible.getState()

    def showing(self, accessible):
        return self.state(accessible).contains(self.pyatspi.STATE_SHOWING)

    def has_state(self, accessible, state):
        return self.state(accessible).contains(state)

    def descendants(self, root=None, into_lists=False):
        """Every showing object under `root`, depth first in the tree's order.
        The items of lists are left out unless asked for: a long log has
        thousands."""
        root = root or self.frame
        found = []

        def visit(node):
            try:
                children = list(node)
            except (self.glib.Error, ValueError):  # it went while the tree was read (its count reads -1)
                return
            for child in children:
                try:
                    if child is None or not self.showing(child):
                        continue
                    role = child.getRole()
                except (self.glib.Error, ValueError):  # it went while the tree was read
                    continue
                found.append(child)
                if role in (self.pyatspi.ROLE_LIST, self.pyatspi.ROLE_TABLE) and not into_lists:
                    continue
                visit(child)

        visit(root)
        return found

    def find_all(self, role, name=None, root=None, into_lists=False):
        def matches(node):
            try:
                return node.getRole() == role and (name is None or node.name == name)
            except (self.glib.Error, ValueError):  # it went after the walk found it: a row rebuilt meanwhile
                return False

        return [node for node in self.descendants(root, into_lists) if matches(node)]

    def find(self, role, name, root=None, limit_s=20, into_lists=False):
        def one():
            nodes = self.find_all(role, name, root, into_lists)
            return nodes[0] if nodes else None

        return self.wait_for(one, f'a showing {self.role_name(role)} named "{name}"', limit_s)

    def gone(self, role, name, root=None, limit_s=20):
        self.wait_for(lambda: not self.find_all(role, name, root), f'the {self.role_name(role)} "{name}" to go',
                      limit_s)

    def role_name(self, role):
        return getattr(role, "value_nick", str(role))

    def children(self, accessible):
        if hasattr(accessible, "clear_cache"):
            accessible.clear_cache()
        return [child for child in accessible if child is not None]

    # -- acting --------------------------------------------------------------------

    def labelled_by(self, accessible):
        """The names of what labels `accessible` (a label's buddy relation)."""
        names = []
        for relation in accessible.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def actions(self, accessible):
        action = accessible.queryAction()
        return [action.getName(i) for i in range(action.nActions)]

    def act(self, accessible, name):
        action = accessible.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if name not in names:
            raise AccessibilityError(f'"{accessible.name}" offers {names}, not "{name}"')
        action.doAction(names.index(name))

    def press(self, key, *modifiers):
        self._keys.press(key, modifiers, self.pyatspi)

    def grab_focus(self, accessible):
        accessible.queryComponent().grabFocus()


class _Keyboard:
    """Keys as the accessibility registry synthesizes them (XTest), by key
    code: the codes of this X server's keymap, looked up once."""

    def __init__(self, display_name):
        self._x = ctypes.CDLL("libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XStringToKeysym.restype = ctypes.c_ulong
        self._x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self._x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self._x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._x.XOpenDisplay(display_name.encode())
        if not self._display:
            raise AccessibilityError(f"cannot open the display {display_name}")
        self._codes = {}

    def code(self, name):
        if name not in self._codes:
            code = self._x.XKeysymToKeycode(self._display, self._x.XStringToKeysym(name.encode()))
            if code == 0:
                raise AccessibilityError(f"no key {name} on this keymap")
            self._codes[name] = code
        return self._codes[name]

    def press(self, key, modifiers, pyatspi):
        registry = pyatspi.Registry
        held = [self.code(modifier) for modifier in modifiers]
        for code in held:
            registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
        registry.generateKeyboardEvent(self.code(key), None, pyatspi.KEY_PRESSRELEASE)
        for code in reversed(held):
            registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None
