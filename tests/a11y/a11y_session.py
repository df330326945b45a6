"""The app under test as assistive software meets it: an X server (Xvfb), a
D-Bus session bus and the AT-SPI accessibility bus of the session's own, the
stand-in backend (service, nats-server, settings) and the real halvex_cloud
built in this tree.

Every process is started in a process group of its own, is sent SIGTERM when
this Python process dies, carries a marker in its environment, and is ended
with its group when the session closes; closing also checks that nothing with
the marker is left running.
"""

import ctypes
import json
import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import time
import uuid

MARKER = "HALVEX_A11Y_SESSION"
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class SessionError(RuntimeError):
    pass


def _read_line(stream, limit_s, what, prefix=""):
    """The first line from a child's pipe that starts with `prefix` (without
    it), or SessionError after `limit_s`."""
    deadline = time.monotonic() + limit_s
    data = b""
    while True:
        while b"\n" in data:
            line, data = data.split(b"\n", 1)
            text = line.decode(errors="replace").strip()
            if text.startswith(prefix):
                return text[len(prefix):]
        left = deadline - time.monotonic()
        if left <= 0:
            raise SessionError(f"{what}: nothing within {limit_s} s")
        ready, _, _ = select.select([stream], [], [], left)
        if not ready:
            continue
        chunk = os.read(stream if isinstance(stream, int) else stream.fileno(), 4096)
        if not chunk:
            raise SessionError(f"{what}: ended without saying it was ready ({data!r})")
        data += chunk


class Session:
    def __init__(self, binary_dir, lsan_suppressions=None):
        self.binary_dir = binary_dir
        self.lsan_suppressions = lsan_suppressions
        self.marker = uuid.uuid4().hex
        self.processes = []  # (name, Popen), in start order
        self.root = None
        self.env = None
        self.app = None
        # Loopback addresses of our own, so that sessions side by side differ.
        self.lighthouse = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.1"
        # The devices share the lighthouse's /24; the server's device is the lighthouse.
        self.devices = self.lighthouse.rsplit(".", 1)[0] + ".0"

    # -- processes -----------------------------------------------------------

    def _spawn(self, name, args, **kwargs):
        env = kwargs.pop("env", self.env)
        process = subprocess.Popen(
            args,
            env=env,
            start_new_session=True,
            preexec_fn=_die_with_parent,
            **kwargs,
        )
        self.processes.append((name, process))
        return process

    def _base_env(self):
        folders = {"HOME": "home", "XDG_RUNTIME_DIR": "run", "XDG_CONFIG_HOME": "config",
                   "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache"}
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", MARKER: self.marker}
        for variable, folder in folders.items():
            env[variable] = os.path.join(self.root, folder)
            os.makedirs(env[variable], mode=0o700, exist_ok=True)
        return env

    def start(self, before_app=None):
        """Starts everything; `before_app` runs once the buses are up and
        before the app starts (an accessibility client that must not miss
        the app's first events registers there)."""
        self.root = tempfile.mkdtemp(prefix="halvex-a11y-")
        try:
            self.env = self._base_env()
            self._start_x()
            self._start_session_bus()
            self._start_accessibility_bus()
            self._start_backend()
            if before_app:
                before_app()
            self._start_app()
        except BaseException:
            self.close()
            raise

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"],
                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = -1
            display = _read_line(read_end, 20, "Xvfb")
        finally:
            if write_end >= 0:
                os.close(write_end)
            os.close(read_end)
        self.env["DISPLAY"] = f":{display}"

    def _start_session_bus(self):
        bus = self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.stdout, 20, "dbus-daemon")

    def _start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.access(launcher, os.X_OK):
            raise SessionError("at-spi2-core is not installed (no at-spi-bus-launcher)")
        self._spawn("at-spi-bus-launcher", [launcher, "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_until(self._accessibility_bus_address, 20, "the AT-SPI bus to start")

    def _accessibility_bus_address(self):
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            env=self.env, capture_output=True, text=True, timeout=10)
        return reply.stdout.strip() if reply.returncode == 0 and reply.stdout.strip() else None

    def _start_backend(self):
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "halvex-cloud", "halvex-cloud.ini")
        env = dict(self.env, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
        backend = self._spawn("a11y_backend",
                              [os.path.join(self.binary_dir, "a11y_backend"), "--settings", settings,
                               "--lighthouse", self.lighthouse],
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.backend_stdin = backend.stdin
        ready = json.loads(_read_line(backend.stdout, 60, "a11y_backend", prefix="ready "))
        self.service_url = ready["serviceUrl"]
        self.service_binary_dir = ready["binaryDir"]

    def _start_app(self):
        env = dict(self.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "HALVEX_SERVICE_URL": self.service_url,
            "HALVEX_SERVICE_BINARY_DIR": self.service_binary_dir,
            # Ended by a signal, the app leaves what it holds; leaks are
            # the sanitized unit tests' business, not this one's.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.app_log = open(os.path.join(self.root, "app.log"), "wb")
        self.app = self._spawn("halvex_cloud", [os.path.join(self.binary_dir, "halvex_cloud")],
                               env=env, stdout=self.app_log, stderr=subprocess.STDOUT)

    def app_output(self):
        path = os.path.join(self.root, "app.log") if self.root else None
        if not path or not os.path.exists(path):
            return ""
        with open(path, "rb") as log:
            return log.read().decode(errors="replace")[-6000:]

    def app_running(self):
        return self.app is not None and self.app.poll() is None

    # -- waiting ---------------------------------------------------------------

    @staticmethod
    def wait_until(condition, limit_s, what, pump=None):
        deadline = time.monotonic() + limit_s
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise SessionError(f"waited {limit_s} s for {what}")
            if pump:
                pump()
            else:
                time.sleep(0.02)

    # -- the end ----------------------------------------------------------------

    def close(self):
        if getattr(self, "backend_stdin", None):
            try:
                self.backend_stdin.close()
            except OSError:
                pass
        for name, process in reversed(self.processes):
            self._end(process)
        self.processes.clear()
        if getattr(self, "app_log", None):
            self.app_log.close()
        leftovers = self._marked_processes()
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
        if leftovers:
            raise SessionError(f"processes left running after the session: {leftovers}")

    @staticmethod
    def _end(process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        # What the process started in its group goes too.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if process.poll() is None:
            process.wait(10)
        for stream in (process.stdout, process.stdin):
            if stream:
                stream.close()

    def _marked_processes(self):
        marker = f"{MARKER}={self.marker}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        return found
