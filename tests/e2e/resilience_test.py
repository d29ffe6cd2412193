#!/usr/bin/env python3
"""Whole-program tests for the conditions of a vehicle: line noise, a program killed or
terminated at any moment, settings left behind by such ends, a monitor that went away.

Built on panel_driver.py (same environment variables). Run one class:
  HP_PANEL=... python3 resilience_test.py -v LineNoiseTest
"""

import fcntl
import os
import random
import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from panel_driver import (  # noqa: E402
    DEFAULT_SETTINGS, DEFAULT_SETTINGS_LINES, DIALOG_OK, DIALOG_PORT_LIST, PORT_BUTTON, E2ETest,
    centre, wait_until)

# 9600 baud, 8N1: ten bits a byte.
LINE_BYTES_PER_SECOND = 960


def settings_with(**values):
    """The default file with some keys ("X", "Y", "Порт") set otherwise."""
    lines = []
    for line in DEFAULT_SETTINGS_LINES:
        key = line.split(" = ")[0]
        lines.append(f"{key} = {values[key]}" if key in values else line)
    return ("\ufeff" + "".join(line + "\r\n" for line in lines)).encode()


class LineNoiseTest(E2ETest):
    """A second of random bytes at line speed, then a frame: the panel follows at once."""

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def wait_for_fan(self, level, timeout=10.0):
        return self.wait_for_screen(f"fan level {level} on the bar",
                                    lambda shot: self.lit_bar_segments(shot) == level, timeout)

    def test_frame_after_a_burst_of_noise_is_shown_at_once(self):
        self.app.control("silence", "set fan 0", "frame")
        self.wait_for_fan(0)

        # Noise without a start byte, paced as the line would carry it: 96 bytes a tick.
        rng = random.Random(8)
        burst = []
        for _ in range(10):
            chunk = bytes(rng.choice([b for b in range(256) if b != 0xC0])
                          for _ in range(LINE_BYTES_PER_SECOND // 10))
            burst += [f"send {chunk.hex(' ')}", "sleep 100"]
        self.app.control(*burst, "set fan 11", "frame")
        noise_end = time.monotonic() + 1.0
        # Within a tick or two of the noise ending; a receiver that drains the noise a byte a
        # tick would need a minute and a half.
        shown_after = self.wait_for_fan(11, timeout=15) - noise_end
        print(f"shown {shown_after:.3f} s after the noise", file=sys.stderr)
        self.assertLess(shown_after, 0.5 * SLOWDOWN,
                        f"the frame after the noise took {shown_after:.2f} s to show")


class KilledStartTest(E2ETest):
    """Starts killed at any moment never leave a file that breaks the next start."""

    @classmethod
    def after_start(cls, app):
        cls.first_start_bytes = app.settings.read_bytes()

    def kill(self):
        os.kill(self.app.panel.pid, signal.SIGKILL)
        self.app.panel.wait(20)

    def choose_port_with_keys(self, downs):
        self.app.click_control(PORT_BUTTON)
        dialog, rect = self.wait_for("the port dialog", self.app.dialog)
        known = {dialog, self.app.main_window}
        list_x, list_y = centre(DIALOG_PORT_LIST)
        self.x.click(rect[0] + list_x, rect[1] + list_y)
        self.wait_for("the port list to drop down", lambda: self.app.popup(known))
        # Return takes the entry and closes the list; the next Return presses "Ok".
        self.x.keys(*["Down"] * downs, "Return")
        self.wait_for("the port list to close", lambda: not self.app.popup(known))
        self.x.keys("Return")
        self.wait_for("the dialog to close", lambda: not self.app.dialog())

    def test_killed_starts_keep_their_settings(self):
        self.assertEqual(self.first_start_bytes, DEFAULT_SETTINGS,
                         "a first start should write the defaults before the window shows")
        self.kill()
        self.assertEqual(self.app.settings.read_bytes(), DEFAULT_SETTINGS)
        self.assertEqual(self.app.start_panel()[:2], (0, 110))

        # A file left empty (by an older version, or by hand) gets the defaults too.
        self.kill()
        self.app.settings.write_bytes(b"")
        self.assertEqual(self.app.start_panel()[:2], (0, 110))
        self.assertEqual(self.app.settings.read_bytes(), DEFAULT_SETTINGS)

        # A port confirmed with the keyboard is on disk before the power is cut.
        self.choose_port_with_keys(3)
        self.wait_for("Порт = 3 in the file",
                      lambda: self.app.settings.read_bytes() == settings_with(**{"Порт": 3}))
        self.kill()
        self.app.start_panel()
        self.assertEqual(self.app.settings.read_bytes(), settings_with(**{"Порт": 3}))


class DialogEscapeTest(E2ETest):
    """Escape closes the port dialog and changes nothing."""

    def test_escape_closes_the_dialog(self):
        before = self.app.settings.read_bytes()
        self.app.click_control(PORT_BUTTON)
        window, rect = self.wait_for("the port dialog", self.app.dialog)
        ok_x, ok_y = centre(DIALOG_OK)
        self.x.run("xdotool", "mousemove", "--sync", str(rect[0] + ok_x), str(rect[1] + ok_y))
        self.x.keys("Escape")
        self.wait_for("the dialog to close", lambda: not self.app.dialog())
        self.assertTrue(self.app.alive())
        self.assertEqual(self.app.close(), 0)
        self.assertEqual(self.app.settings.read_bytes(), before)


class LeftoversAndLostMonitorTest(E2ETest):
    """A stale temporary file from a killed write goes; a position off every screen is not used
    for the window but stays in the file."""

    STORED = settings_with(X=5000, Y=-3000)
    LEFTOVER = ".Ardo_Setup.ini.k1Ll3d"

    @classmethod
    def prepare(cls, app):
        app.settings.write_bytes(cls.STORED)
        (app.dir / cls.LEFTOVER).write_bytes(b"half a file")

    def test_leftover_removed_window_on_screen_file_kept(self):
        self.assertFalse((self.app.dir / self.LEFTOVER).exists())
        self.assertEqual(self.window_rect[:2], (0, 110))
        self.assertEqual(self.app.close(), 0)
        self.assertEqual(self.app.settings.read_bytes(), self.STORED)


class TerminationTest(E2ETest):
    """SIGTERM ends the program as its close box does."""

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def test_sigterm_closes_orderly(self):
        self.wait_for_tray(50)
        os.kill(self.app.panel.pid, signal.SIGTERM)
        self.assertEqual(self.app.panel.wait(30), 0)
        self.wait_for("the tray icon to leave the tray", lambda: not self.tray_shows(50))
        # The port is free again: the simulated unit's line can be taken exclusively.
        link = self.app.dir / "ports" / "COM1"
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(fd)


# Sanitizer builds run several times slower; a bound that discriminates still holds there.
SLOWDOWN = float(os.environ.get("HP_E2E_SLOWDOWN", "1"))

if __name__ == "__main__":
    unittest.main()
