#!/usr/bin/env python3
"""The Debian package as a user's machine gets it.

Each test class unpacks the package with `dpkg-deb -x` into a scratch root (its path holds a
space, as any path may) and runs the launcher from there, with a scratch HOME and TMPDIR and
no XDG_* variables; the classes that show the panel start their own Xvfb.

Environment:
  HP_SOURCE_DIR  the source tree (ctest sets it; default: two folders up from here)
  HP_DEB         the package; by default build-deb/heater-panel_<version>_<arch>.deb in the
                 source tree, as scripts/package.sh leaves it. When HP_DEB is not set and that
                 file is missing, the tests are skipped (exit status 77).
  HP_E2E_KEEP    set to 1 to keep the scratch folders

Run one class:  HP_SOURCE_DIR=. python3 tests/e2e/package_test.py -v LauncherTest
"""

import configparser
import grp
import os
import pty
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

from panel_driver import (BACKGROUND_PICTURE, COMMAND_CONTROLS, HERE, MAIN_TITLE, PANEL_SIZE,
                          PanelRun, Processes, XServer, centre, check_tools, remove_workdir,
                          same_colour, wait_until)

SOURCE = Path(os.environ.get("HP_SOURCE_DIR") or HERE.parent.parent)
CMAKELISTS = (SOURCE / "CMakeLists.txt").read_text()


def cmake_setting(pattern):
    match = re.search(pattern, CMAKELISTS, re.MULTILINE)
    if not match:
        raise RuntimeError(f"CMakeLists.txt: no match for {pattern}")
    return match.group(1)


VERSION = cmake_setting(r"^project\(heater-panel VERSION ([0-9.]+)")
RELEASE_DATE = cmake_setting(r"^set\(HP_RELEASE_DATE (\S+)\)")
APP_ID = cmake_setting(r"^set\(HP_APP_ID (\S+)\)")
ICON_SIZES = [int(s) for s in cmake_setting(r"^set\(HP_APP_ICON_SIZES ([0-9 ]+)\)").split()]

ENV_UNSET = ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
             "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR")

RUNNING_STATUS = 3
USAGE_STATUS = 2


def deb_path():
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    return Path(os.environ.get("HP_DEB") or
                SOURCE / "build-deb" / f"heater-panel_{VERSION}_{arch}.deb")


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry


def solid_png(width, height, rgb):
    """A PNG of one opaque colour, as a user's own picture."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def processes_mentioning(text):
    """Pids of the processes whose command line holds text."""
    found = []
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if text.encode() in (proc / "cmdline").read_bytes():
                    found.append(int(proc.name))
            except OSError:
                pass
    return found


class PackageTest(unittest.TestCase):
    """The package unpacked into a scratch root, and a scratch user to run it."""

    @classmethod
    def setUpClass(cls):
        cls.deb = deb_path()
        cls.workdir = Path(tempfile.mkdtemp(prefix="hp-package-"))
        cls.addClassCleanup(cls._remove_workdir)
        cls.root = cls.workdir / "root dir"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.launcher = cls.root / "usr/bin/heater-panel"
        cls.share = cls.root / "usr/share/heater-panel"
        cls.home = cls.workdir / "home dir"
        cls.tmp = cls.workdir / "tmp dir"
        cls.home.mkdir()
        cls.tmp.mkdir()
        cls.folder = cls.home / ".local/share/heater-panel"
        cls.env = cls.user_env(os.environ)

    @classmethod
    def user_env(cls, base):
        env = {k: v for k, v in base.items() if k not in ENV_UNSET}
        env.update(HOME=str(cls.home), TMPDIR=str(cls.tmp))
        return env

    @classmethod
    def _remove_workdir(cls):
        remove_workdir(cls.workdir)

    def launch(self, *args, env=None, launcher=None):
        return subprocess.run([str(launcher or self.launcher), *args], env=env or self.env,
                              cwd=self.workdir, capture_output=True, text=True, timeout=60)

    @classmethod
    def desktop_file(cls):
        return cls.root / "usr/share/applications" / f"{APP_ID}.desktop"

    @classmethod
    def command_of(cls, section):
        """A desktop entry's Exec line as it would run from the scratch root."""
        argv = shlex.split(desktop_entry(cls.desktop_file())[section]["Exec"])
        if argv[0] != "heater-panel":
            raise AssertionError(f"[{section}] Exec runs {argv[0]}, not heater-panel")
        return [str(cls.launcher), *argv[1:]]


class PackageFilesTest(PackageTest):
    """What the package holds and how the system's tools judge it."""

    def test_version_is_the_same_everywhere(self):
        changelog = (SOURCE / "debian/changelog").read_text()
        head = re.match(r"heater-panel \(([^)]+)\)", changelog)
        self.assertEqual(head.group(1), VERSION, "debian/changelog and CMakeLists.txt disagree")
        field = subprocess.run(["dpkg-deb", "-f", str(self.deb), "Version"], capture_output=True,
                               text=True, check=True).stdout.strip()
        self.assertEqual(field, VERSION)
        self.assertEqual(self.launch("--version").stdout, f"heater-panel {VERSION}\n")
        metainfo = (self.root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml").read_text()
        self.assertIn(f'<release version="{VERSION}" date="{RELEASE_DATE}"/>', metainfo)

    def test_files_are_where_the_system_looks_for_them(self):
        usr = self.root / "usr"
        for program in ("bin/heater-panel", "bin/heater-sim", "libexec/heater-panel/heater-panel"):
            with self.subTest(program=program):
                self.assertTrue(os.access(usr / program, os.X_OK))
        self.assertEqual(sorted(p.name for p in (usr / "bin").iterdir()),
                         ["heater-panel", "heater-sim"], "the panel program stays off PATH")
        self.assertEqual(len(list((self.share / "Image").glob("*.png"))), 24)
        self.assertEqual(sorted(p.name for p in (self.share / "sound").iterdir()),
                         ["Sound01.wav", "Sound02.wav"])
        for size in ICON_SIZES:
            with self.subTest(icon=size):
                icon = usr / f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
                self.assertEqual(struct.unpack(">II", icon.read_bytes()[16:24]), (size, size))
        for page in ("heater-panel.1.gz", "heater-sim.1.gz"):
            with self.subTest(page=page):
                self.assertTrue((usr / "share/man/man1" / page).is_file())
        self.assertTrue((usr / "share/doc/heater-panel/protocol.md").is_file())

    def test_desktop_entry_and_metadata_pass_their_validators(self):
        for command in (["desktop-file-validate", str(self.desktop_file())],
                        ["appstreamcli", "validate", "--no-net",
                         str(self.root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml")],
                        # The whole tree: the component finds its desktop entry and icons.
                        ["appstreamcli", "validate-tree", "--no-net", str(self.root)]):
            with self.subTest(command=command[:2]):
                result = subprocess.run(command, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout + result.stderr,
                                    r"(?m)(^|: )(E|W|error|warning):")

    def test_desktop_entry_names_the_program_its_icon_and_window(self):
        entry = desktop_entry(self.desktop_file())
        main = entry["Desktop Entry"]
        self.assertEqual(main["Icon"], APP_ID)
        self.assertEqual(self.command_of("Desktop Entry")[1:], [])
        self.assertEqual(self.command_of("Desktop Action demo")[1:], ["--demo"])
        self.assertEqual(main["Actions"], "demo;")
        # The window's real class is checked against this by FirstStartTest.
        self.assertEqual(main["StartupWMClass"], "heater-panel")

    def test_depends_on_what_no_library_link_shows(self):
        # The sound server's client library is loaded at the first click; without it the
        # panel is silent, so it is recommended, not required.
        for field, package in (("Depends", "qt6-qpa-plugins"), ("Depends", "fonts-liberation"),
                               ("Recommends", "libpulse0")):
            with self.subTest(field=field, package=package):
                value = subprocess.run(["dpkg-deb", "-f", str(self.deb), field],
                                       capture_output=True, text=True, check=True).stdout
                self.assertRegex(value, rf"(^|, ){re.escape(package)}( |,|$)")


class LauncherTest(PackageTest):
    """The launcher's options that need no display."""

    def test_help_version_and_bad_usage(self):
        cases = [
            (["--help"], 0, "Usage: heater-panel [OPTION]"),
            (["--version"], 0, f"heater-panel {VERSION}"),
            (["--frobnicate"], USAGE_STATUS, "unknown option: --frobnicate"),
            (["-x"], USAGE_STATUS, "unknown option: -x"),
            (["somefile"], USAGE_STATUS, "takes no arguments"),
            (["--help", "extra"], USAGE_STATUS, "--help takes no value"),
            (["--version=2"], USAGE_STATUS, "--version takes no value"),
            (["--autostart"], USAGE_STATUS, "--autostart takes on or off"),
            (["--autostart=maybe"], USAGE_STATUS, "--autostart takes on or off, not 'maybe'"),
            (["--link", "COM1"], USAGE_STATUS, "--link takes a port and a device"),
        ]
        home = self.workdir / "home of help"
        home.mkdir()
        env = dict(self.env, HOME=str(home))
        for args, status, text in cases:
            with self.subTest(args=args):
                result = self.launch(*args, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stdout if status == 0 else result.stderr)
        self.assertEqual(list(home.iterdir()), [], "no option above should make a folder")

    def test_missing_install_is_named(self):
        lonely = self.workdir / "lonely bin"
        lonely.mkdir()
        shutil.copy2(self.launcher, lonely / "heater-panel")
        for args in ([], ["--demo"], ["--autostart", "on"]):
            with self.subTest(args=args):
                result = self.launch(*args, launcher=lonely / "heater-panel")
                self.assertEqual(result.returncode, 1)
                self.assertIn("the panel program is missing", result.stderr)

    def test_folder_that_cannot_be_made(self):
        blocker = self.workdir / "a file"
        blocker.write_text("not a folder")
        env = dict(self.env, XDG_DATA_HOME=str(blocker / "data"))
        result = self.launch(env=env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"cannot create the folder {blocker}/data/heater-panel", result.stderr)

    def test_linking_refuses_what_is_no_serial_device(self):
        regular = self.workdir / "regular file"
        regular.write_text("")
        cases = [
            ("COM1", str(regular), 1, "not a character device"),
            ("COM1", str(self.workdir), 1, "not a character device"),
            ("COM1", str(self.workdir / "no such device"), 1, "no such device"),
            ("COM0", "/dev/null", USAGE_STATUS, "not a port name"),
            ("COM20", "/dev/null", USAGE_STATUS, "not a port name"),
            ("com1", "/dev/null", USAGE_STATUS, "not a port name"),
            ("COM1/../x", "/dev/null", USAGE_STATUS, "not a port name"),
            ("", "/dev/null", USAGE_STATUS, "not a port name"),
        ]
        for port, device, status, text in cases:
            with self.subTest(port=port, device=device):
                result = self.launch("--link", port, device)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stderr)
                ports = self.folder / "ports"
                self.assertEqual(list(ports.iterdir()) if ports.exists() else [], [])

    def test_linking_a_pseudo_terminal_and_unlinking(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        link = self.folder / "ports" / "COM3"

        result = self.launch("--link", "COM3", device)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.readlink(link), device)
        self.assertTrue((self.folder / "Image" / "Image001.png").is_file(),
                        "linking prepares the whole folder")
        # Linking again replaces the link; the value may follow an equals sign.
        result = self.launch("--link=COM3", "/dev/null")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.readlink(link), "/dev/null")

        listing = self.launch("--list-ports")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn("COM3 -> /dev/null", listing.stdout)

        self.assertEqual(self.launch("--unlink", "COM3").returncode, 0)
        self.assertFalse(os.path.lexists(link))
        again = self.launch("--unlink", "COM3")
        self.assertEqual(again.returncode, 1)
        self.assertIn("COM3 is not linked", again.stderr)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root, to link as a user who may not open the device")
    def test_linking_a_device_the_user_may_not_open_names_the_group(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        os.chown(device, 0, grp.getgrnam("dialout").gr_gid)
        os.chmod(device, 0o660)
        os.chmod(self.workdir, 0o755)
        home = self.workdir / "home of nobody"
        home.mkdir(mode=0o777)
        os.chmod(home, 0o777)
        result = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             str(self.launcher), "--link", "COM5", device],
            env=dict(self.env, HOME=str(home)), capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"You may not open {device} yet. Its group dialout may; join it with\n"
                      '  sudo adduser "$USER" dialout\n', result.stdout)
        self.assertEqual(os.readlink(home / ".local/share/heater-panel/ports/COM5"), device)

    def test_autostart_on_and_off(self):
        for config in (None, self.workdir / "config dir"):
            with self.subTest(XDG_CONFIG_HOME=config):
                env = dict(self.env, XDG_CONFIG_HOME=str(config)) if config else self.env
                entry = (config or self.home / ".config") / "autostart" / f"{APP_ID}.desktop"

                result = self.launch("--autostart", "on", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                check = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                                       text=True, timeout=60)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(check.stdout + check.stderr, "")
                fields = desktop_entry(entry)["Desktop Entry"]
                # The path holds a space: quoted in Exec, plain in TryExec.
                self.assertEqual(shlex.split(fields["Exec"]), [str(self.launcher)])
                self.assertEqual(fields["TryExec"], str(self.launcher))

                result = self.launch("--autostart=off", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(entry.exists())
                result = self.launch("--autostart", "off", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("was not set to start", result.stdout)


class DisplayTest(PackageTest):
    """An Xvfb of its own, and the launcher run from the scratch root on it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        check_tools()
        cls.procs = Processes()
        cls.addClassCleanup(cls.procs.stop_all)
        cls.x = XServer(cls.procs, cls.workdir)
        cls.env = cls.user_env(cls.x.env)
        cls.logs = cls.workdir / "logs"
        cls.logs.mkdir()

    @classmethod
    def start(cls, argv, name="launcher"):
        """Starts argv; returns a PanelRun for it once the main window is on show."""
        run = PanelRun.__new__(PanelRun)
        run.procs, run.x, run.dir, run.exit_code = cls.procs, cls.x, cls.logs / name, None
        run.dir.mkdir(exist_ok=True)
        # The log carries the name the diagnostics read.
        run.rect = run.start_panel(argv, log=run.dir / "heater-panel.log", env=cls.env,
                                   cwd=cls.workdir)
        return run

    def windows_titled(self):
        return self.x.search("--name", "^" + re.escape(MAIN_TITLE) + "$")


class FirstStartTest(DisplayTest):
    """The menu entry's command, run for the first time by a new user."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = cls.start(cls.command_of("Desktop Entry"))

    def test_folder_is_made_and_the_panel_shown(self):
        self.assertEqual(self.app.rect[2:], PANEL_SIZE)
        self.assertTrue((self.folder / "ports").is_dir())
        self.assertEqual(list((self.folder / "ports").iterdir()), [])
        for kind in ("Image", "sound"):
            installed = sorted(p.name for p in (self.share / kind).iterdir())
            copied = sorted(p.name for p in (self.folder / kind).iterdir())
            self.assertEqual(copied, installed, kind)
            for name in installed:
                self.assertEqual((self.folder / kind / name).read_bytes(),
                                 (self.share / kind / name).read_bytes(), name)
        self.assertTrue((self.folder / "Ardo_Setup.ini").exists(),
                        "the panel runs in the folder")

    def test_window_class_is_the_desktop_entrys(self):
        out = self.x.run("xprop", "-id", str(self.app.main_window), "WM_CLASS")
        classes = re.findall(r'"([^"]*)"', out)
        wm_class = desktop_entry(self.desktop_file())["Desktop Entry"]["StartupWMClass"]
        self.assertEqual(classes[-1], wm_class, out)

    def test_second_start_says_where_it_runs_and_starts_nothing(self):
        result = self.launch(*self.command_of("Desktop Entry")[1:])
        self.assertEqual(result.returncode, RUNNING_STATUS, result.stderr)
        self.assertIn("already running", result.stderr)
        self.assertIn(f"(process {self.app.panel.pid}) in {self.folder}", result.stderr)
        self.assertEqual(len(self.windows_titled()), 1)
        self.assertTrue(self.app.alive())


class SecondStartTest(DisplayTest):
    """A user who replaced a picture and lost a sound, starting the panel again."""

    USER_COLOUR = (0x20, 0xC0, 0x60)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        first = cls.start([str(cls.launcher)], "first")
        if first.close() != 0:
            raise AssertionError("the first run did not end cleanly\n" + first.diagnostics())
        cls.picture = cls.folder / "Image" / "Image001.png"
        cls.picture.write_bytes(solid_png(*BACKGROUND_PICTURE[2:], cls.USER_COLOUR))
        cls.user_bytes = cls.picture.read_bytes()
        (cls.folder / "sound" / "Sound02.wav").unlink()
        cls.app = cls.start([str(cls.launcher)], "second")

    def test_users_picture_stays_and_a_missing_sound_returns(self):
        self.assertEqual(self.picture.read_bytes(), self.user_bytes)
        self.assertEqual((self.folder / "sound" / "Sound02.wav").read_bytes(),
                         (self.share / "sound" / "Sound02.wav").read_bytes())
        self.assertEqual(list(self.folder.glob("*/.*.part")), [])
        wait_until("the user's picture on the panel", lambda: same_colour(
            self.app.client_pixel(self.x.screenshot(), *centre(BACKGROUND_PICTURE)),
            self.USER_COLOUR), 10, self.app.diagnostics)


class DemoTest(DisplayTest):
    """--demo: the panel against heater-sim in a throw-away folder."""

    def start_demo(self, argv, name):
        before = set(self.tmp.glob("heater-panel-demo.*"))
        run = self.start(argv, name)
        folders = set(self.tmp.glob("heater-panel-demo.*")) - before
        self.assertEqual(len(folders), 1, folders)
        return run, folders.pop()

    def assert_gone(self, folder):
        self.assertFalse(folder.exists(), "the demo folder should be removed")
        self.assertEqual(processes_mentioning(str(folder)), [], "nothing of the demo may stay")

    def test_demo_action_shows_a_live_panel_and_cleans_up_on_close(self):
        run, folder = self.start_demo(self.command_of("Desktop Action demo"), "demo")
        wait_until("the status line in green", lambda: run.status_colour() == "green", 20,
                   run.diagnostics)
        control, rect, command = next(c for c in COMMAND_CONTROLS if c[2] == b"TS+")
        run.click_control(rect)
        log = folder / "heater-sim.log"
        wait_until(f"{command.decode()} at the simulator",
                   lambda: f"command {command.decode()}" in log.read_text(), 10, run.diagnostics)
        self.assertEqual(run.close(), 0)
        self.assert_gone(folder)

    def test_interrupt_stops_the_simulator_and_removes_the_folder(self):
        run, folder = self.start_demo([str(self.launcher), "--demo"], "interrupted")
        self.assertTrue((folder / "ports" / "COM1").is_symlink())
        # Ctrl-C in a terminal signals the whole foreground process group.
        os.killpg(run.panel.pid, signal.SIGINT)
        self.assertEqual(run.panel.wait(30), 130)
        self.assert_gone(folder)
        wait_until("the window gone", lambda: not self.windows_titled(), 10)


def main():
    deb = deb_path()
    if not deb.is_file():
        if os.environ.get("HP_DEB"):
            sys.exit(f"HP_DEB={deb} does not exist")
        print(f"skipped: no {deb}; build it with scripts/package.sh", file=sys.stderr)
        sys.exit(77)
    unittest.main()


if __name__ == "__main__":
    main()
