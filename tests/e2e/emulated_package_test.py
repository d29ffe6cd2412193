#!/usr/bin/env python3
"""A Debian package of another architecture (arm64, armhf), run under a user-mode emulator.

The package is unpacked with `dpkg-deb -x` into a scratch root; its panel
(/usr/libexec/heater-panel/heater-panel) and its heater-sim run under the emulator, the panel
against an X server of this machine (a client of another architecture talks to it over the X
socket as any client does), in a working directory that holds the plain theme. The cases are
the live panel's own: a status frame read off the screen by pixel, and every command button's
bytes read from the simulator's recording.

The emulated programs load their libraries from this machine's multiarch folders
(/usr/lib/<triplet>, installed with the :ARCH packages); QEMU_LD_PREFIX may name another root.

Environment:
  HP_DEB          the package (required)
  HP_EMULATOR     the emulator, e.g. /usr/bin/qemu-aarch64-static (required)
  HP_PLAIN_THEME  the rendered plain theme
  HP_E2E_KEEP     set to 1 to keep the scratch folders

Run:  HP_DEB=build-deb/heater-panel_0.1_arm64.deb HP_EMULATOR=/usr/bin/qemu-aarch64-static \\
      HP_PLAIN_THEME=build-arm64/theme/plain python3 tests/e2e/emulated_package_test.py -v
"""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import panel_driver

# What a program of the package runs on needs no more than this; the rest of the live panel's
# cases (tray, silence) test nothing that depends on the processor.
CASES = ("test_status_frame_moves_the_panel", "test_every_command_button_sends_its_three_bytes")


class EmulatedPackageTest(panel_driver.LivePanelTest):
    """The live panel's cases, on the package's own programs under the emulator."""

    @classmethod
    def setUpClass(cls):
        deb = panel_driver.required_path("HP_DEB")
        panel_driver.required_path("HP_EMULATOR")
        cls.root = Path(tempfile.mkdtemp(prefix="hp-emulated-"))
        cls.addClassCleanup(panel_driver.remove_workdir, cls.root)
        subprocess.run(["dpkg-deb", "-x", str(deb), str(cls.root)], check=True)
        # The driver starts whatever these name, through HP_EMULATOR.
        os.environ["HP_PANEL"] = str(cls.root / "usr/libexec/heater-panel/heater-panel")
        os.environ["HP_SIM"] = str(cls.root / "usr/bin/heater-sim")
        super().setUpClass()


def load_tests(loader, tests, pattern):
    return unittest.TestSuite(EmulatedPackageTest(name) for name in CASES)


if __name__ == "__main__":
    unittest.main()
