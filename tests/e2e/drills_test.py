#!/usr/bin/env python3
"""Fault drills on the whole program: floods of line noise, a device pulled again and again,
settings files the program cannot use, a second copy beside the first, and kills in the
middle of writing a confirmed change.

Built on panel_driver.py (same environment variables). Run one class:
  HP_PANEL=... python3 drills_test.py -v PulledDeviceDrill
"""

import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from panel_driver import (  # noqa: E402
    COMMAND_CONTROLS, DEFAULT_SETTINGS, MAIN_TITLE, PORT_BUTTON, E2ETest, PanelRun, Processes,
    centre, required_path, wait_until)

# Sanitizer builds run several times slower; a bound that discriminates still holds there.
SLOWDOWN = float(os.environ.get("HP_E2E_SLOWDOWN", "1"))


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def port_line(port_index):
    return f"Порт = {port_index}"


class FloodDrill(E2ETest):
    """Seconds of random bytes at line speed with frames among them, then frames alone."""

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def test_frames_after_a_flood_are_shown_at_once(self):
        self.app.control("silence", "set fan 2", "frame")
        self.wait_for_screen("fan level 2", lambda shot: self.lit_bar_segments(shot) == 2)

        # Random bytes, start bytes included, 96 a tick, a frame of fan level 4 every half
        # second among them.
        rng = random.Random(10)
        lines = ["set fan 4"]
        ticks = 40
        for tick in range(ticks):
            lines += [f"send {bytes(rng.randrange(256) for _ in range(96)).hex(' ')}"]
            if tick % 5 == 4:
                lines.append("frame")
            lines.append("sleep 100")
        lines += ["set fan 9", "rate 10", "resume"]
        self.app.control(*lines)
        flood_end = time.monotonic() + ticks * 0.1
        shown_after = self.wait_for_screen("the frames after the flood",
                                           lambda shot: self.lit_bar_segments(shot) == 9,
                                           timeout=ticks * 0.1 + 15) - flood_end
        print(f"shown {shown_after:.3f} s after the flood", file=sys.stderr)
        self.assertLess(shown_after, 0.5 * SLOWDOWN,
                        f"the frames after the flood took {shown_after:.2f} s to show")
        self.assertTrue(self.app.main_viewable())


class PulledDeviceDrill(E2ETest):
    """The adapter pulled and put back fifty times: red, green, and the line works each time,
    without descriptors piling up."""

    ROUNDS = 50

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def test_fifty_pulls(self):
        _, rect, command = COMMAND_CONTROLS[3]
        first = None
        for round_ in range(1, self.ROUNDS + 1):
            with self.subTest(round=round_):
                self.app.control("hangup")
                self.wait_for_status("red")
                self.app.control("return")
                self.wait_for_status("green")
                before = len(self.app.received())
                self.app.click_control(rect)
                self.wait_for(f"{command.decode()} on the new line",
                              lambda: self.app.received()[before:] == command)
                if first is None:
                    first = open_descriptors(self.app.panel.pid)
        self.assertLessEqual(open_descriptors(self.app.panel.pid), first)


class SettingsPlaceDrill(unittest.TestCase):
    """Settings files the program cannot use: it comes up on its built-in values all the same,
    and leaves what is there alone."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = Path(tempfile.mkdtemp(prefix="hp-drill-"))
        cls.addClassCleanup(shutil.rmtree, cls.workdir, ignore_errors=True)
        cls.procs = Processes()
        cls.addClassCleanup(cls.procs.stop_all)
        from panel_driver import XServer, check_tools
        check_tools()
        cls.x = XServer(cls.procs, cls.workdir)
        cls.theme = required_path("HP_PLAIN_THEME")

    def run_dir(self, name):
        path = self.workdir / name
        path.mkdir()
        return path

    def start(self, path, as_user=None):
        run = PanelRun(self.procs, self.x, path, self.theme)
        prefix = ()
        if as_user:
            # Root writes any file; a plain user is held to the file's mode.
            for folder in (self.workdir, path):
                os.chmod(folder, 0o755)
            user = pwd.getpwnam(as_user)
            prefix = ("setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups")
        return run, run.start_panel([*prefix, str(required_path("HP_PANEL"))])

    def close(self, run):
        self.assertEqual(run.close(), 0)

    def test_directory_and_fifo_in_its_place(self):
        for kind in ("directory", "fifo"):
            with self.subTest(kind=kind):
                path = self.run_dir(kind)
                settings = path / "Ardo_Setup.ini"
                if kind == "directory":
                    settings.mkdir()
                else:
                    os.mkfifo(settings)
                run, rect = self.start(path)
                self.assertEqual(rect[:2], (0, 110), "the built-in position")
                self.close(run)
                self.assertEqual(settings.is_dir(), kind == "directory")
                self.assertEqual(settings.is_fifo(), kind == "fifo")

    def test_read_only_file(self):
        path = self.run_dir("read-only")
        stored = DEFAULT_SETTINGS.replace(b"X = 0", b"X = 40")
        settings = path / "Ardo_Setup.ini"
        settings.write_bytes(stored)
        settings.chmod(0o444)
        run, rect = self.start(path, as_user="nobody" if os.geteuid() == 0 else None)
        self.assertEqual(rect[:2], (40, 110), "the stored position")
        self.close(run)
        self.assertEqual(settings.read_bytes(), stored)

    def test_full_file_system(self):
        if os.geteuid() != 0 or not shutil.which("mount"):
            self.skipTest("mounting a small tmpfs needs root")
        path = self.run_dir("full")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "hp-drill", str(path)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("this machine does not allow mounting a tmpfs: "
                          + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(path)], capture_output=True)
        run = PanelRun(self.procs, self.x, path, self.theme)
        filler = path / "filler"
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass  # full
        finally:
            os.close(fd)
        rect = run.start_panel()
        self.assertEqual(rect[:2], (0, 110))
        self.close(run)
        leftovers = [p.name for p in path.iterdir() if p.name.startswith(".Ardo_Setup.ini.")]
        self.assertEqual(leftovers, [])
        settings = path / "Ardo_Setup.ini"
        self.assertIn(settings.read_bytes() if settings.exists() else b"", (b"",))

        # With room again, the next start writes the defaults.
        filler.unlink()
        run, rect = self.start_again(run)
        self.assertEqual(settings.read_bytes(), DEFAULT_SETTINGS)
        self.close(run)

    def start_again(self, run):
        run.exit_code = None
        return run, run.start_panel()


class SecondCopyDrill(E2ETest):
    """A second copy started beside the first reads the settings and never writes them."""

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def second_window(self, pid):
        for window in self.x.search("--all", "--pid", str(pid), "--name", MAIN_TITLE):
            if self.x.viewable(window):
                return window
        return None

    def test_second_copy_never_writes(self):
        before = self.app.settings.read_bytes()
        inode = self.app.settings.stat().st_ino
        second = self.procs.start([str(required_path("HP_PANEL"))], cwd=self.app.dir,
                                  env=self.x.env, log=self.app.dir / "second.log")
        window = self.wait_for("the second copy's window", lambda: self.second_window(second.pid))

        # Its port dialog, confirmed: it may not store the choice.
        info = self.x.window_info(window)
        x, y = centre(PORT_BUTTON)
        self.x.click(info["rect"][0] + x, info["rect"][1] + y)
        dialog, _ = self.wait_for("the second copy's dialog", self.app.dialog)
        self.x.run("xdotool", "windowfocus", "--sync", str(dialog))
        self.x.keys("Down", "Return")
        self.wait_for("the dialog to close", lambda: not self.app.dialog())
        self.app.request_close(window)
        self.assertEqual(second.wait(30), 0)
        self.assertEqual(self.app.settings.read_bytes(), before)
        self.assertEqual(self.app.settings.stat().st_ino, inode)

        # The first copy still has the line and the file.
        self.wait_for_status("green")
        self.assertTrue(self.app.alive())


class TornWriteDrill(E2ETest):
    """Killed at random moments right after a port is confirmed: the file is always the old or
    the new content, never a mixture."""

    ROUNDS = 15

    def confirm_next_port(self):
        self.app.click_control(PORT_BUTTON)
        dialog, _ = self.wait_for("the port dialog", self.app.dialog)
        self.x.run("xdotool", "windowfocus", "--sync", str(dialog))
        # Down moves the list's choice without opening it; Return presses "Ok".
        self.x.run("xdotool", "key", "--delay", "0", "Down", "Return")

    def test_killed_writes_are_never_torn(self):
        rng = random.Random(3)
        index = 0
        for round_ in range(self.ROUNDS):
            with self.subTest(round=round_):
                old = self.app.settings.read_bytes()
                self.assertIn(port_line(index).encode(), old)
                self.confirm_next_port()
                time.sleep(rng.uniform(0.0, 0.02))
                os.kill(self.app.panel.pid, signal.SIGKILL)
                self.app.panel.wait(20)
                new = old.replace(port_line(index).encode(), port_line(index + 1).encode())
                now = self.app.settings.read_bytes()
                self.assertIn(now, (old, new), "a torn settings file")
                if now == new:
                    index += 1
                leftovers = [p.name for p in self.app.dir.iterdir()
                             if p.name.startswith(".Ardo_Setup.ini.")]
                self.app.start_panel()
                self.assertFalse(any((self.app.dir / name).exists() for name in leftovers),
                                 "a leftover temporary file survived the next start")
        self.assertGreater(index, 0, "no round got as far as writing the new port")
        print(f"{index} of {self.ROUNDS} rounds wrote the new port", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
