#!/usr/bin/env python3
"""Whole-program tests of the tray icon on StatusNotifier trays (org.kde.StatusNotifierWatcher
and org.kde.StatusNotifierItem on the session bus), as KDE, Xfce, LXQt, GNOME's AppIndicator
extension and waybar offer them:

- on a private session bus with a watcher and host of the tests' own (sni_watcher.py), present
  at start beside an X tray, or started after the panel;
- with real hosts: xfce4-panel's status tray under Xvfb, and waybar under sway (headless, the
  panel on its XWayland).

The bus, the watcher and the hosts are the tests' own and reach only the processes the tests
hand the bus's address to. Run one class as panel_driver.py's are:
  HP_PANEL=... python3 status_notifier_test.py -v StatusNotifierTest
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from panel_driver import (DOUBLE_CLICK_GAP, HERE, MAIN_TITLE, WATCHDOG_TIMEOUT, E2ETest,
                          LivePanelCases, Processes, Screenshot, SessionBus, centre, middle_of,
                          plain_colour, remove_workdir, required_path, same_colour,
                          sanitizer_report, silent_unit, wait_until)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Beyond those of panel_driver.py: tool -> Debian package.
TOOLS = {
    "dbus-daemon": "dbus-daemon",
    "xfce4-panel": "xfce4-panel",
    "sway": "sway",
    "swaymsg": "sway",
    "waybar": "waybar",
    "Xwayland": "xwayland",
    "grim": "grim",
    "setpriv": "util-linux",
    "unshare": "util-linux",
}



def check_tools(*tools):
    missing = [f"{tool} (Debian package {TOOLS[tool]})" for tool in tools
               if shutil.which(tool) is None]
    if missing:
        raise RuntimeError("the StatusNotifier tests need: " + ", ".join(missing) +
                           "; scripts/setup.sh installs them")


class Watcher:
    """sni_watcher.py on a bus: the tests' own StatusNotifierWatcher, its own host."""

    started = 0

    def __init__(self, procs, bus, env, workdir):
        Watcher.started += 1
        self.log = workdir / f"watcher-{Watcher.started}.log"
        self.proc = procs.start([sys.executable, "-B", str(HERE / "sni_watcher.py")],
                                env=bus.env(env), log=self.log)
        wait_until("the StatusNotifier watcher", self._ready, 20)

    def _ready(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"sni_watcher.py ended with {self.proc.returncode}:\n"
                                 + self.log.read_text(errors="replace"))
        return self.lines("ready")

    def lines(self, word):
        text = self.log.read_text(errors="replace") if self.log.exists() else ""
        return [line.split() for line in text.splitlines() if line.split()[:1] == [word]]

    def registered(self):
        """The services of the items that registered, in order."""
        return [words[1] for words in self.lines("registered")]

    def signals(self, name):
        return len([words for words in self.lines("signal") if words[1] == name])

    def stop(self):
        Processes.stop(self.proc)


class Item:
    """A StatusNotifier item on the bus, read and called as a host does."""

    def __init__(self, connection, service):
        self.object = connection.get_object(service, "/StatusNotifierItem")

    def properties(self):
        return self.object.GetAll(ITEM, dbus_interface=PROPERTIES)

    def call(self, method, *args):
        getattr(self.object, method)(*args, dbus_interface=ITEM)

    def pictures(self):
        """IconPixmap decoded: {size: colour of the middle pixel as (r, g, b), alpha}."""
        found = {}
        for width, height, data in self.properties()["IconPixmap"]:
            data = bytes(data)
            if len(data) != 4 * width * height:
                raise AssertionError(f"a {width} x {height} picture of {len(data)} bytes")
            middle = 4 * ((height // 2) * width + width // 2)
            alpha, r, g, b = data[middle:middle + 4]  # ARGB, network byte order
            found[int(width)] = ((r, g, b), alpha)
        return found

    def shows(self, colour):
        return all(same_colour(rgb, colour) and alpha == 255
                   for rgb, alpha in self.pictures().values())


def registered_items(connection):
    """What the watcher on the bus holds, whoever it is."""
    watcher = connection.get_object(WATCHER, "/StatusNotifierWatcher")
    return [str(item) for item in
            watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES)]


class StatusNotifierCases(E2ETest):
    """A private session bus for the panel, with the tests' own watcher from the start unless
    the class says otherwise."""

    watcher_at_start = True

    @classmethod
    def prepare(cls, app):
        check_tools("dbus-daemon")
        cls.bus = SessionBus(cls.procs, cls.workdir)
        cls.connection = cls.bus.connect()
        cls.addClassCleanup(cls.connection.close)
        app.env = cls.bus.env(cls.x.env)
        cls.watcher = Watcher(cls.procs, cls.bus, cls.x.env, cls.workdir) \
            if cls.watcher_at_start else None

    def item(self, watcher=None):
        """Our item, once the watcher has it."""
        watcher = watcher or self.watcher
        services = self.wait_for("the item registered with the watcher", watcher.registered)
        return Item(self.connection, services[-1])

    def wait_for_item_picture(self, item, picture, timeout=10.0):
        self.wait_for(f"IconPixmap showing picture {picture}",
                      lambda: item.shows(self.colour(picture)), timeout)

    def assert_withdrawn(self):
        """Hidden as with a tray: off the screen, not a request to minimise."""
        self.wait_for_visible(False)
        self.assertNotEqual(self.x.initial_state(self.app.main_window), 3,
                            "the window should be withdrawn, not minimised")


class StatusNotifierTest(LivePanelCases, StatusNotifierCases):
    """A watcher present at start beside an X tray, as Xfce offers both: the item alone shows;
    its face, the clicks hosts send, the lost link, and a watcher that restarts."""

    def activate_apart(self, item):
        """A host's call for a click that comes later than a double click's second one."""
        time.sleep(max(0.0, getattr(self, "last_click", 0.0) + DOUBLE_CLICK_GAP
                       - time.monotonic()))
        item.call("Activate", 0, 0)
        type(self).last_click = time.monotonic()

    def test_item_registers_at_start_with_its_face(self):
        item = self.item()
        self.assertEqual(self.watcher.registered()[0].split("-")[:2],
                         ["org.kde.StatusNotifierItem", str(self.app.panel.pid)])
        properties = item.properties()
        expected = {"Id": "heater-panel", "Category": "Hardware", "Status": "Active",
                    "Title": MAIN_TITLE, "ItemIsMenu": False}
        self.assertEqual({name: properties.get(name) for name in expected}, expected)
        icon_name, icon_pixmaps, title, text = properties["ToolTip"]
        self.assertEqual(title, MAIN_TITLE)
        # A menu is served nowhere, so none is named: hosts then send right clicks as
        # ContextMenu instead of asking a menu that is not there.
        self.assertNotIn("Menu", properties)
        self.assertEqual(sorted(item.pictures()), [16, 22, 24, 32, 48, 64])
        self.wait_for_item_picture(item, 50)
        self.assertEqual(self.x.title(self.app.main_window), MAIN_TITLE)

    def test_activate_toggles_and_a_double_click_toggles_once(self):
        item = self.item()
        self.activate_apart(item)
        self.assert_withdrawn()
        self.activate_apart(item)
        self.wait_for_visible(True)

        # A double click: two calls 0.1 s apart are a press and its double-click event.
        time.sleep(DOUBLE_CLICK_GAP)
        item.call("Activate", 0, 0)
        time.sleep(0.1)
        item.call("Activate", 0, 0)
        type(self).last_click = time.monotonic()
        self.wait_for_visible(False)
        # Had the second call toggled again, this press would hide the window instead.
        self.activate_apart(item)
        self.wait_for_visible(True)

    def test_right_clicks_scrolls_and_middle_clicks_do_nothing(self):
        item = self.item()
        item.call("ContextMenu", 0, 0)
        item.call("SecondaryActivate", 0, 0)
        item.call("Scroll", 120, "vertical")
        self.activate_apart(item)
        # Events are handled in order: this press is the first to toggle, or the window would
        # come back here.
        self.wait_for_visible(False)
        self.activate_apart(item)
        self.wait_for_visible(True)

    def test_lost_link_turns_the_picture_and_withdraws_the_window(self):
        item = self.item()
        self.wait_for_item_picture(item, 50)
        icons = self.watcher.signals("NewIcon")
        self.app.control("silence")
        self.wait_for_visible(False, timeout=WATCHDOG_TIMEOUT)
        self.assert_withdrawn()
        self.wait_for_item_picture(item, 51)
        self.wait_for("NewIcon for the host", lambda: self.watcher.signals("NewIcon") > icons)
        # The tray tells it: the window keeps its title and icon.
        self.assertEqual(self.x.title(self.app.main_window), MAIN_TITLE)
        self.assertEqual(item.properties()["Title"], MAIN_TITLE)

        self.app.control("resume")
        self.wait_for_visible(True)
        self.wait_for_item_picture(item, 50)

    def test_restarted_watcher_gets_the_item_back_and_without_one_the_x_tray_shows_it(self):
        self.item()
        # Both kinds offered: the StatusNotifier item alone shows.
        self.assertFalse(self.tray_shows(50), "the X tray should hold no icon beside the item")
        self.watcher.stop()
        self.wait_for_tray(50)

        watcher = Watcher(self.procs, self.bus, self.x.env, self.workdir)
        type(self).watcher = watcher
        self.item(watcher)
        self.wait_for("the X tray's icon to go", lambda: not self.tray_shows(50))
        # The restarted watcher's item answers.
        self.activate_apart(self.item())
        self.assert_withdrawn()
        self.activate_apart(self.item())
        self.wait_for_visible(True)


class LateWatcherTest(StatusNotifierCases):
    """A session bus without a watcher, no X tray and a unit silent from the start: no
    notification area, so the window says the link is lost. Then a watcher starts: the item
    registers and takes the indication over, and from then on a lost link withdraws the
    window."""

    with_tray = False
    watcher_at_start = False

    @classmethod
    def sim_arguments(cls, app):
        return silent_unit(app)

    def test_a_watcher_that_comes_later_is_followed(self):
        window = self.app.main_window
        self.wait_for("the watchdog's minimise request",
                      lambda: self.x.initial_state(window) == 3, timeout=WATCHDOG_TIMEOUT)
        self.assertTrue(self.app.main_viewable(), "no window manager: the window stays up")
        self.assert_window_face(lost=True)

        type(self).watcher = Watcher(self.procs, self.bus, self.x.env, self.workdir)
        item = self.item()
        self.wait_for_item_picture(item, 51)
        # The tray takes the indication over while the link is still lost.
        self.assert_window_face(lost=False)
        self.assertEqual(item.properties()["Title"], MAIN_TITLE)

        self.app.control("resume")
        self.wait_for("the window asked back to normal", lambda: self.x.initial_state(window) == 1)
        self.wait_for_item_picture(item, 50)

        # With the tray there, a lost link withdraws the window.
        self.app.control("silence")
        self.wait_for_visible(False, timeout=WATCHDOG_TIMEOUT)
        self.assert_withdrawn()
        self.wait_for_item_picture(item, 51)
        self.assert_window_face(lost=False)
        self.app.control("resume")
        self.wait_for_visible(True)
        self.wait_for_item_picture(item, 50)

        # A close takes the item from the tray.
        self.assertEqual(self.app.close(), 0)
        self.wait_for("the item to leave the watcher", lambda: self.watcher.lines("unregistered"))


class XfcePanelTest(E2ETest):
    """xfce4-panel with its status tray, in a configuration of the test's own, under Xvfb: the
    item shows in it, and a click on it hides and shows the window."""

    with_tray = False

    PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""
    # The panel's strip along the top of the screen.
    STRIP = (0, 0, 1024, 32)

    @classmethod
    def prepare(cls, app):
        check_tools("dbus-daemon", "xfce4-panel")
        home = cls.workdir / "home"
        config = home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        config.mkdir(parents=True)
        (config / "xfce4-panel.xml").write_text(cls.PANEL_CONFIG)
        desktop = {**cls.x.env, "HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                   "XDG_CACHE_HOME": str(home / ".cache"),
                   "XDG_DATA_HOME": str(home / ".local" / "share"), "NO_AT_BRIDGE": "1"}
        # xfce4-panel reads its configuration through xfconfd, which the bus starts.
        cls.bus = SessionBus(cls.procs, cls.workdir, services=True, service_env=desktop)
        cls.connection = cls.bus.connect()
        cls.addClassCleanup(cls.connection.close)
        cls.procs.start(["xfce4-panel", "--disable-wm-check"], env=cls.bus.env(desktop),
                        log=cls.workdir / "xfce4-panel.log")
        wait_until("xfce4-panel's status tray on the bus",
                   lambda: cls.connection.name_has_owner(WATCHER), 30)
        app.env = cls.bus.env(cls.x.env)

    def icon(self):
        shot = self.x.screenshot()
        return [(x, y) for x, y, p in shot.pixels(self.STRIP) if same_colour(p, self.colour(50))]

    def test_icon_shows_and_a_click_on_it_toggles_the_window(self):
        pixels = self.wait_for("the icon in xfce4-panel", self.icon, timeout=20)
        items = registered_items(self.connection)
        self.assertEqual(
            len([item for item in items
                 if item.startswith(f"org.kde.StatusNotifierItem-{self.app.panel.pid}-")]), 1,
            f"the panel's icon should be one StatusNotifier item; the tray holds {items}")
        x, y = middle_of(pixels)
        self.x.click(x, y)
        clicked = time.monotonic()
        self.wait_for_visible(False)
        self.assertNotEqual(self.x.initial_state(self.app.main_window), 3)
        time.sleep(max(0.0, clicked + DOUBLE_CLICK_GAP - time.monotonic()))
        self.x.click(x, y)
        self.wait_for_visible(True)
        # The status tray also hosts X tray icons, packed side by side: the panel offers it one
        # icon, the item, so picture 50 covers a square.
        pixels = self.icon()
        width = max(p[0] for p in pixels) - min(p[0] for p in pixels) + 1
        height = max(p[1] for p in pixels) - min(p[1] for p in pixels) + 1
        self.assertLess(width, 1.5 * height, f"picture 50 covers {width} x {height} pixels")


class SwayWaybarTest(unittest.TestCase):
    """sway on its headless backend with waybar's tray, as an unprivileged user (sway refuses
    root) with a /tmp of its own, so its XWayland takes a display number of the test's own. The
    panel runs as that user too, on the XWayland display with QT_QPA_PLATFORM unset, as under a
    Wayland desktop. What sway shows is read from sway itself (swaymsg) and from screenshots of
    its output (grim)."""

    USER = 65534  # nobody
    # The XWayland display: the first number from here that no X server on the machine uses.
    FIRST_DISPLAY = 20
    BAR_HEIGHT = 32

    # Runs in a mount namespace of its own: a fresh /tmp where display numbers below $2 look
    # taken, the test's folder $1 kept at its place, then the command, as the user.
    PRIVATE_TMP = r"""set -e
mount --bind "$1" /mnt
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p "$1"
mount --move /mnt "$1"
n=0
while [ "$n" -lt "$2" ]; do echo taken > "/tmp/.X$n-lock"; n=$((n + 1)); done
shift 2
exec "$@"
"""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: a mount namespace with a /tmp of its own, and "
                                    "an unprivileged user for sway")
        check_tools("dbus-daemon", "sway", "swaymsg", "waybar", "Xwayland", "grim", "setpriv",
                    "unshare")
        cls.theme = required_path("HP_PLAIN_THEME")
        cls.workdir = Path(tempfile.mkdtemp(prefix="hp-e2e-"))
        cls.addClassCleanup(remove_workdir, cls.workdir)
        os.chmod(cls.workdir, 0o755)  # the user reaches its own folders inside
        cls.procs = Processes()
        cls.addClassCleanup(cls.procs.stop_all)

        cls.bus = SessionBus(cls.procs, cls.workdir, any_user=True)
        cls.connection = cls.bus.connect()
        cls.addClassCleanup(cls.connection.close)
        runtime = cls.own("runtime", 0o700)
        home = cls.own("home")
        cls.env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                                "SWAYSOCK")}
        cls.env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1",
                       DBUS_SESSION_BUS_ADDRESS=cls.bus.address)

        cls.display = cls.free_display()
        config = cls.workdir / "sway.conf"
        config.write_text("output HEADLESS-1 resolution 1024x768\nxwayland enable\n")
        cls.sway = cls.procs.start(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", cls.PRIVATE_TMP, "sh",
             str(cls.workdir), str(cls.display), *cls.as_user("sway", "-c", str(config))],
            env={**cls.env, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                 # No GPU needed: wlroots' software renderer.
                 "WLR_RENDERER": "pixman"},
            log=cls.workdir / "sway.log")
        cls.wayland = cls.wait_for_sway(runtime)
        cls.env.update(WAYLAND_DISPLAY=cls.wayland, XDG_SESSION_TYPE="wayland")

        (cls.workdir / "waybar.json").write_text(json.dumps({
            "layer": "top", "position": "top", "height": cls.BAR_HEIGHT,
            "modules-right": ["tray"], "tray": {"icon-size": 24}}))
        (cls.workdir / "waybar.css").write_text(
            "* { font-family: sans-serif; font-size: 12px; }\n"
            "window#waybar { background: #202020; }\n")
        cls.procs.start(cls.as_user("waybar", "-c", str(cls.workdir / "waybar.json"),
                                    "-s", str(cls.workdir / "waybar.css")),
                        env=cls.env, log=cls.workdir / "waybar.log")
        wait_until("waybar's tray on the bus", lambda: cls.connection.name_has_owner(WATCHER),
                   30, cls.diagnostics)

        cls.start_panel()

    # -- the user and the processes

    @classmethod
    def own(cls, name, mode=0o755):
        path = cls.workdir / name
        path.mkdir(mode=mode)
        os.chown(path, cls.USER, cls.USER)
        return path

    @classmethod
    def as_user(cls, *args):
        return ["setpriv", f"--reuid={cls.USER}", f"--regid={cls.USER}", "--clear-groups",
                *args]

    @classmethod
    def free_display(cls):
        sockets = Path("/proc/net/unix").read_text()
        for number in range(cls.FIRST_DISPLAY, 33):  # XWayland takes none above 32
            if not Path(f"/tmp/.X{number}-lock").exists() \
                    and f"@/tmp/.X11-unix/X{number}\n" not in sockets:
                return number
        raise RuntimeError("no free X display number for XWayland")

    @classmethod
    def wait_for_sway(cls, runtime):
        def up():
            if cls.sway.poll() is not None:
                raise AssertionError(f"sway ended with {cls.sway.returncode}\n"
                                     + cls.diagnostics())
            sockets = Path("/proc/net/unix").read_text()
            found = sorted(runtime.glob("wayland-*[0-9]"))
            xwayland = f"@/tmp/.X11-unix/X{cls.display}\n" in sockets
            return found and xwayland and list(runtime.glob("sway-ipc.*.sock")) and found[0].name

        wayland = wait_until("sway with its XWayland sockets", up, 30, cls.diagnostics)
        cls.sway_socket = next(runtime.glob("sway-ipc.*.sock"))
        return wayland

    @classmethod
    def start_panel(cls):
        """heater-sim and heater-panel as the user, from copies the user can reach."""
        cls.run_dir = cls.own("run")
        for folder in ("Image", "sound"):
            shutil.copytree(cls.theme / folder, cls.run_dir / folder)
        programs = cls.own("programs")
        for variable in ("HP_PANEL", "HP_SIM"):
            shutil.copy2(required_path(variable), programs)
        env = dict(cls.env)
        suppressions = env.get("LSAN_OPTIONS", "")
        if "suppressions=" in suppressions:
            source = suppressions.split("suppressions=")[1].split(":")[0]
            shutil.copy2(source, programs / "lsan.supp")
            env["LSAN_OPTIONS"] = suppressions.replace(source, str(programs / "lsan.supp"))
        subprocess.run(["chown", "-R", f"{cls.USER}:{cls.USER}", str(cls.run_dir),
                        str(programs)], check=True)

        cls.control_path = cls.run_dir / "control.fifo"
        sim = cls.procs.start(cls.as_user(
            str(programs / required_path("HP_SIM").name), "--dir", str(cls.run_dir), "--port",
            "COM1", "--no-drift", "--control", str(cls.control_path), "--log",
            str(cls.run_dir / "heater-sim.log")), env=env, log=cls.run_dir / "heater-sim.out")
        wait_until("heater-sim's link ports/COM1",
                   lambda: sim.poll() is None and (cls.run_dir / "ports" / "COM1").is_symlink()
                   and cls.control_path.exists(), 20, cls.diagnostics)
        # A Wayland session's environment, with XWayland's display beside it.
        cls.panel = cls.procs.start(
            cls.as_user(str(programs / required_path("HP_PANEL").name)),
            env={**env, "DISPLAY": f":{cls.display}"}, cwd=cls.run_dir,
            log=cls.run_dir / "heater-panel.log")

    @classmethod
    def diagnostics(cls):
        text = []
        for path in (cls.workdir / "sway.log", cls.workdir / "waybar.log",
                     cls.workdir / "run" / "heater-panel.log"):
            if path.exists():
                lines = path.read_text(errors="replace").splitlines()[-15:]
                text.append(f"--- last lines of {path.name}:\n" + "\n".join(lines))
        return "\n".join(text)

    def tearDown(self):
        report = sanitizer_report(self.run_dir / "heater-panel.log")
        self.assertIsNone(report, report)

    # -- what sway shows

    def panel_view(self):
        """The panel's window as sway holds it: {"title", "visible", "rect": (x, y, w, h)}, or
        None when sway has none (it was withdrawn)."""
        out = subprocess.run(["swaymsg", "-s", str(self.sway_socket), "-t", "get_tree", "-r"],
                             capture_output=True, timeout=20, check=True).stdout

        def find(node):
            if node.get("pid") == self.panel.pid and node.get("shell") == "xwayland":
                r = node["rect"]
                return {"title": node.get("name"), "visible": node.get("visible"),
                        "rect": (r["x"], r["y"], r["width"], r["height"])}
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = find(child)
                if found:
                    return found
            return None

        return find(json.loads(out))

    def shown_view(self):
        view = self.panel_view()
        return view if view and view["visible"] else None

    def screenshot(self):
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env, capture_output=True,
                              timeout=20, check=True).stdout
        magic, size, depth, pixels = data.split(b"\n", 3)
        width, height = map(int, size.split())
        if magic != b"P6" or depth != b"255" or len(pixels) != width * height * 3:
            raise RuntimeError("grim gave no 8-bit PPM picture")
        return Screenshot(pixels, width, height)

    def bar_shows(self, picture):
        shot = self.screenshot()
        colour = plain_colour(self.theme, picture)
        return any(same_colour(p, colour)
                   for _, _, p in shot.pixels((0, 0, shot.width, self.BAR_HEIGHT)))

    def wait_for(self, what, condition, timeout=10.0):
        return wait_until(what, condition, timeout, self.diagnostics)

    def control(self, line):
        with open(self.control_path, "w") as fifo:
            fifo.write(line + "\n")

    # -- the case

    def test_window_and_icon_under_wayland_and_a_lost_link(self):
        view = self.wait_for("the main window on sway's output", self.shown_view, timeout=60)
        self.assertEqual(view["title"], MAIN_TITLE)
        self.wait_for("the panel drawn", lambda: same_colour(
            self.screenshot().pixel(*centre(view["rect"])), plain_colour(self.theme, 17)))
        self.wait_for("the icon in waybar's tray", lambda: self.bar_shows(50), timeout=20)
        items = registered_items(self.connection)
        self.assertTrue(any(item.startswith(f"org.kde.StatusNotifierItem-{self.panel.pid}-")
                            for item in items), items)

        self.control("silence")
        self.wait_for("the window withdrawn", lambda: self.panel_view() is None,
                      timeout=WATCHDOG_TIMEOUT)
        self.wait_for("picture 51 in waybar's tray", lambda: self.bar_shows(51))
        self.control("resume")
        view = self.wait_for("the window back", self.shown_view)
        # The tray told the lost link: the title never changed.
        self.assertEqual(view["title"], MAIN_TITLE)
        self.wait_for("picture 50 in waybar's tray", lambda: self.bar_shows(50))


if __name__ == "__main__":
    unittest.main()
