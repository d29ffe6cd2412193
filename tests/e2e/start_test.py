#!/usr/bin/env python3
"""Whole-program tests of how the panel starts: which display it takes, and a working
directory that is gone. Run one class as panel_driver.py's are:
  HP_PANEL=... python3 start_test.py -v DisplayPathTest
"""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from panel_driver import (DEFAULT_POSITION, PANEL_SIZE, PanelRun, Processes, XServer, centre,
                          check_tools, required_path, same_colour, sanitizer_report, wait_until)

NO_DISPLAY = ("heater-panel: cannot open the main window: no X display (DISPLAY unset or "
              "unreachable)")
NEEDS_XWAYLAND = "; under Wayland the panel needs XWayland"

# The built-in colours of the background and of the button faces.
DEFAULT_BACKGROUND = (0, 0, 40)
DEFAULT_FACE = (0, 0, 255)

MODE_BUTTON = (110, 315, 80, 80)


class Scratch:
    """A throw-away folder and the processes started in it, both gone after the test."""

    def __init__(self, test):
        self.dir = Path(tempfile.mkdtemp(prefix="hp-e2e-"))
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.procs = Processes()
        test.addCleanup(self.procs.stop_all)


class ResettingServerTest(unittest.TestCase):
    """Under xvfb-run, whose X server resets when its last client leaves (as a kiosk's xinit
    does), every start comes up: the panel's look for a display must not leave the server
    without a client just as Qt connects."""

    STARTS = 10

    def test_every_start_comes_up(self):
        if shutil.which("xvfb-run") is None:
            self.skipTest("xvfb-run (Debian package xvfb) is missing")
        scratch = Scratch(self)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        env["XDG_RUNTIME_DIR"] = str(scratch.dir)
        for start in range(self.STARTS):
            with self.subTest(start=start):
                folder = scratch.dir / f"run{start}"
                folder.mkdir()
                log = folder / "xvfb-run.log"
                run = scratch.procs.start(
                    ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "sh", "-c",
                     'echo $$ > pid; exec "$0"', str(required_path("HP_PANEL"))],
                    cwd=folder, env=env, log=log)
                # No other client may touch the server meanwhile, so only the file tells
                # that the panel is up; then it must stay up.
                wait_until("the settings file", lambda: run.poll() is not None or
                           (folder / "Ardo_Setup.ini").exists(), 30)
                try:
                    run.wait(1.0)
                except subprocess.TimeoutExpired:
                    pass
                self.assertIsNone(run.poll(), "heater-panel ended at start:\n"
                                  + log.read_text(errors="replace"))
                os.kill(int((folder / "pid").read_text()), signal.SIGTERM)
                self.assertEqual(run.wait(30), 0)


class NoDisplayTest(unittest.TestCase):
    """Without an X display the panel says so on one line and ends with code 2; it names
    XWayland under a Wayland session."""

    def run_panel(self, cwd, **variables):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM")}
        env.update(variables)
        return subprocess.run([str(required_path("HP_PANEL"))], cwd=cwd, env=env,
                              capture_output=True, timeout=30)

    def test_message_and_exit_code(self):
        scratch = Scratch(self)
        cases = [
            ({}, NO_DISPLAY),
            ({"QT_QPA_PLATFORM": "xcb"}, NO_DISPLAY),
            ({"WAYLAND_DISPLAY": "wayland-0"}, NO_DISPLAY + NEEDS_XWAYLAND),
            ({"XDG_SESSION_TYPE": "wayland"}, NO_DISPLAY + NEEDS_XWAYLAND),
            ({"XDG_SESSION_TYPE": "x11", "DISPLAY": ":99999"}, NO_DISPLAY),
        ]
        for variables, message in cases:
            with self.subTest(**variables):
                result = self.run_panel(scratch.dir, XDG_RUNTIME_DIR=str(scratch.dir),
                                        **variables)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), message + "\n")
                self.assertFalse((scratch.dir / "Ardo_Setup.ini").exists(),
                                 "nothing of the run should start")

    def test_platform_named_in_the_environment_is_used(self):
        # Qt's offscreen platform needs no display: the panel gets as far as its settings.
        scratch = Scratch(self)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(QT_QPA_PLATFORM="offscreen", WAYLAND_DISPLAY="wayland-0",
                   XDG_RUNTIME_DIR=str(scratch.dir))
        panel = scratch.procs.start([str(required_path("HP_PANEL"))], cwd=scratch.dir, env=env,
                                    log=scratch.dir / "heater-panel.log")
        settings = scratch.dir / "Ardo_Setup.ini"

        def started():
            if panel.poll() is not None:
                raise AssertionError(f"heater-panel ended with {panel.returncode}: "
                                     + (scratch.dir / "heater-panel.log").read_text())
            return settings.exists()

        wait_until("the settings file of a started panel", started, 30)


class X11Test(unittest.TestCase):
    """An Xvfb of its own for every test."""

    def setUp(self):
        check_tools()
        required_path("HP_PANEL")
        self.scratch = Scratch(self)
        self.x = XServer(self.scratch.procs, self.scratch.dir)
        self.run_dir = self.scratch.dir / "run"
        self.run_dir.mkdir()
        self.app = PanelRun(self.scratch.procs, self.x, self.run_dir,
                            required_path("HP_PLAIN_THEME"))

    def log_text(self, log):
        return log.read_text(errors="replace") if log.exists() else ""

    def assert_no_sanitizer_report(self, log):
        report = sanitizer_report(log)
        self.assertIsNone(report, report)


class DisplayPathTest(X11Test):
    """With QT_QPA_PLATFORM unset the panel runs on X11, under a Wayland session too."""

    def test_wayland_session_with_x_display_runs_on_x11(self):
        del self.x.env["QT_QPA_PLATFORM"]
        self.x.env.update(WAYLAND_DISPLAY="wayland-0", XDG_SESSION_TYPE="wayland")
        self.assertEqual(self.app.start_panel(), (*DEFAULT_POSITION, *PANEL_SIZE))
        log = self.run_dir / "heater-panel.log"
        self.assertNotIn("wayland", self.log_text(log).lower(),
                         "the panel should not have tried a Wayland platform")
        self.assertEqual(self.app.close(), 0)
        self.assert_no_sanitizer_report(log)


class RemovedWorkingDirectoryTest(X11Test):
    """Started in a working directory that has been removed, the panel runs on its built-in
    values, as for any other folder it cannot use, and writes nothing."""

    def test_starts_on_built_in_values(self):
        log = self.scratch.dir / "heater-panel.log"
        # Removed by the shell it is started from, after entering it.
        rect = self.app.start_panel(
            ["sh", "-c", 'rm -r -- "$(pwd -P)" && exec "$0"', str(required_path("HP_PANEL"))],
            log=log)
        self.assertFalse(self.run_dir.exists())
        self.assertEqual(rect, (*DEFAULT_POSITION, *PANEL_SIZE))

        # No pictures: the built-in background around the controls, the built-in button face,
        # and the port unavailable.
        wait_until("the status line in red", lambda: self.app.status_colour() == "red", 20,
                   lambda: self.log_text(log))
        shot = self.x.screenshot()
        self.assertTrue(same_colour(self.app.client_pixel(shot, 400, 200), DEFAULT_BACKGROUND))
        # Mode button 112 shows its picture on a colour face; without the picture, only the face.
        self.assertTrue(same_colour(self.app.client_pixel(shot, *centre(MODE_BUTTON)),
                                    DEFAULT_FACE))

        self.assertEqual(self.app.close(), 0)
        self.assertFalse(self.run_dir.exists(), "nothing may make the folder again")
        self.assertNotIn("terminate", self.log_text(log))
        self.assert_no_sanitizer_report(log)


if __name__ == "__main__":
    unittest.main()
