#!/usr/bin/env python3
"""What the application weighs as a tray program, side by side with a bare Qt
tray program (and the same program with the browser engine linked), started
the way a user starts them: interleaved, several times, each under the same
private Xvfb with trayer as the notification area.

Figures per program (medians over the runs):
  dock    start of the process to its icon inside trayer's panel
  rss     resident memory of the process and its children, idle, no page open
  cpu     CPU time per second over the idle window (the application connected
          to the scanner simulator over TCP, no scans)
  wakes   context switches per second over the same window, all threads
  page    (application only) resident memory with a settings page open, and
          again after the page window was closed

    cmake --build build --target bench_tray_weight
    bench/tray_weight/run.py build [--runs 3] [--idle-seconds 20]
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
POLL_S = 0.005
DOCK_TIMEOUT_S = 30
CONNECT_TIMEOUT_S = 40
SETTLE_S = 5
PAGE_LOAD_S = 8
WINDOW_TIMEOUT_S = 30
PAGE_TITLE = "Zettik Settings"
# The middle of the window's "x" button at 96 dpi: 15 pixels wide, 5 from the edges.
CLOSE_BUTTON_FROM_RIGHT = 12
CLOSE_BUTTON_FROM_TOP = 12
CLOSE_ATTEMPTS = 3
CLOSE_WAIT_S = 5
TCP_ESTABLISHED = "01"


def window_tree(display):
    out = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"],
                         capture_output=True, text=True).stdout
    return out.splitlines()


def docked(display, names):
    """True when a window whose name or class holds one of `names` sits
    inside trayer's panel."""
    panel_indent = -1
    for line in window_tree(display):
        stripped = line.strip()
        indent = len(line) - len(line.lstrip())
        if '("panel" "trayer")' in line:
            panel_indent = indent
            continue
        if panel_indent < 0 or not stripped:
            continue
        if indent <= panel_indent and stripped.startswith("0x"):
            panel_indent = -1
        elif any('"%s"' % n in line for n in names):
            return True
    return False


def has_window_named(display, title):
    return any('"%s"' % title in line for line in window_tree(display))


def wait_for(predicate, timeout_s, poll_s=POLL_S):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(poll_s)
    return False


def process_tree(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def rss_mb(pid):
    total_kb = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/statm" % p) as f:
                total_kb += int(f.read().split()[1]) * PAGE_SIZE_KB
        except OSError:
            pass
    return total_kb / 1024.0


def cpu_seconds(pid):
    """User and system time of the process tree, exited threads included."""
    total = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / CLOCK_TICKS


def context_switches(pid):
    total = 0
    for p in process_tree(pid):
        try:
            tasks = os.listdir("/proc/%d/task" % p)
        except OSError:
            continue
        for t in tasks:
            try:
                with open("/proc/%d/task/%s/status" % (p, t)) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except (OSError, ValueError):
                pass
    return total


def tcp_established(port):
    """True when some connection to or from the local `port` is established."""
    hex_port = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == TCP_ESTABLISHED and (fields[1].endswith(hex_port) or fields[2].endswith(hex_port)):
                        return True
        except OSError:
            pass
    return False


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Desktop:
    """A private X server with trayer docked at its bottom edge."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        # Without a session bus Qt docks by XEmbed, which trayer serves.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # The browser engine refuses to start as root inside its sandbox.
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.trayer = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                        "--height", "28"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: any('("panel" "trayer")' in l for l in window_tree(self.display)), DOCK_TIMEOUT_S):
            raise RuntimeError("trayer did not show its panel")
        return self

    def __exit__(self, *exc):
        stop(self.trayer)
        stop(self.xvfb)


class Simulator:
    def __init__(self, bin_dir, env):
        self.proc = subprocess.Popen([os.path.join(bin_dir, "zettik-sim"), "--port", "0", "--name", "127.0.0.1"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, text=True)
        self.port = 0
        for line in self.proc.stdout:
            match = re.match(r"listening on port (\d+)$", line.strip())
            if match:
                self.port = int(match.group(1))
                break
        # Its traffic lines must not fill the pipe and stall it.
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
        except OSError:
            pass
        stop(self.proc)


def app_home(port):
    home = tempfile.mkdtemp(prefix="tray-weight-")
    config = os.path.join(home, ".config", "Morvane")
    os.makedirs(config)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(config, "Zettik.conf"), "w") as f:
        f.write("[Application]\nWizzardAlreadyRun=true\n\n"
                "[Debug]\nUseTls=false\n\n"
                "[Device]\nTransport=3\nHostName=127.0.0.1\nTcpPort=%d\n" % port)
    return home


def close_page(desktop):
    """Clicks the page window's close button, as a user does."""
    for _ in range(CLOSE_ATTEMPTS):
        out = subprocess.run(["xdotool", "search", "--name", PAGE_TITLE, "getwindowgeometry", "--shell"],
                             env=desktop.env, capture_output=True, text=True, timeout=30).stdout
        geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "WIDTH" not in geometry:
            return True
        x = int(geometry["X"]) + int(geometry["WIDTH"]) - CLOSE_BUTTON_FROM_RIGHT
        y = int(geometry["Y"]) + CLOSE_BUTTON_FROM_TOP
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if wait_for(lambda: not has_window_named(desktop.display, PAGE_TITLE), CLOSE_WAIT_S, 0.05):
            return True
    return False


def idle_figures(pid, seconds):
    cpu0, ctx0, t0 = cpu_seconds(pid), context_switches(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, ctx1, t1 = cpu_seconds(pid), context_switches(pid), time.monotonic()
    return 1000.0 * (cpu1 - cpu0) / (t1 - t0), (ctx1 - ctx0) / (t1 - t0)


def run_bare(desktop, program, idle_s):
    name = os.path.basename(program)
    start = time.monotonic()
    proc = subprocess.Popen([program], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: docked(desktop.display, [name]), DOCK_TIMEOUT_S):
            raise RuntimeError(name + " did not dock")
        dock_ms = 1000.0 * (time.monotonic() - start)
        time.sleep(SETTLE_S)
        rss = rss_mb(proc.pid)
        cpu, wakes = idle_figures(proc.pid, idle_s)
        return {"dock": dock_ms, "rss": rss, "cpu": cpu, "wakes": wakes}
    finally:
        stop(proc)


def run_app(desktop, bin_dir, idle_s):
    sim = Simulator(bin_dir, desktop.env)
    home = app_home(sim.port)
    env = dict(desktop.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"))
    program = os.path.join(bin_dir, "zettik")
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: docked(desktop.display, ["Zettik", "zettik"]), DOCK_TIMEOUT_S):
            raise RuntimeError("zettik did not dock")
        dock_ms = 1000.0 * (time.monotonic() - start)
        if not wait_for(lambda: tcp_established(sim.port), CONNECT_TIMEOUT_S, 0.05):
            raise RuntimeError("zettik did not connect to the simulator")
        time.sleep(SETTLE_S)
        rss = rss_mb(proc.pid)
        cpu, wakes = idle_figures(proc.pid, idle_s)

        # A second start is how a user reaches the settings page of the running instance.
        subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if not wait_for(lambda: has_window_named(desktop.display, PAGE_TITLE), WINDOW_TIMEOUT_S, 0.05):
            raise RuntimeError("no settings page opened")
        time.sleep(PAGE_LOAD_S)
        rss_page = rss_mb(proc.pid)
        if not close_page(desktop):
            raise RuntimeError("the settings page did not close")
        time.sleep(SETTLE_S)
        rss_after = rss_mb(proc.pid)
        return {"dock": dock_ms, "rss": rss, "cpu": cpu, "wakes": wakes, "rss_page": rss_page,
                "rss_after": rss_after}
    finally:
        stop(proc)
        sim.close()
        shutil.rmtree(home, ignore_errors=True)


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="build folder (its bin/ holds the programs)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=20.0)
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    bare = os.path.join(bin_dir, "bench_bare_tray")
    bare_web = os.path.join(bin_dir, "bench_bare_tray_web")
    for program in (bare, bare_web, os.path.join(bin_dir, "zettik"), os.path.join(bin_dir, "zettik-sim")):
        if not os.access(program, os.X_OK):
            sys.exit("missing %s: cmake --build %s --target bench_tray_weight" % (program, args.build))

    results = {"bare": [], "bare+web": [], "zettik": []}
    with Desktop() as desktop:
        for run in range(args.runs):
            results["bare"].append(run_bare(desktop, bare, args.idle_seconds))
            results["bare+web"].append(run_bare(desktop, bare_web, args.idle_seconds))
            results["zettik"].append(run_app(desktop, bin_dir, args.idle_seconds))
            print("run %d of %d done" % (run + 1, args.runs), file=sys.stderr)

    b, w, z = (results[k] for k in ("bare", "bare+web", "zettik"))
    print("%-34s %10s %10s %10s %10s %10s" % ("median of %d runs" % args.runs, "bare", "bare+web", "zettik",
                                              "z/bare", "z/b+web"))
    for label, key, unit in (("start to docked icon", "dock", "ms"), ("idle RSS, no page open", "rss", "MB"),
                             ("idle CPU", "cpu", "ms/s"), ("wake-ups", "wakes", "/s")):
        print("%-34s %10.1f %10.1f %10.1f %10s %10s" % ("%s (%s)" % (label, unit), median(b, key), median(w, key),
                                                        median(z, key), ratio(median(z, key), median(b, key)),
                                                        ratio(median(z, key), median(w, key))))
    for label, key in (("RSS, settings page open (MB)", "rss_page"), ("RSS, page closed again (MB)", "rss_after")):
        print("%-34s %10s %10s %10.1f %10s %10s" % (label, "", "", median(z, key),
                                                    ratio(median(z, key), median(b, "rss")),
                                                    ratio(median(z, key), median(w, "rss"))))


if __name__ == "__main__":
    main()
