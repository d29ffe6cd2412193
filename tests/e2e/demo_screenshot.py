#!/usr/bin/env python3
"""Takes the README's screenshot: the panel with the default theme, fed by heater-sim.

Usage: tests/e2e/demo_screenshot.py [--build DIR] [--out FILE]
Defaults: the build directory build/ and docs/panel.png of this repository.
"""

import argparse
import os
import struct
import sys
import tempfile
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
import panel_driver as driver  # noqa: E402

REPO = Path(__file__).resolve().parents[2]

# A heater at work: set to 22, fan on 6 by hand, air to the feet, compressor on.
DEMO_STATE = ["set auto 0", "set temp 22", "set fan 6", "set mode 1", "set recirc 0",
              "set compressor 1", "set inside 19", "set outside -7"]


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n"
                           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build")
    parser.add_argument("--out", type=Path, default=REPO / "docs" / "panel.png")
    args = parser.parse_args()
    build = args.build.resolve()
    os.environ["HP_PANEL"] = str(build / "src" / "heater-panel")
    os.environ["HP_SIM"] = str(build / "tools" / "heater-sim" / "heater-sim")
    theme = build / "theme" / "default"
    driver.check_tools()
    driver.required_path("HP_PANEL")
    driver.required_path("HP_SIM")

    procs = driver.Processes()
    with tempfile.TemporaryDirectory(prefix="hp-demo-") as temp:
        workdir = Path(temp)
        try:
            x = driver.XServer(procs, workdir)
            run_dir = workdir / "run"
            run_dir.mkdir()
            app = driver.PanelRun(procs, x, run_dir, theme)
            script = workdir / "demo.script"
            script.write_text("\n".join(DEMO_STATE) + "\n")
            app.start_sim("--script", str(script))
            left, top, width, height = app.start_panel()
            x.run("xdotool", "mousemove", *map(str, driver.POINTER_REST))

            def framed():
                # Until the first frame every bar segment shows the same unlit picture.
                shot = x.screenshot()
                top = shot.crop(app.screen_rect(driver.bar_segment(100)))
                bottom = shot.crop(app.screen_rect(driver.bar_segment(110)))
                return top != bottom and app.status_colour(shot) == "green"

            driver.wait_until("the first frame on the panel", framed, 30, app.diagnostics)
            previous = None

            def settled():
                nonlocal previous
                crop = x.screenshot().crop((left, top, width, height))
                same, previous = crop == previous, crop
                return crop if same else None

            image = driver.wait_until("a still panel", settled, 10, app.diagnostics, 0.3)
            app.close()
        finally:
            procs.stop_all()
    args.out.parent.mkdir(parents=True, exist_ok=True)
    write_png(args.out, width, height, image)
    print(f"wrote {args.out} ({width}x{height})")


if __name__ == "__main__":
    sys.exit(main())
