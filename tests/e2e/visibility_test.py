#!/usr/bin/env python3
"""Whole-program tests of hiding and showing the window under real window managers.

What counts is what the window manager holds in WM_STATE: 1 normal, 3 iconic (minimised),
absent once the window is withdrawn (hidden). Run one class as panel_driver.py's are:
  HP_PANEL=... python3 visibility_test.py -v OpenboxVisibilityTest
"""

import time
import unittest

from panel_driver import (BACKGROUND_PICTURE, DOUBLE_CLICK_GAP, WATCHDOG_TIMEOUT, E2ETest, centre,
                          middle_of, same_colour, silent_unit, start_openbox, wait_until)

NORMAL, ICONIC = 1, 3

# "Свернуть", control 121, in the main window's client area.
MINIMIZE_BUTTON = (710, 60, 80, 60)



class VisibilityCases:
    """The window's state before a hide, and after the show that follows; a mix-in for E2ETest
    classes with a tray host and a window manager."""

    last_press = 0.0

    @classmethod
    def after_start(cls, app):
        wait_until("the port open", lambda: app.status_colour() == "green", 20, app.diagnostics)

    def setUp(self):
        self.assertTrue(self.app.alive(), "heater-panel is no longer running")
        self.window = self.app.main_window
        # A case that failed half-way may have left the window minimised.
        if self.x.wm_state(self.window) == ICONIC:
            self.restore_by_window_manager()
        self.wait_for_state(NORMAL)
        self.wait_for_status("green")
        self.wait_for_tray(50)

    # -- the user and the window manager

    def restore_by_window_manager(self):
        raise NotImplementedError

    def minimise_with_button(self):
        self.app.click_control(MINIMIZE_BUTTON)
        self.wait_for_state(ICONIC)

    def restore(self):
        self.restore_by_window_manager()
        self.wait_for_state(NORMAL)
        self.wait_for_visible(True)

    def press_tray_icon(self):
        icon = self.tray.pixels_of(self.x.screenshot(), self.colour(50))
        self.assertTrue(icon, "the tray icon should show picture 50")
        x, y = middle_of(icon)
        # Two presses inside the double-click interval would be a double-click.
        time.sleep(max(0.0, VisibilityCases.last_press + DOUBLE_CLICK_GAP - time.monotonic()))
        self.x.click(x, y)
        VisibilityCases.last_press = time.monotonic()

    # -- what the window manager holds

    def wait_for_state(self, state, timeout=10.0):
        self.wait_for(f"WM_STATE {state}", lambda: self.x.wm_state(self.window) == state,
                      timeout)

    def wait_for_withdrawn(self, timeout=10.0):
        self.wait_for("the window withdrawn",
                      lambda: self.x.wm_state(self.window) in (None, 0)
                      and not self.app.main_viewable(), timeout)

    def shown_state(self):
        """The state the window is mapped in after a show, once the window manager has it."""
        def settled():
            state = self.x.wm_state(self.window)
            return state if state in (NORMAL, ICONIC) else None

        return self.wait_for("the window shown again", settled)

    def assert_normal_on_screen(self):
        self.assertEqual(self.shown_state(), NORMAL, "the window should come back normal")
        self.wait_for_visible(True)
        self.wait_for("the panel on the screen", lambda: same_colour(
            self.app.client_pixel(self.x.screenshot(), *centre(BACKGROUND_PICTURE)),
            self.colour(17)))

    def assert_minimised(self):
        self.assertEqual(self.shown_state(), ICONIC, "the window should come back minimised")
        self.assertFalse(self.app.main_viewable())

    # -- the cases

    def test_tray_shows_a_window_restored_by_the_window_manager_normal(self):
        self.minimise_with_button()
        self.restore()
        self.press_tray_icon()
        self.wait_for_withdrawn()
        self.press_tray_icon()
        self.assert_normal_on_screen()

    def test_tray_shows_a_minimised_window_minimised(self):
        self.minimise_with_button()
        self.press_tray_icon()
        self.wait_for_withdrawn()
        self.press_tray_icon()
        self.assert_minimised()

    def test_tray_shows_a_window_minimised_by_the_window_manager_minimised(self):
        # As the window manager's own minimise box does (WM_CHANGE_STATE).
        self.x.run("xdotool", "windowminimize", str(self.window))
        self.wait_for_state(ICONIC)
        self.press_tray_icon()
        self.wait_for_withdrawn()
        self.press_tray_icon()
        self.assert_minimised()


class OpenboxVisibilityTest(VisibilityCases, E2ETest):
    """Under openbox, which restores a window on request (_NET_ACTIVE_WINDOW) as a task bar
    does."""

    with_window_manager = True

    @classmethod
    def start_window_manager(cls):
        start_openbox(cls.procs, cls.x, cls.workdir)

    def restore_by_window_manager(self):
        self.x.run("xdotool", "windowactivate", str(self.window))

    def hidden_by_the_watchdog(self):
        silenced = time.monotonic()
        self.app.control("silence")
        self.wait_for_withdrawn(WATCHDOG_TIMEOUT)
        self.assertGreaterEqual(time.monotonic() - silenced, 10.0)
        self.app.control("resume")

    def test_watchdog_shows_a_window_restored_by_the_window_manager_normal(self):
        self.minimise_with_button()
        self.restore()
        self.hidden_by_the_watchdog()
        self.assert_normal_on_screen()

    def test_watchdog_shows_a_minimised_window_minimised(self):
        self.minimise_with_button()
        self.hidden_by_the_watchdog()
        self.assert_minimised()


class TwmVisibilityTest(VisibilityCases, E2ETest):
    """Under twm, which knows no EWMH: the window is restored as from its icon, by mapping it
    (ICCCM)."""

    with_window_manager = True

    def restore_by_window_manager(self):
        self.x.run("xdotool", "windowmap", str(self.window))


class NoNotificationAreaTest(E2ETest):
    """A window manager but no tray host, and a unit silent from the start: hiding minimises
    the window to the task bar instead of withdrawing it, and returning frames restore it."""

    with_tray = False
    with_window_manager = True

    @classmethod
    def sim_arguments(cls, app):
        return silent_unit(app)

    @classmethod
    def prepare(cls, app):
        cls.starting = time.monotonic()

    def test_silent_unit_minimises_the_window_until_frames_return(self):
        window = self.app.main_window
        states = []

        def iconic():
            states.append(self.x.wm_state(window))
            return states[-1] == ICONIC

        self.wait_for("the window minimised", iconic, timeout=WATCHDOG_TIMEOUT)
        # More than ten silent seconds of its timers; the panel started after this point.
        self.assertGreaterEqual(time.monotonic() - self.starting, 10.0)
        self.assertNotIn(None, states, "the window must never be withdrawn")
        self.assertNotIn(0, states, "the window must never be withdrawn")

        self.app.control("resume")
        self.wait_for("the window restored", lambda: self.x.wm_state(window) == NORMAL)
        self.wait_for_visible(True)
        self.wait_for_status("green")


if __name__ == "__main__":
    unittest.main()
