#!/usr/bin/env python3
"""Benchmarks of heater-panel, side by side with bench/baseline (a bare Qt window of the
panel's size with the panel's two timers), in one run under Xvfb.

The panel runs in a scratch working directory with the default theme and its default
settings; its port ports/COM1 is a pseudo-terminal whose far end this script holds, so it
writes the status frames itself and sees the panel's commands at once.

Figures (every one printed, none judged):
  start to window mapped        median of 7 starts each, panel and baseline alternating
  CPU                           utime + stime from /proc/<pid>/stat over a stretch, both
                                programs at once, at 10 identical frames a second (the
                                headline figure) and at 0, 1 and 35, and with the port gone
  peak resident memory          VmHWM from /proc/<pid>/status, idle, and again after clicks
  frame written -> picture      the lowest fan bar segment polled with XGetImage after a
                                frame that lights or darkens it is written
  button released -> 3 bytes    a click (XTEST) on "P02", its bytes read at the far end
  repaints                      X Damage reports on the window while identical frames arrive

Usage: bench.py --build DIR [--quick] [--output FILE] [--panel BINARY] [--keep]
"""

import argparse
import ctypes
import datetime
import os
import platform
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

SCREEN = (1664, 1024)
WINDOW_SIZE = (800, 420)
BASELINE_AT = (832, 110)  # beside the panel, which opens at (0, 110)
POINTER_REST = (SCREEN[0] - 1, SCREEN[1] - 1)

# The settings file a first start leaves after an orderly close.
SETTINGS = ("\ufeff\r\n[Номер порта -1]\r\nПорт = 0\r\n[Цвет фона RGB]\r\nФон R = 0\r\n"
            "Фон G = 0\r\nФон B = 40\r\n[Цвет фона кнопок RGB]\r\nФон кнопки R = 0\r\n"
            "Фон кнопки G = 0\r\nФон кнопки B = 255\r\n[Цвет текста RGB]\r\n"
            "Цвет текста R = 255\r\nЦвет текста G = 255\r\nЦвет текста B = 0\r\n"
            "[Положение окна XY]\r\nX = 0\r\nY = 110\r\n").encode()

LOWEST_BAR_SEGMENT = (10, 300, 80, 15)  # lit from fan level 1 up
P02_BUTTON_CENTRE = (250, 355)

FULL = dict(starts=7, cpu_seconds=20.0, settle=3.0, damage_seconds=10.0, frames=100,
            clicks=20)
QUICK = dict(starts=2, cpu_seconds=2.0, settle=0.5, damage_seconds=2.0, frames=10, clicks=3)

CLOCK_TICK = os.sysconf("SC_CLK_TCK")
_LIBC = ctypes.CDLL(None, use_errno=True)


def status_frame(fan=3):
    """C0, 24 data bytes, FE, FF: set 22, the given fan level, inside +21, outside -5."""
    data = [0] * 24
    data[1], data[3], data[9] = 22, fan, 1
    data[11], data[12], data[14], data[15] = ord("+"), 21, ord("-"), 5
    return bytes([0xC0, *data, 0xFE, 0xFF])


def log(message):
    print(message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Processes


def _die_with_parent():
    _LIBC.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Processes:
    def __init__(self, logdir):
        self.logdir = logdir
        self.procs = []

    def start(self, args, name, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        if "stdout" not in kwargs:
            out = open(self.logdir / f"{name}.log", "ab")
            kwargs["stdout"] = out
            kwargs["stderr"] = out
        proc = subprocess.Popen([str(a) for a in args], start_new_session=True,
                                preexec_fn=_die_with_parent, **kwargs)
        self.procs.append(proc)
        return proc

    def stop(self, proc):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            except ProcessLookupError:
                pass
        if proc in self.procs:
            self.procs.remove(proc)

    def stop_all(self):
        while self.procs:
            self.stop(self.procs[-1])


def start_xvfb(procs, workdir):
    read_end, write_end = os.pipe()
    procs.start(["Xvfb", "-displayfd", write_end, "-screen", "0",
                 f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                "Xvfb", pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            raise RuntimeError("Xvfb did not report its display in 30 s")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb ended at start; see its log")
        number += chunk
    os.close(read_end)
    runtime = workdir / "runtime"
    runtime.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "XAUTHORITY",
                        "PULSE_SERVER")}
    env.update(DISPLAY=":" + number.decode().strip(), QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=str(runtime))
    return env


def cpu_seconds(pid):
    """utime + stime of the whole process, all its threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def run_seconds(pid):
    """Time on a CPU of the threads alive now, in nanoseconds, from their schedstat: finer
    than the clock ticks of utime + stime, but blind to threads that have ended."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            pass
    return total / 1e9


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        match = re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M)
    return int(match.group(1)) / 1024


# ---------------------------------------------------------------------------------------------
# The line: a pseudo-terminal behind ports/COM1


class Line:
    def __init__(self, workdir):
        self.link = workdir / "ports" / "COM1"
        self.link.parent.mkdir(exist_ok=True)
        self.master = None
        self.rate = 0.0
        self.frames_sent = 0
        self._lock = threading.Lock()
        self._wake = threading.Event()
        self._stop = False
        self._thread = None

    def plug(self):
        master, slave = os.openpty()
        tty.setraw(master)
        name = os.ttyname(slave)
        os.close(slave)
        self.master = master
        if self.link.is_symlink():
            self.link.unlink()
        self.link.symlink_to(name)

    def unplug(self):
        """As an adapter pulled out: the line hangs up and the device is gone."""
        self.set_rate(0)
        if self.link.is_symlink():
            self.link.unlink()
        with self._lock:
            if self.master is not None:
                os.close(self.master)
                self.master = None

    def send(self, data):
        with self._lock:
            os.write(self.master, data)

    def drain(self):
        os.set_blocking(self.master, False)
        try:
            while os.read(self.master, 4096):
                pass
        except (BlockingIOError, OSError):
            pass
        finally:
            os.set_blocking(self.master, True)

    # Identical frames at a steady rate, from a thread of their own.
    def set_rate(self, rate):
        self.rate = rate
        self._wake.set()
        if rate and self._thread is None:
            self._thread = threading.Thread(target=self._run, daemon=True)
            self._thread.start()

    def _run(self):
        frame = status_frame()
        due = time.monotonic()
        while not self._stop:
            rate = self.rate
            if not rate:
                self._wake.wait()
                self._wake.clear()
                due = time.monotonic()
                continue
            due += 1.0 / rate
            delay = due - time.monotonic()
            if delay > 0:
                if self._wake.wait(delay):
                    self._wake.clear()
                    due = time.monotonic()
                    continue
            else:
                due = time.monotonic()  # behind (a full queue): no catching up in a burst
            with self._lock:
                if self.master is None:
                    continue
                os.write(self.master, frame)
            self.frames_sent += 1

    def close(self):
        self._stop = True
        self._wake.set()
        self.unplug()


# ---------------------------------------------------------------------------------------------
# The bench


class Bench:
    def __init__(self, build, quick, scratch, panel=None):
        self.build = build
        self.quick = quick
        self.p = QUICK if quick else FULL
        self.scratch = scratch
        self.panel_bin = panel or build / "src" / "heater-panel"
        self.baseline_bin = build / "bench" / "hp-baseline"
        self.xprobe = build / "bench" / "xprobe"
        theme = build / "theme" / "default"
        for path in (self.panel_bin, self.baseline_bin, self.xprobe, theme / "Image",
                     theme / "sound"):
            if not path.exists():
                raise RuntimeError(f"{path} is missing; build {build} first")
        self.procs = Processes(scratch)
        self.env = start_xvfb(self.procs, scratch)
        self.panel_dir = scratch / "panel"
        self.panel_dir.mkdir()
        for folder in ("Image", "sound"):
            shutil.copytree(theme / folder, self.panel_dir / folder)
        (self.panel_dir / "Ardo_Setup.ini").write_bytes(SETTINGS)
        self.line = Line(self.panel_dir)
        self.results = {}
        self.probe("move", *POINTER_REST)

    def command(self, *args):
        return [str(self.xprobe), *map(str, args)]

    def probe(self, *args):
        return subprocess.run(self.command(*args), env=self.env, check=True,
                              capture_output=True, text=True, timeout=60).stdout

    def start_panel(self):
        return self.procs.start([self.panel_bin], "heater-panel", cwd=self.panel_dir,
                                env=self.env)

    def start_baseline(self):
        return self.procs.start([self.baseline_bin, *BASELINE_AT], "baseline",
                                cwd=self.scratch, env=self.env)

    def start_mapped(self, starters):
        """Starts the programs one after the other; their windows, and ms from each start
        to its window's map, by program."""
        watcher = subprocess.Popen(
            self.command("wait-map", *WINDOW_SIZE, len(starters), 30000), env=self.env,
            stdout=subprocess.PIPE, text=True)
        try:
            if watcher.stdout.readline().strip() != "ready":
                raise RuntimeError("xprobe wait-map did not start")
            started = []
            for start in starters:
                t0 = time.monotonic_ns()
                started.append((start(), t0))
            maps = {}
            for _ in starters:
                words = watcher.stdout.readline().split()
                if len(words) != 3:
                    raise RuntimeError("a window did not map within 30 s; see the logs in "
                                       f"{self.scratch}")
                maps[int(words[1])] = (int(words[0]), int(words[2]))
        finally:
            watcher.wait(10)
        out = []
        for proc, t0 in started:
            if proc.pid not in maps:
                raise RuntimeError(f"no window of {proc.args[0]} mapped")
            window, seen = maps[proc.pid]
            out.append((proc, window, (seen - t0) / 1e6))
        return out

    # -- figures

    def startup(self):
        n = self.p["starts"]
        log(f"start to window mapped: {n} starts each")
        self.line.plug()
        times = {"panel": [], "baseline": []}
        for i in range(n + 1):  # the first pair only warms the caches
            for name, start in (("panel", self.start_panel), ("baseline", self.start_baseline)):
                ((proc, _, ms),) = self.start_mapped([start])
                self.procs.stop(proc)
                if i:
                    times[name].append(ms)
        self.results["start"] = {k: statistics.median(v) for k, v in times.items()}
        self.line.unplug()

    def cpu(self, key, panel, baseline):
        seconds = self.p["cpu_seconds"]
        time.sleep(self.p["settle"])
        procs = (panel, baseline)
        before = {p.pid: (cpu_seconds(p.pid), run_seconds(p.pid)) for p in procs}
        sent = self.line.frames_sent
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        rate = (self.line.frames_sent - sent) / elapsed
        after = {p.pid: (cpu_seconds(p.pid), run_seconds(p.pid)) for p in procs}
        row = {"rate": rate}
        for name, p in (("panel", panel), ("baseline", baseline)):
            row[name] = 100 * (after[p.pid][0] - before[p.pid][0]) / elapsed
            row[name + "_run"] = 100 * (after[p.pid][1] - before[p.pid][1]) / elapsed
        self.results[key] = row
        log(f"  CPU {key}: panel {row['panel']:.3f} % ({row['panel_run']:.3f}), baseline "
            f"{row['baseline']:.3f} % ({row['baseline_run']:.3f}); {rate:.1f} frames/s written")

    def damage(self, panel_window, baseline_window):
        ms = int(self.p["damage_seconds"] * 1000)
        counters = [subprocess.Popen(self.command("damage", w, ms), env=self.env,
                                     stdout=subprocess.PIPE, text=True)
                    for w in (panel_window, baseline_window)]
        counts = [int(c.communicate(timeout=ms / 1000 + 30)[0].split()[0]) for c in counters]
        self.results["damage"] = {"panel": counts[0], "baseline": counts[1],
                                  "seconds": ms / 1000}
        log(f"  repaints: panel {counts[0]}, baseline {counts[1]} Damage reports")

    def frame_latency(self, window):
        n = self.p["frames"]
        log(f"  frame -> picture: {n} frames")
        self.line.set_rate(0)
        time.sleep(0.3)
        watcher = subprocess.Popen(self.command("watch", window, *LOWEST_BAR_SEGMENT),
                                   env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
        samples = []
        fan = 3
        try:
            for _ in range(n):
                # A random phase against the panel's 100 ms tick.
                time.sleep(random.uniform(0.15, 0.25))
                watcher.stdin.write("arm\n")
                watcher.stdin.flush()
                if watcher.stdout.readline().strip() != "armed":
                    raise RuntimeError("xprobe watch failed")
                fan = 0 if fan else 3
                t0 = time.monotonic_ns()
                self.line.send(status_frame(fan))
                words = watcher.stdout.readline().split()
                if words[:1] != ["changed"]:
                    raise RuntimeError("the fan bar did not change within 3 s of a frame")
                samples.append((int(words[1]) - t0) / 1e6)
        finally:
            watcher.stdin.close()
            watcher.wait(10)
        # Leave the panel with the idle frames' picture.
        if fan != 3:
            self.line.send(status_frame(3))
        samples.sort()
        p99 = samples[min(len(samples) - 1, round(0.99 * (len(samples) - 1)))]
        self.results["frame"] = {"median": statistics.median(samples), "p99": p99,
                                 "max": samples[-1], "n": n}

    def click_latency(self, window):
        n = self.p["clicks"]
        log(f"  button -> bytes: {n} clicks")
        samples = []
        for _ in range(n):
            time.sleep(0.15)
            self.line.drain()
            out = subprocess.run(
                self.command("click", window, *P02_BUTTON_CENTRE, self.line.master, 3),
                env=self.env, pass_fds=(self.line.master,), capture_output=True, text=True,
                timeout=30).stdout.split()
            if len(out) != 2 or out[1] != b"P02".hex().upper():
                raise RuntimeError(f"a click on P02 gave {out!r} at the far end")
            samples.append(int(out[0]) / 1000)
        self.results["click"] = {"median": statistics.median(samples), "max": max(samples),
                                 "n": n}

    def run(self):
        self.startup()

        log("side by side")
        self.line.plug()
        self.line.set_rate(10)
        (panel, panel_window, _), (baseline, baseline_window, _) = self.start_mapped(
            [self.start_panel, self.start_baseline])
        self.cpu("10", panel, baseline)
        self.results["rss"] = {"panel": peak_rss_mib(panel.pid),
                               "baseline": peak_rss_mib(baseline.pid)}
        self.damage(panel_window, baseline_window)
        self.frame_latency(panel_window)
        self.line.set_rate(10)
        self.click_latency(panel_window)
        self.results["rss_clicked"] = {"panel": peak_rss_mib(panel.pid),
                                       "baseline": peak_rss_mib(baseline.pid)}
        # 0 frames a second before 35: the panel takes one frame per tick, so at 35 a second
        # a backlog builds up that it would still be reading afterwards.
        for rate in (0, 1, 35):
            self.line.set_rate(rate)
            self.cpu(str(rate), panel, baseline)
        self.line.unplug()
        self.cpu("unavailable", panel, baseline)
        for proc in (panel, baseline):
            if proc.poll() is not None:
                raise RuntimeError(f"{proc.args[0]} ended during the run")
        self.procs.stop_all()

    def close(self):
        self.line.close()
        self.procs.stop_all()


# ---------------------------------------------------------------------------------------------
# Report


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        match = re.search(r"^model name\s*:\s*(.+)$", f.read(), re.M)
        if match:
            cpu = match.group(1).strip()
    try:
        qt = subprocess.run(["qtpaths6", "--qt-version"], capture_output=True, text=True,
                            timeout=10).stdout.strip()
    except OSError:
        qt = ""
    load = os.getloadavg()[0]
    return (f"{cpu}, {os.cpu_count()} cores; Linux {platform.release()}; Qt {qt or 'unknown'}; "
            f"{datetime.date.today().isoformat()}; load average {load:.2f} at the start")


def ratio(a, b):
    return f"{a / b:.2f}×" if b > 0 else "–"


def report(r, quick, runtime):
    cpu_note = f"over {FULL['cpu_seconds'] if not quick else QUICK['cpu_seconds']:g} s"
    lines = [
        f"Machine: {machine()}." + (" **Quick pass: too short for figures.**" if quick else ""),
        "",
        "| figure | panel | baseline | ratio | target |",
        "|---|---|---|---|---|",
        f"| start to window mapped (median of {QUICK['starts'] if quick else FULL['starts']}) "
        f"| {r['start']['panel']:.0f} ms | {r['start']['baseline']:.0f} ms "
        f"| {ratio(r['start']['panel'], r['start']['baseline'])} | ≤ 1.5× |",
        f"| CPU {cpu_note}, identical frames 10/s | {r['10']['panel']:.3f} % "
        f"| {r['10']['baseline']:.3f} % | {ratio(r['10']['panel'], r['10']['baseline'])} "
        f"({ratio(r['10']['panel_run'], r['10']['baseline_run'])} by run time) | ≤ 1.5× |",
        f"| peak resident memory (VmHWM), idle | {r['rss']['panel']:.1f} MiB "
        f"| {r['rss']['baseline']:.1f} MiB | {ratio(r['rss']['panel'], r['rss']['baseline'])} "
        f"| ≤ 1.3× |",
        f"| peak resident memory after {r['click']['n']} clicks | "
        f"{r['rss_clicked']['panel']:.1f} MiB | {r['rss_clicked']['baseline']:.1f} MiB "
        f"| {ratio(r['rss_clicked']['panel'], r['rss_clicked']['baseline'])} | – |",
        f"| frame written → picture changed on screen ({r['frame']['n']} frames) "
        f"| median {r['frame']['median']:.0f} ms, p99 {r['frame']['p99']:.0f} ms "
        f"| – | – | ≤ 60 / ≤ 120 ms |",
        f"| button released → its 3 bytes at the far end ({r['click']['n']} clicks) "
        f"| median {r['click']['median']:.2f} ms (max {r['click']['max']:.2f}) | – | – "
        f"| ≤ 5 ms |",
        f"| repaints while identical frames arrive (X Damage reports in "
        f"{r['damage']['seconds']:g} s) | {r['damage']['panel']} | {r['damage']['baseline']} "
        f"| – | 0 |",
        "",
        f"CPU by load, % of a core {cpu_note}, from utime + stime (one clock tick is "
        f"{100 / CLOCK_TICK / (FULL['cpu_seconds'] if not quick else QUICK['cpu_seconds']):.2f}"
        " % here); the last column divides the threads' run times from schedstat, which "
        "counts in nanoseconds:",
        "",
        "| line | frames written/s | panel | baseline | ratio | ratio by schedstat run time |",
        "|---|---|---|---|---|---|",
    ]
    for key, label in (("0", "silent"), ("1", "1 frame/s"), ("10", "10 frames/s"),
                       ("35", "35 frames/s (what 9600 baud carries)"),
                       ("unavailable", "port unavailable (device gone)")):
        row = r[key]
        lines.append(f"| {label} | {row['rate']:.1f} | {row['panel']:.3f} % "
                     f"| {row['baseline']:.3f} % | {ratio(row['panel'], row['baseline'])} "
                     f"| {ratio(row['panel_run'], row['baseline_run'])} |")
    lines += ["", f"The run took {runtime:.0f} s."]
    return "\n".join(lines) + "\n"


BEGIN = "<!-- bench:begin (scripts/bench.sh writes this part) -->"
END = "<!-- bench:end -->"


def write_report(path, table):
    block = f"{BEGIN}\n{table}{END}\n"
    text = path.read_text() if path.exists() else ""
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + block + rest.split(END, 1)[1].lstrip("\n")
    else:
        text = (text or "# Performance\n\n") + "\n" + block
    path.write_text(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path, help="a built tree")
    parser.add_argument("--quick", action="store_true", help="a short pass (CI)")
    parser.add_argument("--output", type=Path, help="Markdown file to write the table into")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--panel", type=Path,
                        help="measure this heater-panel binary (another commit's, say) instead "
                             "of the build's")
    args = parser.parse_args()

    if shutil.which("Xvfb") is None:
        sys.exit("bench: Xvfb is missing; scripts/setup.sh installs it")
    scratch = Path(tempfile.mkdtemp(prefix="hp-bench-"))
    began = time.monotonic()
    bench = None
    try:
        bench = Bench(args.build.resolve(), args.quick, scratch,
                      args.panel.resolve() if args.panel else None)
        bench.run()
        table = report(bench.results, args.quick, time.monotonic() - began)
    finally:
        if bench:
            bench.close()
        if args.keep:
            log(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print(table, end="")
    if args.output:
        write_report(args.output, table)


if __name__ == "__main__":
    main()
