#!/usr/bin/env python3
"""Whole-program tests: the built heater-panel under a real X server.

Every test class starts its own Xvfb, a tray host (trayer) and a window manager (twm)
where the class wants them,
heater-sim on a pseudo-terminal behind ports/COM1, and heater-panel in a fresh working
directory that holds a copy of the plain theme. The plain theme paints each picture one
solid colour, so a single screenshot pixel tells which picture a control shows.

Paths come from the environment (ctest sets them):
  HP_PANEL        the built heater-panel
  HP_SIM          the built heater-sim
  HP_PLAIN_THEME  the rendered plain theme (Image/, sound/)
  HP_XCLOSE       xclose.py (default: the one beside this file)
  HP_EMULATOR     a command that runs the two programs (words separated by ";" or spaces), for
                  programs of another architecture: e.g. /usr/bin/qemu-aarch64-static
  HP_E2E_KEEP     set to 1 to keep the working directories (logs, line recording)

Run one class:  HP_PANEL=... python3 panel_driver.py -v LivePanelTest
"""

import atexit
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
# Out of every window and of the tray, so no button under it shows a hover face.
POINTER_REST = (SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1)

# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print on a finding: a
# sanitizer build reports into the program's output, and may carry on after it.
SANITIZER_REPORT = re.compile(r"ERROR: (?:AddressSanitizer|LeakSanitizer)|runtime error:")


def sanitizer_report(log):
    """The first sanitizer report in a program's output file, with the file's name; else None."""
    try:
        text = Path(log).read_text(errors="replace")
    except OSError:
        return None
    found = SANITIZER_REPORT.search(text)
    return f"{Path(log).name}: {text[found.start():found.start() + 3000]}" if found else None


# Longer than the toolkit's double-click interval.
DOUBLE_CLICK_GAP = 0.8

# More than ten silent seconds hide the window; give a slow machine room.
WATCHDOG_TIMEOUT = 40

MAIN_TITLE = "Панель управления отопителем."
# The main window's title while the link is lost and no notification area exists.
LOST_TITLE = MAIN_TITLE + " \u2014 нет связи"
DIALOG_TITLE = "Настройка порта."
PANEL_SIZE = (800, 420)
DEFAULT_POSITION = (0, 110)

# Picture number -> file under Image/, as the program loads them.
PICTURE_FILES = {
    3: "bar_pust80.png", 4: "bar_aktiv80.png", 9: "ImageB02.png", 10: "ImageB01.png",
    15: "ImageB10.png", 16: "ImageB09.png", 17: "Image001.png", 19: "Image003.png",
    20: "Image004.png", 22: "Image000.png", 23: "ImageK01.png", 24: "ImageK02.png",
    50: "32x32.png", 51: "32x32k.png",
}

# Control rectangles (x, y, width, height) in the main window's client area.
PORT_BUTTON = (710, 10, 80, 35)
STATUS_LINE = (1, 405, 150, 15)
BACKGROUND_PICTURE = (100, 10, 600, 295)


def bar_segment(n):
    return (10, 150 + 15 * (n - 100), 80, 15)


# The eleven command controls: control number, rectangle, bytes the heater must receive.
COMMAND_CONTROLS = [
    (99, (10, 67, 80, 80), b"VS+"),
    (111, (10, 315, 80, 80), b"VS-"),
    (98, (10, 10, 80, 45), b"VA+"),
    (119, (710, 159, 80, 80), b"TS+"),
    (118, (710, 315, 80, 80), b"TS-"),
    (112, (110, 315, 80, 80), b"P00"),
    (113, (210, 315, 80, 80), b"P02"),
    (114, (310, 315, 80, 80), b"P01"),
    (115, (410, 315, 80, 80), b"P03"),
    (116, (510, 315, 80, 80), b"R03"),
    (117, (610, 315, 80, 80), b"K03"),
]

# Port dialog controls, in its client area.
DIALOG_PORT_LIST = (100, 20, 100, 22)
DIALOG_OK = (65, 70, 80, 60)

TOOLS = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "trayer": "trayer",
    "twm": "twm",
    "openbox": "openbox",
    "xprop": "x11-utils",
    "import": "imagemagick",
    "xwininfo": "x11-utils",
}

# The settings file a first start leaves after an orderly close.
DEFAULT_SETTINGS_LINES = [
    "",
    "[Номер порта -1]",
    "Порт = 0",
    "[Цвет фона RGB]",
    "Фон R = 0",
    "Фон G = 0",
    "Фон B = 40",
    "[Цвет фона кнопок RGB]",
    "Фон кнопки R = 0",
    "Фон кнопки G = 0",
    "Фон кнопки B = 255",
    "[Цвет текста RGB]",
    "Цвет текста R = 255",
    "Цвет текста G = 255",
    "Цвет текста B = 0",
    "[Положение окна XY]",
    "X = 0",
    "Y = 110",
]


# Those lines as the file's bytes: the byte-order mark, CR LF after every line.
DEFAULT_SETTINGS = ("\ufeff" + "".join(line + "\r\n" for line in DEFAULT_SETTINGS_LINES)).encode()


def centre(rect):
    x, y, w, h = rect
    return (x + w // 2, y + h // 2)


def middle_of(pixels):
    """The middle of the box around some (x, y, ...) pixels: where a click hits a picture."""
    xs = [p[0] for p in pixels]
    ys = [p[1] for p in pixels]
    return ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)


def check_tools():
    missing = [f"{tool} (Debian package {package})" for tool, package in TOOLS.items()
               if shutil.which(tool) is None]
    if missing:
        raise RuntimeError("the whole-program tests need: " + ", ".join(missing) +
                           "; scripts/setup.sh installs them")


def required_path(variable, default=None):
    value = os.environ.get(variable, default)
    if not value:
        raise RuntimeError(f"{variable} is not set (the path of the built program or theme)")
    path = Path(value)
    if not path.exists():
        raise RuntimeError(f"{variable}={value} does not exist; build first")
    return path


def emulated(program):
    """The command that runs program: through HP_EMULATOR when that is set."""
    emulator = os.environ.get("HP_EMULATOR", "").replace(";", " ").split()
    return [*emulator, str(program)]


def remove_workdir(path):
    """Removes a test's working directory, unless HP_E2E_KEEP=1 asks to keep it."""
    if os.environ.get("HP_E2E_KEEP") == "1":
        print(f"\nkept {path}", file=sys.stderr)
    else:
        shutil.rmtree(path, ignore_errors=True)


def wait_until(what, condition, timeout, detail=None, interval=0.05):
    """Polls condition() until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            message = f"timed out after {timeout:g} s waiting for {what}"
            if detail:
                message += "\n" + detail()
            raise AssertionError(message)
        time.sleep(interval)


def plain_colour(theme_dir, picture):
    """The colour of a solid picture: its first pixel, read from the PNG itself."""
    data = (Path(theme_dir) / "Image" / PICTURE_FILES[picture]).read_bytes()
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    _, _, depth, colour_type = header
    if depth != 8 or colour_type not in (2, 6):
        raise RuntimeError(f"{PICTURE_FILES[picture]}: expected 8-bit RGB or RGBA")
    # Every PNG filter predicts the first pixel of the first row from zeros: it is stored as is.
    raw = zlib.decompress(idat)
    return tuple(raw[1:4])


# ---------------------------------------------------------------------------------------------
# Processes


class Processes:
    """Everything one test class started; stopped in reverse order, also on a failure."""

    live = []

    def __init__(self):
        self.procs = []
        self.logs = []
        Processes.live.append(self)

    def start(self, args, log=None, **kwargs):
        """Starts args in a process group of its own; its output goes to the file log."""
        out = open(log, "wb") if log else subprocess.DEVNULL
        try:
            proc = subprocess.Popen(args, start_new_session=True, preexec_fn=_die_with_parent,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out, **kwargs)
        finally:
            if log:
                out.close()
        self.procs.append(proc)
        if log and Path(log) not in self.logs:
            self.logs.append(Path(log))
        return proc

    @staticmethod
    def stop(proc, timeout=5.0):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()

    def stop_all(self):
        """Stops everything, then fails on a sanitizer report in any of their outputs: ours end
        orderly on SIGTERM, so their leak checks have run by then (a process killed outright
        never reports)."""
        while self.procs:
            self.stop(self.procs.pop())
        if self in Processes.live:
            Processes.live.remove(self)
        reports = [report for report in map(sanitizer_report, self.logs) if report]
        self.logs = []
        if reports:
            raise AssertionError("\n".join(reports))


_LIBC = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # Should the driver itself be killed outright, the kernel ends its children too.
    _LIBC.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _stop_everything():
    for procs in list(Processes.live):
        procs.stop_all()


atexit.register(_stop_everything)


def _terminated(*_):
    # Raised as an interrupt, which unittest lets through, so the clean-ups run at once.
    raise KeyboardInterrupt("terminated")


signal.signal(signal.SIGTERM, _terminated)


# ---------------------------------------------------------------------------------------------
# X server and X tools


class Screenshot:
    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def pixels(self, rect):
        x0, y0, w, h = rect
        for y in range(max(0, y0), min(self.height, y0 + h)):
            for x in range(max(0, x0), min(self.width, x0 + w)):
                yield x, y, self.pixel(x, y)

    def crop(self, rect):
        x0, y0, w, h = rect
        rows = [self.data[((y0 + y) * self.width + x0) * 3:((y0 + y) * self.width + x0 + w) * 3]
                for y in range(h)]
        return b"".join(rows)


def same_colour(a, b, tolerance=2):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def read_report(read_end, program, what, log, timeout=30):
    """One line that a program writes to the pipe it was handed (then closed here)."""
    line = b""
    deadline = time.monotonic() + timeout
    try:
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RuntimeError(f"{program} did not report {what} in {timeout} s")
            chunk = os.read(read_end, 256)
            if not chunk:
                raise RuntimeError(f"{program} ended before reporting {what}; see {log}")
            line += chunk
    finally:
        os.close(read_end)
    return line.decode().strip()


class XServer:
    """An Xvfb on a free display (it picks the number itself and tells it through -displayfd).
    With reset, it resets whenever its last client leaves, as xvfb-run's and xinit's do."""

    def __init__(self, procs, workdir, reset=False):
        self.procs = procs
        read_end, write_end = os.pipe()
        self.proc = procs.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp",
             *([] if reset else ["-noreset"])],
            pass_fds=(write_end,), log=workdir / "Xvfb.log")
        os.close(write_end)
        number = read_report(read_end, "Xvfb", "its display", "Xvfb.log")
        self.display = ":" + number
        runtime = workdir / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("QT_QPA_PLATFORM", "XAUTHORITY")}
        # No session bus unless a test gives one (SessionBus): an empty address, so nothing
        # falls back to the desktop's bus or starts one of its own for the display.
        self.env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=str(runtime), DBUS_SESSION_BUS_ADDRESS="")

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=20, check=True).stdout
        if len(data) != SCREEN_WIDTH * SCREEN_HEIGHT * 3:
            raise RuntimeError(f"import gave {len(data)} bytes, not a {SCREEN_WIDTH}x"
                               f"{SCREEN_HEIGHT} RGB screen")
        return Screenshot(data, SCREEN_WIDTH, SCREEN_HEIGHT)

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1",
                 "mousemove", "--sync", str(POINTER_REST[0]), str(POINTER_REST[1]))

    def keys(self, *names):
        self.run("xdotool", "key", "--delay", "30", *names)

    def search(self, *criteria):
        out = self.run("xdotool", "search", *criteria, check=False)
        return [int(w) for w in out.split()]

    def window_info(self, window):
        """Map state and absolute geometry, or None when the window no longer exists."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                                capture_output=True, timeout=20)
        if result.returncode != 0:
            return None
        text = result.stdout.decode(errors="replace")

        def number(label):
            return int(re.search(label + r":\s+(-?\d+)", text).group(1))

        return {
            "state": re.search(r"Map State:\s+(\w+)", text).group(1),
            "rect": (number("Absolute upper-left X"), number("Absolute upper-left Y"),
                     number("Width"), number("Height")),
        }

    def viewable(self, window):
        info = self.window_info(window)
        return info is not None and info["state"] == "IsViewable"

    def wm_state(self, window):
        """The state a window manager keeps in WM_STATE: 1 normal, 3 iconic, 0 withdrawn;
        None while no window manager holds the window."""
        out = self.run("xprop", "-id", str(window), "WM_STATE", check=False)
        found = re.search(r"window state:\s+(\w+)", out)
        return {"Withdrawn": 0, "Normal": 1, "Iconic": 3}.get(found.group(1)) if found else None

    def main_windows(self, *options):
        """The windows that carry the main window's title (xdotool search options first)."""
        return self.search(*options, "--name", "^" + re.escape(MAIN_TITLE) + "$")

    def title(self, window):
        """The window's _NET_WM_NAME, or None."""
        out = subprocess.run(["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_NAME", "8u",
                              "_NET_WM_NAME"], env={**self.env, "LC_ALL": "C.UTF-8"},
                             capture_output=True, timeout=20).stdout.decode(errors="replace")
        found = re.search(r'_NET_WM_NAME = "(.*)"', out)
        return found.group(1) if found else None

    def icon_colour(self, window):
        """The colour in the middle of the first picture of the window's _NET_WM_ICON, or None."""
        # Only as far as a 64 x 64 first picture: the program's own icon comes in large sizes.
        out = self.run("xprop", "-len", str(4 * (2 + 64 * 64)), "-id", str(window), "-notype",
                       "32c", "_NET_WM_ICON", check=False)
        numbers = [int(n) for n in re.findall(r"\d+", out.partition("=")[2])]
        if len(numbers) < 2:
            return None
        width, height = numbers[:2]
        middle = 2 + (height // 2) * width + width // 2
        if middle >= len(numbers):
            return None
        argb = numbers[middle]
        return ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)

    def initial_state(self, window):
        """The state the program asks to be mapped in (WM_HINTS): 1 normal, 3 iconic, or None."""
        out = self.run("xprop", "-id", str(window), "WM_HINTS", check=False)
        found = re.search(r"Initial state is (\w+) State", out)
        return {"Normal": 1, "Iconic": 3}.get(found.group(1)) if found else None

    def frame_rect(self, window):
        """The outer rectangle, border included, of the frame a window manager put around
        window; None while the window is not framed."""
        tree = self.run("xwininfo", "-id", str(window), "-tree", check=False)
        root = re.search(r"Root window id:\s+(0x[0-9a-f]+)", tree)
        parent = re.search(r"Parent window id:\s+(0x[0-9a-f]+)", tree)
        if not root or not parent or parent.group(1) == root.group(1):
            return None
        text = self.run("xwininfo", "-id", parent.group(1), check=False)
        numbers = [re.search(label + r":\s+(-?\d+)", text) for label in
                   ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                    "Border width")]
        if not all(numbers):
            return None
        x, y, w, h, border = (int(n.group(1)) for n in numbers)
        return (x, y, w + 2 * border, h + 2 * border)


class SessionBus:
    """A private session bus: a dbus-daemon with a configuration and a socket of its own. Only
    the processes handed its address (env()) use it. `services` lets it start the D-Bus
    services installed on the machine (as a desktop's bus does), with `service_env` as their
    environment; `any_user` lets other users than this one connect."""

    def __init__(self, procs, workdir, services=False, service_env=None, any_user=False):
        folder = workdir / "bus"
        folder.mkdir(mode=0o755)
        config = folder / "session.conf"
        config.write_text(
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig>\n"
            "  <type>session</type>\n"
            f"  <listen>unix:path={folder / 'socket'}</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            + ("  <servicedir>/usr/share/dbus-1/services</servicedir>\n" if services else "")
            + '  <policy context="default">\n'
            + ('    <allow user="*"/>\n' if any_user else "")
            + '    <allow send_destination="*" eavesdrop="true"/>\n'
            '    <allow eavesdrop="true"/>\n'
            '    <allow own="*"/>\n'
            "  </policy>\n"
            "</busconfig>\n")
        read_end, write_end = os.pipe()
        env = dict(service_env or os.environ)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = procs.start(
            ["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}",
             f"--print-address={write_end}"],
            pass_fds=(write_end,), env=env, log=workdir / "dbus-daemon.log")
        os.close(write_end)
        self.address = read_report(read_end, "dbus-daemon", "its address", "dbus-daemon.log")

    def env(self, base):
        return {**base, "DBUS_SESSION_BUS_ADDRESS": self.address}

    def connect(self):
        """A connection of the test's own (python3-dbus), for calls without a main loop."""
        import dbus
        return dbus.bus.BusConnection(self.address)


def start_twm(procs, x, workdir):
    procs.start(["twm", "-f", str(HERE / "twmrc")], env=x.env, log=workdir / "twm.log")


def start_openbox(procs, x, workdir):
    """openbox with our own small configuration; returns once it manages the screen."""
    proc = procs.start(["openbox", "--config-file", str(HERE / "openbox-rc.xml")], env=x.env,
                       log=workdir / "openbox.log")

    def running():
        if proc.poll() is not None:
            raise AssertionError(f"openbox ended with {proc.returncode}; see openbox.log")
        return "window id #" in x.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)

    wait_until("openbox to manage the screen", running, 20)


class Trayer:
    """The tray host, a fixed 64 x 32 strip at the top right of the screen."""

    def __init__(self, procs, x, workdir):
        self.x = x
        self.proc = procs.start(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
             "64", "--heighttype", "pixel", "--height", "32", "--transparent", "false"],
            env=x.env, log=workdir / "trayer.log")
        self.rect = wait_until("trayer's window", self._find_rect, 20)

    def _find_rect(self):
        for window in self.x.search("--class", "trayer"):
            info = self.x.window_info(window)
            if info and info["state"] == "IsViewable" and info["rect"][2] >= 32:
                return info["rect"]
        return None

    def pixels_of(self, shot, colour):
        return [(x, y) for x, y, p in shot.pixels(self.rect) if same_colour(p, colour)]


# ---------------------------------------------------------------------------------------------
# One program run


class PanelRun:
    """heater-sim behind ports/COM1 and heater-panel, in a fresh working directory."""

    def __init__(self, procs, x, workdir, theme):
        self.procs, self.x, self.dir = procs, x, workdir
        self.theme = Path(theme)
        for folder in ("Image", "sound"):
            shutil.copytree(self.theme / folder, workdir / folder)
        self.settings = workdir / "Ardo_Setup.ini"
        self.record = workdir / "line.rec"
        self.control_path = workdir / "control.fifo"
        self.env = x.env  # the panel's
        self.sim = None
        self.panel = None
        self.main_window = None
        self.origin = None
        self.exit_code = None

    # -- starting and stopping

    def start_sim(self, *extra):
        self.sim = self.procs.start(
            [*emulated(required_path("HP_SIM")), "--dir", str(self.dir), "--port", "COM1",
             "--no-drift", "--record", str(self.record), "--control", str(self.control_path),
             "--log", str(self.dir / "heater-sim.log"), *extra],
            log=self.dir / "heater-sim.out")
        link = self.dir / "ports" / "COM1"

        def linked():
            if self.sim.poll() is not None:
                raise AssertionError(f"heater-sim ended with {self.sim.returncode} at start\n"
                                     + self.diagnostics())
            return link.is_symlink() and self.control_path.exists()

        wait_until("heater-sim's link ports/COM1", linked, 20, self.diagnostics)

    def start_panel(self, command=None, log=None, env=None, cwd=None):
        """Starts the panel in the run's folder (or command there, which must end by running
        it) and waits for its main window."""
        self.panel = self.procs.start(command or emulated(required_path("HP_PANEL")),
                                      cwd=cwd or self.dir, env=env or self.env,
                                      log=log or self.dir / "heater-panel.log")
        return self.wait_for_main_window()

    def wait_for_main_window(self, known=()):
        """Waits for a main window on show besides the known ones (another panel's), while the
        started process runs; returns its rectangle."""
        def shown():
            if self.panel.poll() is not None:
                raise AssertionError(f"heater-panel ended with {self.panel.returncode} at start"
                                     + "\n" + self.diagnostics())
            for window in self.x.main_windows():
                info = self.x.window_info(window)
                if window not in known and info and info["state"] == "IsViewable":
                    return window, info["rect"]
            return None

        self.main_window, rect = wait_until("the main window", shown, 60, self.diagnostics)
        self.origin = rect[:2]
        return rect

    def close(self):
        """Sends the window manager's close request and waits for the process to end."""
        if self.exit_code is None:
            self.request_close(self.main_window)
            try:
                self.exit_code = self.panel.wait(60)
            except subprocess.TimeoutExpired:
                raise AssertionError("heater-panel did not end after a close request\n"
                                     + self.diagnostics())
        return self.exit_code

    def diagnostics(self):
        text = []
        for name in ("heater-panel.log", "heater-sim.log", "heater-sim.out"):
            path = self.dir / name
            if path.exists():
                lines = path.read_text(errors="replace").splitlines()[-15:]
                text.append(f"--- last lines of {name}:\n" + "\n".join(lines))
        return "\n".join(text)

    # -- the heater's side

    def control(self, *lines):
        with open(self.control_path, "w") as fifo:
            fifo.write("".join(line + "\n" for line in lines))

    def line_chunks(self):
        chunks = []
        if self.record.exists():
            for line in self.record.read_text().splitlines():
                words = line.split()
                if len(words) >= 3 and not line.startswith("#"):
                    chunks.append((float(words[0]), words[1], bytes.fromhex("".join(words[2:]))))
        return chunks

    def received(self):
        """Every byte the heater has received from the panel, in order."""
        return b"".join(data for _, direction, data in self.line_chunks() if direction == "rx")

    # -- the panel's side

    def to_screen(self, x, y):
        return (self.origin[0] + x, self.origin[1] + y)

    def screen_rect(self, rect):
        return (*self.to_screen(rect[0], rect[1]), rect[2], rect[3])

    def click_control(self, rect):
        self.x.click(*self.to_screen(*centre(rect)))

    def client_pixel(self, shot, x, y):
        return shot.pixel(*self.to_screen(x, y))

    def status_colour(self, shot=None):
        """'red', 'green' or None, from the text pixels of the status line."""
        shot = shot or self.x.screenshot()
        red = green = 0
        for _, _, (r, g, b) in shot.pixels(self.screen_rect(STATUS_LINE)):
            if r >= 150 and g <= 80:
                red += 1
            elif g >= 150 and r <= 80:
                green += 1
        if red and not green:
            return "red"
        if green and not red:
            return "green"
        return None

    def main_viewable(self):
        return self.x.viewable(self.main_window)

    def dialog(self):
        """The port dialog's window and client rectangle while it is on show, else None."""
        for window in self.x.search("--name", "^" + re.escape(DIALOG_TITLE) + "$"):
            info = self.x.window_info(window)
            if info and info["state"] == "IsViewable":
                return window, info["rect"]
        return None

    def popup(self, known):
        """The drop-down's list: a tall window of the program besides the known ones."""
        for window in self.x.search("--onlyvisible", "--pid", str(self.panel.pid)):
            info = self.x.window_info(window)
            if window not in known and info and info["state"] == "IsViewable" \
                    and info["rect"][3] >= 100:
                return window
        return None

    def request_close(self, window):
        subprocess.run([sys.executable, str(required_path("HP_XCLOSE", HERE / "xclose.py")),
                        str(window)], env=self.x.env, check=True, timeout=20)

    def alive(self):
        return self.panel is not None and self.panel.poll() is None


# ---------------------------------------------------------------------------------------------
# Test classes


class E2ETest(unittest.TestCase):
    """Starts an X server (with or without a tray host) and one program run per class."""

    with_tray = True
    with_window_manager = False

    @classmethod
    def setUpClass(cls):
        check_tools()
        cls.theme = required_path("HP_PLAIN_THEME")
        required_path("HP_PANEL")
        required_path("HP_SIM")
        cls.workdir = Path(tempfile.mkdtemp(prefix="hp-e2e-"))
        cls.addClassCleanup(cls._remove_workdir)
        cls.procs = Processes()
        cls.addClassCleanup(cls.procs.stop_all)
        cls.x = XServer(cls.procs, cls.workdir)
        # The window manager first, as a desktop starts it before its panels.
        if cls.with_window_manager:
            cls.start_window_manager()
        cls.tray = Trayer(cls.procs, cls.x, cls.workdir) if cls.with_tray else None
        run_dir = cls.workdir / "run"
        run_dir.mkdir()
        cls.app = PanelRun(cls.procs, cls.x, run_dir, cls.theme)
        cls.prepare(cls.app)
        cls.app.start_sim(*cls.sim_arguments(cls.app))
        cls.window_rect = cls.app.start_panel()
        cls.after_start(cls.app)

    @classmethod
    def start_window_manager(cls):
        start_twm(cls.procs, cls.x, cls.workdir)

    @classmethod
    def prepare(cls, app):
        pass

    @classmethod
    def sim_arguments(cls, app):
        return ()

    @classmethod
    def after_start(cls, app):
        pass

    @classmethod
    def _remove_workdir(cls):
        remove_workdir(cls.workdir)

    def tearDown(self):
        # A panel that ended at a close request in this test has its leak report there; the rest
        # are read when the class stops its processes.
        report = sanitizer_report(self.app.dir / "heater-panel.log")
        self.assertIsNone(report, report)

    def colour(self, picture):
        return plain_colour(self.theme, picture)

    def wait_for(self, what, condition, timeout=10.0):
        return wait_until(what, condition, timeout, self.app.diagnostics)

    def wait_for_status(self, colour, timeout=10.0):
        self.wait_for(f"the status line in {colour}",
                      lambda: self.app.status_colour() == colour, timeout)

    def wait_for_visible(self, visible, timeout=10.0):
        self.wait_for("the main window " + ("shown" if visible else "hidden"),
                      lambda: self.app.main_viewable() == visible, timeout)

    def assert_window_face(self, lost):
        """The main window's title and icon: those of a lost link (picture 51), or the usual."""
        window = self.app.main_window
        title = LOST_TITLE if lost else MAIN_TITLE
        self.wait_for(f"the title {title!r}", lambda: self.x.title(window) == title)
        icon = self.x.icon_colour(window)
        self.assertEqual(same_colour(icon, self.colour(51)), lost,
                         f"the window's icon shows {icon}; picture 51 is {self.colour(51)}")

    def tray_shows(self, picture):
        return bool(self.tray.pixels_of(self.x.screenshot(), self.colour(picture)))

    def wait_for_tray(self, picture, timeout=10.0):
        self.wait_for(f"the tray icon showing picture {picture}",
                      lambda: self.tray_shows(picture), timeout)

    def lit_bar_segments(self, shot):
        """How many of the fan bar's eleven segments show the lit picture."""
        lit = self.colour(4)
        return sum(same_colour(self.app.client_pixel(shot, *centre(bar_segment(n))), lit)
                   for n in range(100, 111))

    def wait_for_screen(self, what, condition, timeout=10.0):
        """Takes screenshots until condition(shot) holds; returns the moment the first such
        screenshot began (time.monotonic()), so a latency measured to it leaves out the time
        the screenshot itself took."""
        moment = []

        def shown():
            began = time.monotonic()
            if condition(self.x.screenshot()):
                moment.append(began)
                return True
            return False

        self.wait_for(what, shown, timeout)
        return moment[0]


class FirstStartTest(E2ETest):
    """A first start without a settings file, then a close request."""

    @classmethod
    def after_start(cls, app):
        # The file gets its defaults before the window opens, so a start that never ends
        # orderly keeps them.
        cls.bytes_at_start = app.settings.read_bytes() if app.settings.exists() else None
        cls.icon_at_start = wait_until(
            "the tray icon", lambda: cls.tray.pixels_of(cls.x.screenshot(),
                                                        plain_colour(cls.theme, 50)),
            20, app.diagnostics)

    def test_default_settings_are_written_at_start_and_kept_by_the_close(self):
        self.assertEqual(self.bytes_at_start, DEFAULT_SETTINGS,
                         "Ardo_Setup.ini should hold the defaults as soon as the window is up")
        self.assertEqual(self.window_rect, (*DEFAULT_POSITION, *PANEL_SIZE))
        self.assertEqual(self.app.close(), 0)
        self.assertEqual(self.app.settings.read_bytes(), DEFAULT_SETTINGS)

    def test_tray_icon_is_gone_after_close(self):
        self.assertTrue(self.icon_at_start)
        self.assertEqual(self.app.close(), 0)
        self.assertIsNone(self.tray.proc.poll(), "trayer itself should still run")
        self.wait_for("the tray icon to leave the tray", lambda: not self.tray_shows(50))


def silent_unit(app):
    """heater-sim's arguments for a unit that sends nothing from the start."""
    script = app.dir / "silent.script"
    script.write_text("silence\n")
    return ("--script", str(script))


class LivePanelCases:
    """A mix-in for E2ETest classes whose scenarios share one run of a panel with its port open:
    each starts with the window up and the status line green."""

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def setUp(self):
        # A test that failed half-way must not be mistaken for the next test's fault.
        self.assertTrue(self.app.alive(), "heater-panel is no longer running")
        self.wait_for_visible(True)
        self.wait_for_status("green")


class LivePanelTest(LivePanelCases, E2ETest):
    """A running panel with the simulated unit sending frames: one program run for all."""

    def test_every_command_button_sends_its_three_bytes(self):
        before = len(self.app.received())
        expected = b""
        for control, rect, command in COMMAND_CONTROLS:
            with self.subTest(control=control, command=command):
                self.app.click_control(rect)
                expected += command
                self.wait_for(f"{command.decode()} from control {control}",
                              lambda: len(self.app.received()) - before >= len(expected))
                self.assertEqual(self.app.received()[before:], expected)

    def wait_for_look(self, what, expected):
        """Waits until every named client pixel shows its picture's colour."""
        wrong = {}

        def all_shown():
            shot = self.x.screenshot()
            wrong.clear()
            for name, ((x, y), picture) in expected.items():
                actual = self.app.client_pixel(shot, x, y)
                if not same_colour(actual, self.colour(picture)):
                    wrong[name] = actual
            return not wrong

        try:
            self.wait_for(what, all_shown)
        except AssertionError:
            self.fail(f"{what}: " + ", ".join(
                f"{name} is {'%02X%02X%02X' % wrong[name]}, not picture {expected[name][1]}"
                for name in wrong))

    def test_status_frame_moves_the_panel(self):
        # Overlays take their picture's size at their own top-left corner; a blank overlay
        # is small, so the middle of its place shows the background picture 17.
        overlay_95, overlay_94 = (365 + 33 // 2, 100 + 95 // 2), (335 + 98 // 2, 230 + 36 // 2)
        button = {n: (x + 40, 355) for n, x in ((113, 210), (116, 510), (117, 610))}

        # From a known look, whatever the earlier tests left on the panel.
        self.app.control("set auto 0", "set fan 0", "set mode 3", "set recirc 0",
                         "set compressor 0", "frame")
        before = {f"segment {n}": (centre(bar_segment(n)), 3) for n in range(100, 111)}
        before.update({"button 113": (button[113], 10), "overlay 95": (overlay_95, 17),
                       "overlay 94": (overlay_94, 17), "button 116": (button[116], 16),
                       "button 117": (button[117], 23)})
        self.wait_for_look("a frame of a resting heater", before)

        self.app.control("set fan 5", "set mode 2", "set recirc 1", "set compressor 1", "frame")
        after = {f"segment {n}": (centre(bar_segment(n)), 4 if n >= 106 else 3)
                 for n in range(100, 111)}
        after.update({"button 113": (button[113], 9), "overlay 95": (overlay_95, 19),
                      "overlay 94": (overlay_94, 20), "button 116": (button[116], 15),
                      "button 117": (button[117], 24)})
        self.wait_for_look("the frame on the panel", after)

    def test_pulled_device_turns_the_status_red_until_it_returns(self):
        self.app.control("hangup")
        self.wait_for_status("red")
        self.app.control("return")
        self.wait_for_status("green")
        self.assertTrue(self.app.alive())

    def test_tray_icon_hides_and_shows_the_window(self):
        self.wait_for_tray(50)
        icon = self.tray.pixels_of(self.x.screenshot(), self.colour(50))
        x, y = middle_of(icon)
        self.x.click(x, y)
        first_click = time.monotonic()
        self.wait_for_visible(False)
        self.assertEqual(self.x.main_windows("--onlyvisible"), [])
        # A second press inside the double-click interval (400 ms) would be a double-click,
        # which toggles nothing more; a person's second click comes later.
        time.sleep(max(0.0, first_click + DOUBLE_CLICK_GAP - time.monotonic()))
        self.x.click(x, y)
        self.wait_for_visible(True)

    def test_silent_unit_hides_the_window_until_frames_return(self):
        self.wait_for_tray(50)
        silenced = time.monotonic()
        self.app.control("silence")
        self.wait_for_visible(False, timeout=WATCHDOG_TIMEOUT)
        # More than ten silent seconds must pass; slowness can only make it later.
        self.assertGreaterEqual(time.monotonic() - silenced, 10.0)
        self.wait_for_tray(51)
        self.app.control("resume")
        self.wait_for_visible(True)
        self.wait_for_tray(50)


class PortDialogTest(E2ETest):
    """Choosing COM7 in the port dialog; the choice reaches the line and the settings file."""

    @classmethod
    def prepare(cls, app):
        # A COM7 that leads nowhere, so a /dev/ttyS6 of the machine cannot stand in for it.
        (app.dir / "ports").mkdir()
        os.symlink(app.dir / "no-such-device", app.dir / "ports" / "COM7")

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def test_choosing_com7_reopens_the_port_and_stores_it(self):
        self.app.click_control(PORT_BUTTON)
        window, rect = self.wait_for("the port dialog", self.app.dialog)

        def at(control):
            cx, cy = centre(control)
            return rect[0] + cx, rect[1] + cy

        known = {window, self.app.main_window}
        self.x.click(*at(DIALOG_PORT_LIST))
        self.wait_for("the port list to drop down", lambda: self.app.popup(known))
        # The list opens on COM1, the stored choice; six steps down is COM7.
        self.x.keys(*["Down"] * 6, "Return")
        self.wait_for("the port list to close", lambda: not self.app.popup(known))
        self.x.click(*at(DIALOG_OK))
        self.wait_for("the dialog to close", lambda: not self.app.dialog())
        self.wait_for_status("red")

        self.assertEqual(self.app.close(), 0)
        lines = self.app.settings.read_bytes().decode("utf-8-sig").split("\r\n")
        self.assertIn("Порт = 6", lines)


class NoTrayHostTest(E2ETest):
    """Neither a tray host nor a window manager, nor a session bus: nothing could bring a
    withdrawn window back, so the watchdog minimises instead of hiding, and with nobody to
    iconify it the window stays on the screen, usable; its title and icon say the link is
    lost."""

    with_tray = False

    def test_silent_unit_leaves_the_window_usable(self):
        window = self.app.main_window
        self.wait_for("the panel's background picture", lambda: same_colour(
            self.app.client_pixel(self.x.screenshot(), *centre(BACKGROUND_PICTURE)),
            self.colour(17)))
        self.wait_for_status("green")
        self.assert_window_face(lost=False)
        self.app.control("silence")
        viewable = []

        def asked_to_minimise():
            viewable.append(self.app.main_viewable())
            return self.x.initial_state(window) == 3  # WM_HINTS iconic: the minimise request

        self.wait_for("the watchdog's minimise request", asked_to_minimise,
                      timeout=WATCHDOG_TIMEOUT)
        self.assertTrue(all(viewable), "the window must never leave the screen")
        self.assert_window_face(lost=True)

        self.app.click_control(PORT_BUTTON)
        dialog, _ = self.wait_for("the port dialog", self.app.dialog)
        self.app.request_close(dialog)
        self.wait_for("the dialog to close", lambda: not self.app.dialog())

        self.app.control("resume")
        self.wait_for("the window asked back to normal",
                      lambda: self.x.initial_state(window) == 1)
        self.assertTrue(self.app.main_viewable())
        self.assert_window_face(lost=False)
        self.assertTrue(self.app.alive())


class WindowManagerTest(E2ETest):
    """Under a window manager that frames the windows, the frames are what gets placed."""

    with_tray = False
    with_window_manager = True
    STORED_POSITION = (130, 90)

    @classmethod
    def prepare(cls, app):
        lines = [{"X = 0": f"X = {cls.STORED_POSITION[0]}",
                  "Y = 110": f"Y = {cls.STORED_POSITION[1]}"}.get(line, line)
                 for line in DEFAULT_SETTINGS_LINES]
        app.settings.write_bytes(("\ufeff" + "".join(l + "\r\n" for l in lines)).encode())
        cls.stored_bytes = app.settings.read_bytes()

    def framed(self, window):
        return self.wait_for("a window manager's frame",
                             lambda: self.x.frame_rect(window), timeout=20)

    def test_frames_are_placed_and_a_moved_window_is_not_stored(self):
        self.assertEqual(self.framed(self.app.main_window)[:2], self.STORED_POSITION,
                         "the stored position is the frame's top-left corner")

        self.app.click_control(PORT_BUTTON)
        dialog, _ = self.wait_for("the port dialog", self.app.dialog)
        x, y, w, h = self.framed(dialog)
        self.assertGreater((w, h), (220, 150), "twm should have framed the dialog")
        self.assertEqual((x, y), ((SCREEN_WIDTH - w) // 2, (SCREEN_HEIGHT - h) // 2),
                         "the dialog's frame should be centred on the screen")
        self.app.request_close(dialog)
        self.wait_for("the dialog to close", lambda: not self.app.dialog())
        self.assertTrue(self.app.alive())

        self.x.run("xdotool", "windowmove", str(self.app.main_window), "300", "200")
        self.wait_for("the main window moved",
                      lambda: self.x.frame_rect(self.app.main_window)[:2] != self.STORED_POSITION)
        self.assertEqual(self.app.close(), 0)
        self.assertEqual(self.app.settings.read_bytes(), self.stored_bytes)


if __name__ == "__main__":
    unittest.main()
