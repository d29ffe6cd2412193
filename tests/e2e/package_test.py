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
import fcntl
import grp
import os
import pty
import re
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

from panel_driver import (BACKGROUND_PICTURE, COMMAND_CONTROLS, HERE, PANEL_SIZE, PanelRun,
                          Processes, XServer, centre, check_tools, remove_workdir, same_colour,
                          wait_until)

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


def processes_in(folder):
    """Pids of the processes that run in folder or name it on their command line."""
    folder = os.path.realpath(folder)
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if folder.encode() in (proc / "cmdline").read_bytes():
                found.append(int(proc.name))
                continue
            cwd = os.readlink(proc / "cwd")
        except OSError:
            continue
        if cwd.removesuffix(" (deleted)") == folder or cwd.startswith(folder + "/"):
            found.append(int(proc.name))
    return found


def held_lock(path):
    """An open descriptor of path holding its lock; close it to let go."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def lock_waiters(path):
    """How many processes wait for the lock of path."""
    inode = f":{os.stat(path).st_ino} "
    return sum(1 for line in Path("/proc/locks").read_text().splitlines()
               if " -> " in line and inode in line)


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

    def launch(self, *args, env=None, launcher=None, cwd=None, timeout=60):
        return subprocess.run([str(launcher or self.launcher), *args], env=env or self.env,
                              cwd=cwd or self.workdir, capture_output=True, text=True,
                              timeout=timeout)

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

    def test_licence_is_the_gpl_version_3_or_later(self):
        gpl = Path("/usr/share/common-licenses/GPL-3")
        if gpl.exists():
            self.assertEqual((SOURCE / "LICENSE").read_bytes(), gpl.read_bytes())
        copyright = (self.root / "usr/share/doc/heater-panel/copyright").read_text()
        paragraphs = {p.splitlines()[0]: p for p in copyright.split("\n\n")}
        self.assertRegex(paragraphs["Files: *"], r"(?m)^License: GPL-3\+$")
        self.assertIn("License: GPL-3+", paragraphs, "the licence text stands in the file")
        metainfo = (self.root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml").read_text()
        self.assertIn("<project_license>GPL-3.0-or-later</project_license>", metainfo)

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
    """The launcher's options that need no display (and get none: a panel started here ends at
    once)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            cls.env.pop(name, None)

    def fresh_home(self, name):
        home = self.workdir / name
        home.mkdir()
        return home, dict(self.env, HOME=str(home)), home / ".local/share/heater-panel"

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
        to_null = self.workdir / "link to null"
        to_null.symlink_to("/dev/null")
        cases = [
            ("COM1", str(regular), 1, "not a character device"),
            ("COM1", str(self.workdir), 1, "not a character device"),
            ("COM1", str(self.workdir / "no such device"), 1, "no such device"),
            ("COM0", "/dev/null", USAGE_STATUS, "not a port name"),
            ("COM20", "/dev/null", USAGE_STATUS, "not a port name"),
            ("com1", "/dev/null", USAGE_STATUS, "not a port name"),
            ("COM1/../x", "/dev/null", USAGE_STATUS, "not a port name"),
            ("", "/dev/null", USAGE_STATUS, "not a port name"),
            # The panel would set the user's own terminal to 9600 baud raw.
            ("COM1", "/dev/tty", USAGE_STATUS, "/dev/tty is your terminal, not a serial line"),
            ("COM1", "/dev/null", USAGE_STATUS, "is a memory device, not a serial line"),
            ("COM1", "/dev/zero", USAGE_STATUS, "is a memory device"),
            ("COM1", "/dev/full", USAGE_STATUS, "is a memory device"),
            ("COM1", "/dev/random", USAGE_STATUS, "is a memory device"),
            ("COM1", "/dev/urandom", USAGE_STATUS, "is a memory device"),
            ("COM1", str(to_null), USAGE_STATUS, f"{to_null} (-> /dev/null) is a memory device"),
            ("COM1", "/dev/ttyS0\n/dev/ttyS1", USAGE_STATUS, "control character"),
            ("COM1", "/dev/\tttyUSB0", USAGE_STATUS, "control character"),
            ("COM1", "/dev/tty\x1b[2J", USAGE_STATUS, "control character"),
        ]
        if os.geteuid() == 0:
            # Judged by device number, whatever the name: nodes of our own make the consoles.
            for name, major, minor, text in (("console", 5, 1, "the system console"),
                                             ("tty0", 4, 0, "a virtual console"),
                                             ("tty63", 4, 63, "a virtual console")):
                node = self.workdir / f"a {name}"
                os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(major, minor))
                cases.append(("COM1", str(node), USAGE_STATUS, f"{node} is {text}"))
        for port, device, status, text in cases:
            with self.subTest(port=port, device=device):
                result = self.launch("--link", port, device)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stderr)
                ports = self.folder / "ports"
                self.assertEqual(list(ports.iterdir()) if ports.exists() else [], [])

    @unittest.skipUnless(os.geteuid() == 0, "needs root, to make device nodes")
    def test_linking_accepts_serial_lines_by_device_number(self):
        _, env, folder = self.fresh_home("home of serial lines")
        # ttyS0 (the first number after the virtual consoles), ttyUSB0, ttyACM0, rfcomm0.
        for name, major, minor in (("ttyS0", 4, 64), ("ttyUSB0", 188, 0), ("ttyACM0", 166, 0),
                                   ("rfcomm0", 216, 0)):
            with self.subTest(device=name):
                node = self.workdir / f"a {name}"
                os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(major, minor))
                result = self.launch("--link", "COM2", str(node), env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(folder / "ports" / "COM2"), str(node))

    def test_linking_a_relative_device_path_links_its_absolute_path(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        _, env, folder = self.fresh_home("home of relative paths")
        link = folder / "ports" / "COM4"
        for cwd, name in (("/dev/pts", os.path.basename(device)),
                          ("/dev", os.path.relpath(device, "/dev"))):
            with self.subTest(cwd=cwd, name=name):
                result = self.launch("--link", "COM4", name, cwd=cwd, env=dict(env, PWD=cwd))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.isabs(os.readlink(link)), os.readlink(link))
                self.assertEqual(os.path.realpath(link), device)

    def test_lock_that_is_no_regular_file_is_refused_at_once(self):
        # A named pipe in place of the lock file once hung the launcher in its open.
        cases = [
            ("a named pipe", os.mkfifo),
            ("a folder", os.mkdir),
            ("a link to a named pipe",
             lambda lock: (os.mkfifo(lock.with_name("pipe")), lock.symlink_to("pipe"))),
            ("a link to a file",
             lambda lock: (lock.with_name("file").write_text(""), lock.symlink_to("file"))),
        ]
        for name, make in cases:
            with self.subTest(lock=name):
                _, env, folder = self.fresh_home(f"home with {name}")
                folder.mkdir(parents=True)
                lock = folder / ".heater-panel.lock"
                make(lock)
                result = self.launch(env=env, timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{lock} is not a regular file", result.stderr)

    def test_a_lock_held_by_another_program_is_not_called_a_panel(self):
        _, env, folder = self.fresh_home("home with a held lock")
        folder.mkdir(parents=True)
        lock = folder / ".heater-panel.lock"
        # One process (no fork), so that killing it lets go of the lock and the output.
        holder = subprocess.Popen(
            ["flock", "-n", "-F", str(lock), "-c", "echo held; exec sleep 60"], cwd=folder,
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "held\n")
        # A shell like the launcher's own, but elsewhere: no launcher of this folder.
        shell = subprocess.Popen(["sh", "-c", "read _"], cwd=self.workdir,
                                 stdin=subprocess.PIPE)
        self.addCleanup(shell.wait)
        self.addCleanup(shell.stdin.close)
        # Live processes of the same user, each all but a panel in this folder.
        for name, pid in (("the holder itself, in the folder", holder.pid),
                          ("a shell elsewhere", shell.pid)):
            with self.subTest(lock_names=name):
                lock.write_text(f"{pid}\n")
                result = self.launch(env=env)
                self.assertEqual(result.returncode, RUNNING_STATUS, result.stderr)
                self.assertIn(f"the folder {folder} is in use", result.stderr)
                self.assertIn(f"fuser -v {lock}", result.stderr)
                self.assertNotIn("process", result.stderr)

    def test_a_demo_start_removes_only_this_users_ended_demos(self):
        _, env, _ = self.fresh_home("home of demos")
        tmp = self.workdir / "tmp of demos"
        tmp.mkdir()
        env["TMPDIR"] = str(tmp)

        def demo_folder(name, lock=True):
            folder = tmp / name
            (folder / "ports").mkdir(parents=True)
            (folder / "heater-sim.log").write_text("")
            if lock:
                (folder / ".heater-panel.lock").write_text("")
            return folder

        ended = demo_folder("heater-panel-demo.ended")
        running = demo_folder("heater-panel-demo.runnin")
        fd = held_lock(running / ".heater-panel.lock")
        self.addCleanup(os.close, fd)
        lockless = demo_folder("heater-panel-demo.nolock", lock=False)
        elsewhere = demo_folder("a folder elsewhere")
        link = tmp / "heater-panel-demo.link"
        link.symlink_to(elsewhere.name)
        linked_lock = demo_folder("heater-panel-demo.lklink", lock=False)
        (tmp / "some file").write_text("")
        (linked_lock / ".heater-panel.lock").symlink_to(tmp / "some file")
        kept = [running, lockless, link, linked_lock]
        if os.geteuid() == 0:
            others = demo_folder("heater-panel-demo.others")
            for path in (others, *others.rglob("*")):
                os.chown(path, 65534, 65534)
            kept.append(others)

        # The panel finds no display and ends at once, and the demo with it.
        result = self.launch("--demo", env=env)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertFalse(os.path.lexists(ended), "a demo that ended leaves no folder")
        for path in (*kept, elsewhere):
            with self.subTest(kept=path.name):
                self.assertTrue(os.path.lexists(path))
                if not path.is_symlink():
                    self.assertTrue((path / "heater-sim.log").exists())
        self.assertEqual(sorted(tmp.glob("heater-panel-demo.*")), sorted(kept))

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
        master2, slave2 = pty.openpty()
        self.addCleanup(os.close, master2)
        self.addCleanup(os.close, slave2)
        device2 = os.ttyname(slave2)
        result = self.launch("--link=COM3", device2)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.readlink(link), device2)

        listing = self.launch("--list-ports")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn(f"COM3 -> {device2}", listing.stdout)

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
        """Starts argv; returns a PanelRun for it once a main window of its own is on show."""
        (cls.logs / name).mkdir(exist_ok=True)
        # The log carries the name the diagnostics read.
        known = set(cls.x.main_windows())
        proc = cls.procs.start(argv, log=cls.logs / name / "heater-panel.log", env=cls.env,
                               cwd=cls.workdir)
        return cls.adopt(proc, name, known)

    @classmethod
    def adopt(cls, proc, name, known=()):
        """A PanelRun for a launcher started already, once a main window besides the known ones
        is on show."""
        run = PanelRun.__new__(PanelRun)
        run.procs, run.x, run.dir, run.exit_code = cls.procs, cls.x, cls.logs / name, None
        run.panel = proc
        run.rect = run.wait_for_main_window(known)
        return run

    def windows_titled(self):
        return self.x.main_windows()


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
        self.assertEqual(stat.S_IMODE(self.folder.stat().st_mode), 0o700,
                         "the folder is the user's alone")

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
    """A user who replaced a picture and lost a sound, and whose folder is open to everyone (as
    versions before made it), starting the panel again."""

    USER_COLOUR = (0x20, 0xC0, 0x60)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        first = cls.start([str(cls.launcher)], "first")
        if first.close() != 0:
            raise AssertionError("the first run did not end cleanly\n" + first.diagnostics())
        cls.picture = cls.folder / "Image" / "Image001.png"
        cls.picture.write_bytes(solid_png(*BACKGROUND_PICTURE[2:], cls.USER_COLOUR))
        cls.picture.chmod(0o640)
        cls.user_bytes = cls.picture.read_bytes()
        (cls.folder / "sound" / "Sound02.wav").unlink()
        cls.folder.chmod(0o755)
        cls.app = cls.start([str(cls.launcher)], "second")

    def test_folder_is_made_private_and_its_files_keep_their_modes(self):
        self.assertEqual(stat.S_IMODE(self.folder.stat().st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(self.picture.stat().st_mode), 0o640)

    def test_users_picture_stays_and_a_missing_sound_returns(self):
        self.assertEqual(self.picture.read_bytes(), self.user_bytes)
        self.assertEqual((self.folder / "sound" / "Sound02.wav").read_bytes(),
                         (self.share / "sound" / "Sound02.wav").read_bytes())
        self.assertEqual(list(self.folder.glob("*/.*.part")), [])
        wait_until("the user's picture on the panel", lambda: same_colour(
            self.app.client_pixel(self.x.screenshot(), *centre(BACKGROUND_PICTURE)),
            self.USER_COLOUR), 10, self.app.diagnostics)


class SharedMachineTest(DisplayTest):
    """Starts that race one another, and a second user of the machine."""

    def test_racing_starts_end_with_one_panel_and_the_others_told(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        for round in range(3):
            with self.subTest(round=round):
                # A fresh folder each round: the starts race to make it and copy the theme in,
                # and a link made at the same moment copies it in too.
                data = self.workdir / f"race {round}"
                folder = data / "heater-panel"
                env = dict(self.env, XDG_DATA_HOME=str(data))
                gate = self.workdir / f"gate {round}"
                gate_fd = held_lock(gate)
                waiting = ["sh", "-c", 'flock -s "$0" true && exec "$@"', str(gate),
                           str(self.launcher)]
                starts = [self.procs.start(waiting, log=self.logs / f"race {round}.{i}.log",
                                           env=env, cwd=self.workdir) for i in range(3)]
                linking = self.procs.start(waiting + ["--link", "COM2", device],
                                           log=self.logs / f"race {round}.link.log", env=env,
                                           cwd=self.workdir)
                wait_until("every start at the gate", lambda: lock_waiters(gate) == 4, 20)
                os.close(gate_fd)

                wait_until("two starts ended",
                           lambda: sum(p.poll() is not None for p in starts) >= 2, 60)
                running = [p for p in starts if p.poll() is None]
                self.assertEqual(len(running), 1, [p.returncode for p in starts])
                app = self.adopt(running[0], f"race {round}")
                for p in starts:
                    if p is not running[0]:
                        text = (self.logs / f"race {round}.{starts.index(p)}.log").read_text()
                        self.assertEqual(p.returncode, RUNNING_STATUS, text)
                        self.assertIn(f"already running (process {app.panel.pid}) in {folder}",
                                      text)
                self.assertEqual(linking.wait(30), 0,
                                 (self.logs / f"race {round}.link.log").read_text())
                self.assertEqual(len(self.windows_titled()), 1)
                self.assertEqual(app.close(), 0)
                for kind in ("Image", "sound"):
                    self.assertEqual(sorted(p.name for p in (folder / kind).iterdir()),
                                     sorted(p.name for p in (self.share / kind).iterdir()), kind)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root, to act as a second user")
    def test_another_user_cannot_lock_the_folder(self):
        first = self.start([str(self.launcher)], "first of two users")
        self.assertEqual(first.close(), 0)
        # Homes that others may enter, as useradd makes them.
        for path in (self.workdir, self.home, self.home / ".local", self.home / ".local/share"):
            path.chmod(0o755)
        # Another user's shared locks once made the next start refuse, or made the panel a
        # read-only second copy that never saves.
        for name in (".heater-panel.lock", "Ardo_Setup.ini"):
            other = subprocess.Popen(
                ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "flock", "-n",
                 "-F", "-s", str(self.folder / name), "-c", "echo held; exec sleep 60"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.addCleanup(other.stdout.close)
            self.addCleanup(other.wait)
            self.addCleanup(other.kill)
            other.stdout.readline()  # "held", or nothing once it has failed
        second = self.start([str(self.launcher)], "second of two users")
        self.assertEqual(second.close(), 0)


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
        self.assertEqual(processes_in(folder), [], "nothing of the demo may stay")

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

    def test_terminating_the_launcher_alone_ends_the_demo(self):
        # As kill PID and a logout send them: to the launcher, not to its process group.
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig.name):
                run, folder = self.start_demo([str(self.launcher), "--demo"], sig.name)
                os.kill(run.panel.pid, sig)
                self.assertEqual(run.panel.wait(30), status)
                self.assert_gone(folder)
                wait_until("the window gone", lambda: not self.windows_titled(), 10)

    def test_a_killed_launcher_leaves_nothing_once_its_panel_closes(self):
        first, folder = self.start_demo([str(self.launcher), "--demo"], "killed")
        wait_until("the status line in green", lambda: first.status_colour() == "green", 20,
                   first.diagnostics)
        os.kill(first.panel.pid, signal.SIGKILL)
        self.assertEqual(first.panel.wait(30), -signal.SIGKILL)
        # What the launcher left in its process group, should this test fail half-way.
        self.addCleanup(lambda: subprocess.run(["kill", "-TERM", "--", f"-{first.panel.pid}"],
                                               stderr=subprocess.DEVNULL))
        # The demo goes on without its launcher.
        control, rect, command = next(c for c in COMMAND_CONTROLS if c[2] == b"TS-")
        first.click_control(rect)
        wait_until(f"{command.decode()} at the simulator",
                   lambda: f"command {command.decode()}" in
                   (folder / "heater-sim.log").read_text(), 10, first.diagnostics)

        # Another demo leaves a running demo's folder alone.
        second, second_folder = self.start_demo([str(self.launcher), "--demo"], "beside")
        self.assertTrue((folder / "ports" / "COM1").is_symlink())
        first.request_close(first.main_window)
        wait_until("nothing left of the killed demo", lambda: not processes_in(folder), 20,
                   first.diagnostics)
        self.assertEqual(second.close(), 0)
        self.assert_gone(second_folder)

        # The next demo finds the folder of the one that ended, and removes it.
        third, third_folder = self.start_demo([str(self.launcher), "--demo"], "next")
        self.assertFalse(folder.exists(), "the next demo removes an ended demo's folder")
        self.assertEqual(third.close(), 0)
        self.assert_gone(third_folder)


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
