#!/usr/bin/env python3
"""Ledgerwick beside a desktop peer, in real windows on virtual X screens.

Both programs get the same data: one account whose entries are spread over
the three years before today (1k, 10k and 100k entries by default), and a
fresh home with nothing in it (each run is then the program's first start).
For each size the script starts each program RUNS times, the two interleaved
(pair i starts Ledgerwick first when i is even, the peer first when it is
odd), each run on its own Xvfb display with a window manager (openbox) and in
a fresh temporary HOME copied from a seeded one, with no session bus. Per run
it measures:

  launch   from starting the process to the data drawn;
  rss      resident memory once drawn (VmRSS summed over the process and its
           descendants, from /proc/PID/status);
  open     from the key that opens the account to its entries drawn:
           Ledgerwick: Tab, Tab to the account's row in the overview, then
           Return (timed); the peer: a click selects the account's row in
           its account list, then Return (timed) opens its register. The
           time of the first change after the key is printed beside it
           (no aim): where a program keeps reflowing after its rows show,
           the two bracket what the user sees;
  saves    resident memory after ten single-entry saves, each an entry added
           by keyboard (xdotool) and saved: Ledgerwick saves each change
           itself ("+", Spend, amount, title, Return); the peer adds it in
           its "Add transaction" dialog and saves its file (Ctrl+S) each
           time. The saves are checked on disk afterwards (the peer's file
           holds ten more entries; Ledgerwick's box files grew); a run whose
           saves did not arrive gives no figure.

"Drawn" is detected the same way for both programs, from the screen alone:
the whole screen is read (XGetImage on the root window, through libX11)
every few milliseconds, and the moment of the last change before the screen
stays unchanged for --quiet-ms (2000 by default) is the moment the data was
drawn; the figure is that moment minus the moment the process was started
(or the key was sent). Changes no larger than a text caret (at most 4 pixels
wide and 48 high) are not counted, so a blinking caret never keeps the
screen "changing". The screen is read from before the start, so the first
drawing counts as a change: a program that shows a window and then its data
is timed to the data. The figures carry the poll's granularity (a read of
the screen takes a few milliseconds) for both programs alike; a program that
keeps reflowing what it shows (the peer's register adjusts its column widths
while it measures its rows in the background) is timed until it stops. --shots DIR
keeps a PNG of the screen at each of these moments; SIDE_BY_SIDE_TRACE=1
prints the time of each counted change.

Ledgerwick runs on the xcb platform with the scene graph it picks itself (on
a machine with no GPU, Qt Quick's software renderer), as a user starts it.
Both programs share one bare session bus, as on a desktop.

Then it prints the median of each figure for each size as
"Ledgerwick / peer (ratio)" beside the aim, and the machine's load (the
load averages and the number of processors) at the start and at the end.

What it needs (none of it is used by CI; this script is not a ctest case):
  - a built tree (build/default by default: bin/Ledgerwick and
    bin/bench_app_start, which seeds Ledgerwick's homes the way its own
    start benchmark does, through the real app library);
  - Xvfb and openbox (both in scripts/packages.txt) and libX11 (with Qt);
  - xdotool, for the keys that open the account and add the entries
    (apt-get install -y xdotool);
  - the peer, the Debian package homebank (apt-get install -y homebank);
    without it every peer figure is skipped with a line saying so.

  bench/side_by_side/side_by_side.py [--runs 5] [--sizes 0,1000,10000,100000]
                                     [--build build/default] [--quiet-ms 2000]
                                     [--no-saves] [--only Ledgerwick|peer]
                                     [--shots DIR] [--keep]
"""

import argparse
import ctypes
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN_W, SCREEN_H = 1280, 1040
POLL_S = 0.004
THREE_YEARS_S = 3 * 365 * 24 * 3600
# A change no larger than this (pixels) is a caret blinking, not drawing.
CARET_W, CARET_H = 4, 48
SAVES = 10

# Aims: the largest ratio Ledgerwick / peer for each figure and size (None:
# no aim; launch and open are aimed at on homes with data).
AIMS = {
    "launch": lambda size: 1.0 if size > 0 else None,
    "rss": lambda size: 1.5 if size >= 100000 else 1.2,
    "open": lambda size: 1.0,
    "saves": lambda size: 1.5 if size >= 100000 else 1.2,
    "open_first": lambda size: None,
}
FIGURES = (
    ("launch", "launch to the data drawn", "ms"),
    ("rss", "resident memory after the load", "MiB"),
    ("saves", "resident memory after ten single-entry saves", "MiB"),
    ("open", "open the account to its entries drawn", "ms"),
    ("open_first", "  (open: its first change, for reference)", "ms"),
)


class Skip(Exception):
    """A program cannot be measured here; the reason is printed."""


class Failed(Exception):
    """A run went wrong; the reason is printed and the run is left out."""


# ------------------------------------------------------------------ screen


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def load_x11():
    try:
        x11 = ctypes.CDLL("libX11.so.6")
    except OSError as error:
        raise SystemExit("libX11 is missing: %s" % error)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    return x11


X11 = None
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class Screen:
    """One Xvfb display and a connection that reads its pixels."""

    def __init__(self, work):
        global X11
        if X11 is None:
            X11 = load_x11()
        read_fd, write_fd = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "w")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                os.close(read_fd)
                self.close()
                raise Failed("Xvfb did not start (see %s)" % self.log.name)
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()
        self.display = X11.XOpenDisplay(self.name.encode())
        if not self.display:
            self.close()
            raise Failed("cannot open the display %s" % self.name)
        self.root = X11.XDefaultRootWindow(self.display)
        self.bytes_per_line = 0
        # A window manager, as on a desktop: it gives each new window (the
        # peer's dialogs among them) the keyboard.
        wm_home = os.path.join(work, "wm-home")
        os.makedirs(wm_home, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.name, HOME=wm_home,
                   XDG_CONFIG_HOME=os.path.join(wm_home, ".config"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=self.log,
            start_new_session=True)
        # Until it holds the screen (its check window is set on the root).
        deadline = time.monotonic() + 15
        while not self.has_window_manager():
            if time.monotonic() > deadline or self.window_manager.poll() is not None:
                self.close()
                raise Failed("the window manager did not start (see %s)" % self.log.name)
            time.sleep(0.02)

    def grab(self):
        """The whole screen's pixels, as bytes."""
        image = X11.XGetImage(self.display, self.root, 0, 0, SCREEN_W, SCREEN_H, ALL_PLANES,
                              ZPIXMAP)
        if not image:
            raise Failed("the screen could not be read")
        try:
            self.bytes_per_line = image.contents.bytes_per_line
            return ctypes.string_at(image.contents.data, self.bytes_per_line * SCREEN_H)
        finally:
            X11.XDestroyImage(image)

    def save_png(self, frame, path):
        """Writes a frame as a PNG (for looking at what a run saw)."""
        import struct
        import zlib
        bpl = self.bytes_per_line
        rows = []
        for y in range(SCREEN_H):
            row = frame[y * bpl:y * bpl + SCREEN_W * 4]
            rgb = bytearray(SCREEN_W * 3)
            rgb[0::3] = row[2::4]
            rgb[1::3] = row[1::4]
            rgb[2::3] = row[0::4]
            rows.append(b"\0" + bytes(rgb))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body)))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n"
                      + chunk(b"IHDR", struct.pack(">IIBBBBB", SCREEN_W, SCREEN_H, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))

    def is_caret(self, before, after):
        """Whether the two frames differ only in a caret-sized box."""
        bpl = self.bytes_per_line
        first = first_difference(before, after)
        last = last_difference(before, after)
        top, bottom = first // bpl, last // bpl
        if bottom - top + 1 > CARET_H:
            return False
        left = right = None
        for y in range(top, bottom + 1):
            a = before[y * bpl:(y + 1) * bpl]
            b = after[y * bpl:(y + 1) * bpl]
            if a == b:
                continue
            x0, x1 = first_difference(a, b) // 4, last_difference(a, b) // 4
            left = x0 if left is None else min(left, x0)
            right = x1 if right is None else max(right, x1)
        return left is not None and right - left + 1 <= CARET_W

    def wait_until_drawn(self, started, reference, quiet_s, timeout_s, alive):
        """Seconds from `started` to the first and to the last change of the
        screen (caret blinks aside) before it stayed unchanged for quiet_s,
        and the last frame; `reference` is the frame before the action."""
        last = reference
        first_change = last_change = None
        while True:
            now = time.monotonic()
            frame = self.grab()
            if frame != last:
                if not self.is_caret(last, frame):
                    last_change = now
                    if first_change is None:
                        first_change = now
                    if os.environ.get("SIDE_BY_SIDE_TRACE"):
                        print("    change at %.3f s" % (now - started), flush=True)
                last = frame
            if last_change is not None and now - last_change >= quiet_s:
                return first_change - started, last_change - started, last
            if now - started > timeout_s:
                raise Failed("the screen %s within %.0f s"
                             % ("did not settle" if last_change else "never changed", timeout_s))
            if not alive():
                raise Failed("the program ended")
            time.sleep(POLL_S)

    def has_window_manager(self):
        """Whether a window manager has set its check window on the root."""
        atom = X11.XInternAtom(self.display, b"_NET_SUPPORTING_WM_CHECK", True)
        if not atom:
            return False
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after, value = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = X11.XGetWindowProperty(
            self.display, self.root, atom, 0, 1, False, 0, ctypes.byref(actual_type),
            ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(after),
            ctypes.byref(value))
        if value:
            X11.XFree(value)
        return status == 0 and items.value > 0

    def settle(self, quiet_s, timeout_s, alive):
        """Waits until the screen has not changed for quiet_s (a change or
        none); returns the frame."""
        last = self.grab()
        since = time.monotonic()
        deadline = since + timeout_s
        while time.monotonic() - since < quiet_s:
            if time.monotonic() > deadline:
                raise Failed("the screen did not settle within %.0f s" % timeout_s)
            if not alive():
                raise Failed("the program ended")
            time.sleep(POLL_S)
            frame = self.grab()
            if frame != last and not self.is_caret(last, frame):
                since = time.monotonic()
            last = frame
        return last

    def close(self):
        wm = getattr(self, "window_manager", None)
        if wm is not None and wm.poll() is None:
            wm.terminate()
            try:
                wm.wait(timeout=5)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait()
        if getattr(self, "display", None):
            X11.XCloseDisplay(self.display)
            self.display = None
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        self.log.close()


def first_difference(a, b):
    """Index of the first byte where a and b (same length, not equal) differ."""
    lo, hi = 0, len(a)  # a[:lo] == b[:lo]; a[:hi] != b[:hi]
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[lo:mid] == b[lo:mid]:
            lo = mid
        else:
            hi = mid
    return lo


def last_difference(a, b):
    """Index of the last byte where a and b (same length, not equal) differ."""
    lo, hi = 0, len(a)  # a[hi:] == b[hi:]; a[lo:] != b[lo:]
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[mid:hi] == b[mid:hi]:
            hi = mid
        else:
            lo = mid
    return lo


# ------------------------------------------------------------------ processes


def tree_rss_mib(pid):
    """VmRSS of the process and all its descendants, in MiB."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces.
        fields = stat[stat.rfind(")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
    total_kib = 0
    todo = [pid]
    while todo:
        current = todo.pop()
        todo.extend(parents.get(current, []))
        try:
            with open("/proc/%d/status" % current) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total_kib += int(line.split()[1])
        except OSError:
            pass
    return total_kib / 1024.0


def xdotool(display, *args):
    subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


# The session bus both programs share, as on a desktop (see SessionBus).
SESSION_BUS_ADDRESS = None


class SessionBus:
    """A bare session bus for the run, as every desktop session has one.
    Without it, the first program to ask for the bus (Qt's screen-reader
    bridge does on the first frame) starts one itself through dbus-launch and
    waits for it, which no desktop user meets. The bus offers no keyring and
    no screen reader: both programs keep their secrets and settings in files
    of their homes."""

    def __init__(self, work):
        self.process = None
        if not shutil.which("dbus-daemon"):
            return
        config = os.path.join(work, "session-bus.conf")
        with open(config, "w") as out:
            out.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>session</type>"
                      "<listen>unix:dir=%s</listen><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                      "</busconfig>\n" % work)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        self.address = self.process.stdout.readline().strip() or None

    def close(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait(timeout=10)


def home_environment(home, display=None):
    """A fresh home: every XDG folder inside it, and the run's session bus."""
    env = dict(os.environ)
    for var in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                "QT_QUICK_BACKEND", "DISPLAY", "XDG_DOCUMENTS_DIR"):
        env.pop(var, None)
    if SESSION_BUS_ADDRESS:
        env["DBUS_SESSION_BUS_ADDRESS"] = SESSION_BUS_ADDRESS
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, ".run"),
        "XDG_DOCUMENTS_DIR": os.path.join(home, "Documents"),
        "NO_AT_BRIDGE": "1",
    })
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                "XDG_DOCUMENTS_DIR"):
        os.makedirs(env[var], mode=0o700, exist_ok=True)
    if display:
        env["DISPLAY"] = display
    return env


def entry_dates(count, now):
    """The i-th entry's moment: evenly over the three years before now, newest first."""
    return [now - datetime.timedelta(seconds=THREE_YEARS_S / count * i) for i in range(count)]


# ------------------------------------------------------------------ programs


class Program:
    name = ""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.templates = {}

    def template(self, size):
        if size not in self.templates:
            folder = os.path.join(self.work, "%s-%d" % (self.name.lower(), size))
            os.makedirs(folder)
            self.seed(folder, size)
            self.templates[size] = folder
        return self.templates[size]

    def seed(self, folder, size):
        raise NotImplementedError

    def start(self, folder, display, log):
        raise NotImplementedError

    # Steps (see act()): before the timed key that opens the account, the
    # key itself, before the first save, one save, and a check of the
    # saved data at the end (None when the program cannot be asked).
    focus_account = ()
    open_account = ("key", "Return")
    before_saves = ()
    one_save = ()

    def check_saves(self, folder, template, size):
        """None when the saves reached the disk, else what is wrong."""
        return None


def act(screen, steps, alive):
    """Plays the steps on the screen: ("key", KEYS...), ("type", TEXT),
    ("click", X, Y), ("activate", TITLE_REGEX), ("settle",): waits until the
    screen has not changed for a moment (a window opened or closed, say)."""
    for step in steps:
        kind = step[0]
        if kind == "key":
            xdotool(screen.name, "key", "--delay", "30", *step[1:])
        elif kind == "type":
            xdotool(screen.name, "type", "--delay", "30", step[1])
        elif kind == "click":
            xdotool(screen.name, "mousemove", str(step[1]), str(step[2]), "click", "1")
        elif kind == "activate":
            xdotool(screen.name, "search", "--sync", "--onlyvisible", "--name", step[1],
                    "windowactivate", "--sync")
        elif kind == "settle":
            screen.settle(0.3, 30, alive)
        else:
            raise ValueError(kind)


class Ledgerwick(Program):
    name = "Ledgerwick"

    def __init__(self, args, work):
        super().__init__(args, work)
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        for tool in ("Ledgerwick", "bench_app_start"):
            if not os.access(os.path.join(self.bin, tool), os.X_OK):
                raise Skip("no %s in %s (build the tree first)" % (tool, self.bin))

    def seed(self, folder, size):
        """The home as the app leaves it: its first start (which does the
        one-time clean-up), then one account of `size` entries over three
        years stored through the app's own store, by bench_app_start. A
        fresh home (size 0) stays empty: each run is a first start."""
        home = os.path.join(folder, "home")
        os.makedirs(home)
        if size == 0:
            return
        env = home_environment(home)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["QT_QUICK_BACKEND"] = "software"
        tool = os.path.join(self.bin, "bench_app_start")
        for step in (["--child", "measure"], ["--child", "seed-years", str(size)]):
            done = subprocess.run([tool] + step, env=env, capture_output=True, text=True,
                                  timeout=600)
            if done.returncode != 0:
                raise Failed("seeding failed: %s" % done.stderr.strip()[-500:])
        if ("seeded %d" % size) not in done.stdout:
            raise Failed("seeding said %r" % done.stdout.strip())

    # The overview: Tab, Tab reaches the account's row; Return opens it.
    focus_account = (("key", "Tab", "Tab"), ("settle",))
    # The account page: Shift+Tab reaches the add button ("+"), which has the
    # focus again after each save.
    before_saves = (("key", "shift+Tab"), ("settle",))
    # Return opens "Add Transaction" (the amount field has the focus); back
    # to the category boxes, Space on Spend, to the amount, the title, and
    # Return in the title saves the entry.
    one_save = (("key", "Return"), ("settle",), ("key", "shift+Tab", "shift+Tab", "space",
                                                 "Tab", "Tab"),
                ("type", "1.5"), ("key", "Tab"), ("type", "Coffee"), ("key", "Return"),
                ("settle",))

    def check_saves(self, folder, template, size):
        # The box files only grow: each save appends its records.
        def stored(root):
            documents = os.path.join(root, "home", "Documents")
            return sum(os.path.getsize(os.path.join(documents, name))
                       for name in os.listdir(documents) if name.endswith(".burrow"))
        if stored(folder) <= stored(template):
            return "the box files did not grow: nothing was saved"
        return None

    def start(self, folder, display, log):
        env = home_environment(os.path.join(folder, "home"), display)
        env["QT_QPA_PLATFORM"] = "xcb"
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return subprocess.Popen([os.path.join(self.bin, "Ledgerwick")], env=env, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)


class Peer(Program):
    name = "peer"

    def __init__(self, args, work):
        super().__init__(args, work)
        self.program = shutil.which("homebank")
        if not self.program:
            raise Skip("the peer (Debian package homebank) is not installed: its figures are "
                       "skipped (apt-get install -y homebank)")

    def seed(self, folder, size):
        """The same entries in the peer's own file format: one bank account,
        income as positive amounts, spend and savings as negative ones, each
        in a category of that name."""
        home = os.path.join(folder, "home")
        os.makedirs(home)
        if size == 0:
            return
        lines = [
            '<?xml version="1.0"?>',
            '<homebank v="1.3" d="050602">',
            '<properties title="Bench" curr="1" auto_smode="1" auto_weekday="1"/>',
            '<cur key="1" flags="0" iso="USD" name="US Dollar" symb="$" syprf="1" dchar="." '
            'gchar="," frac="2" rate="0" mdate="0"/>',
            '<account key="1" pos="1" type="1" curr="1" name="Main" initial="0" minimum="0"/>',
            '<cat key="1" flags="2" name="Income"/>',
            '<cat key="2" name="Spend"/>',
            '<cat key="3" name="Savings"/>',
        ]
        now = datetime.datetime.now()
        for i, moment in enumerate(entry_dates(size, now)):
            category = i % 3
            amount = 10 + i % 97
            lines.append('<ope date="%d" amount="%d" account="1" paymode="0" flags="0" '
                         'category="%d" wording="Entry %d" info="note"/>'
                         % (moment.date().toordinal(), amount if category == 0 else -amount,
                            category + 1, i))
        lines.append("</homebank>")
        with open(os.path.join(home, "bench.xhb"), "w") as out:
            out.write("\n".join(lines) + "\n")

    # The main window: a click selects the account's row in the account
    # list (its place on this screen), Return opens its register.
    focus_account = (("click", 100, 153), ("settle",))
    # One save: in the register, Ctrl+N opens "Add transaction" (a modal
    # dialog: the main window takes no keys while it is open); five Tabs
    # reach the amount, typed over the selected "0.00"; Alt+A ("Add & Keep")
    # adds the entry and Escape closes the dialog; then File > Save (Ctrl+S)
    # in the main window, and back to the register.
    before_saves = ()
    one_save = (("activate", "^Main - HomeBank$"), ("key", "ctrl+n"), ("settle",),
                ("activate", "^Add transaction$"), ("key", "Tab", "Tab", "Tab", "Tab", "Tab"),
                ("type", "1.5"), ("key", "alt+a"), ("settle",), ("key", "Escape"), ("settle",),
                ("activate", "bench\\.xhb - Bench - HomeBank$"), ("key", "ctrl+s"), ("settle",))

    def check_saves(self, folder, template, size):
        with open(os.path.join(folder, "home", "bench.xhb")) as data:
            saved = data.read().count("<ope ")
        if saved != size + SAVES:
            return "the saved file holds %d entries, not %d" % (saved, size + SAVES)
        return None

    def start(self, folder, display, log):
        home = os.path.join(folder, "home")
        env = home_environment(home, display)
        data = os.path.join(home, "bench.xhb")
        argv = [self.program] + ([data] if os.path.exists(data) else [])
        return subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)


# ------------------------------------------------------------------ a run


def end_process(proc):
    if proc.poll() is not None:
        return
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def run_once(program, size, args, work, label):
    """Starts the program on a fresh copy of its seeded home; returns the figures."""
    template = program.template(size)
    run_dir = tempfile.mkdtemp(prefix="run-", dir=work)
    shutil.copytree(template, os.path.join(run_dir, "copy"), symlinks=True)
    folder = os.path.join(run_dir, "copy")
    screen = Screen(run_dir)
    figures = {}
    log = open(os.path.join(run_dir, "program.log"), "w")
    proc = None
    quiet = args.quiet_ms / 1000.0
    try:
        reference = screen.grab()
        started = time.monotonic()
        proc = program.start(folder, screen.name, log)
        alive = lambda: proc.poll() is None
        _, seconds, frame = screen.wait_until_drawn(started, reference, quiet, args.timeout,
                                                    alive)
        figures["launch"] = seconds * 1000
        figures["rss"] = tree_rss_mib(proc.pid)
        if args.shots:
            screen.save_png(frame, os.path.join(args.shots, "%s-launch.png" % label))
        if size > 0:
            act(screen, program.focus_account, alive)
            frame = screen.grab()
            started = time.monotonic()
            act(screen, (program.open_account,), alive)
            first, seconds, frame = screen.wait_until_drawn(started, frame, quiet, args.timeout,
                                                            alive)
            figures["open"] = seconds * 1000
            figures["open_first"] = first * 1000
            if args.shots:
                screen.save_png(frame, os.path.join(args.shots, "%s-open.png" % label))
            if not args.no_saves:
                act(screen, program.before_saves, alive)
                for _ in range(SAVES):
                    act(screen, program.one_save, alive)
                frame = screen.settle(quiet, args.timeout, alive)
                figures["saves"] = tree_rss_mib(proc.pid)
                if args.shots:
                    screen.save_png(frame, os.path.join(args.shots, "%s-saves.png" % label))
                problem = program.check_saves(folder, template, size)
                if problem:
                    del figures["saves"]
                    print("  %s: %s: no figure after the saves" % (label, problem), flush=True)
        return figures
    finally:
        if proc is not None:
            end_process(proc)
        log.close()
        screen.close()
        if not args.keep:
            shutil.rmtree(run_dir, ignore_errors=True)


# ------------------------------------------------------------------ report


def load_line(when):
    one, five, fifteen = os.getloadavg()
    return "load at the %s: %.2f %.2f %.2f (1, 5, 15 min) on %d processors" % (
        when, one, five, fifteen, os.cpu_count() or 0)


def size_name(size):
    if size == 0:
        return "fresh home"
    if size % 1000 == 0:
        return "%dk entries" % (size // 1000)
    return "%d entries" % size


def report(results, sizes, peer_skipped):
    print()
    print("medians, Ledgerwick / peer (ratio; aim)")
    for size in sizes:
        print("%s:" % size_name(size))
        for key, title, unit in FIGURES:
            ours = results.get(("Ledgerwick", size, key), [])
            theirs = results.get(("peer", size, key), [])
            if not ours and not theirs:
                continue
            aim = AIMS[key](size)
            if ours and theirs:
                a, b = statistics.median(ours), statistics.median(theirs)
                ratio = a / b if b > 0 else float("inf")
                if aim is None:
                    verdict = "no aim"
                else:
                    verdict = "aim <= %.1fx: %s" % (aim, "met" if ratio <= aim else "missed")
                print("  %-46s %7.0f / %-7.0f %s (%.2fx; %s) [%d/%d runs]"
                      % (title, a, b, unit, ratio, verdict, len(ours), len(theirs)))
            elif ours:
                print("  %-46s %7.0f %s (no peer figure%s) [%d runs]"
                      % (title, statistics.median(ours), unit,
                         ": peer skipped" if peer_skipped else "", len(ours)))
            else:
                print("  %-46s   - / %-7.0f %s (no Ledgerwick figure)"
                      % (title, statistics.median(theirs), unit))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="pairs of runs per size (5)")
    parser.add_argument("--sizes", default="0,1000,10000,100000",
                        help="entries per home, comma-separated; 0 is a fresh home")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"),
                        help="the build tree (build/default)")
    parser.add_argument("--quiet-ms", type=int, default=2000,
                        help="how long the screen must stay unchanged to count as drawn")
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds a wait for the screen may take (300)")
    parser.add_argument("--no-saves", action="store_true", help="skip the ten saves")
    parser.add_argument("--only", choices=("Ledgerwick", "peer"), help="one program alone")
    parser.add_argument("--shots", help="a folder for PNGs of what each run saw")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs wants at least 1")
    try:
        sizes = [int(s) for s in args.sizes.split(",") if s.strip()]
    except ValueError:
        parser.error("--sizes wants numbers, such as 0,1000,10000")
    if any(s < 0 for s in sizes):
        parser.error("--sizes wants numbers of at least 0")
    for tool, package in (("Xvfb", "xvfb"), ("openbox", "openbox"), ("xdotool", "xdotool")):
        if not shutil.which(tool):
            raise SystemExit("%s is missing (apt-get install -y %s)" % (tool, package))
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    print(load_line("start"), flush=True)
    work = tempfile.mkdtemp(prefix="side-by-side-")
    programs = []
    peer_skipped = False
    global SESSION_BUS_ADDRESS
    bus = SessionBus(work)
    SESSION_BUS_ADDRESS = bus.address if bus.process else None
    print("session bus: %s" % (SESSION_BUS_ADDRESS or "none (dbus-daemon is missing)"),
          flush=True)
    try:
        for kind in (Ledgerwick, Peer):
            if args.only and kind.name != args.only:
                continue
            try:
                programs.append(kind(args, work))
            except Skip as reason:
                print("%s skipped: %s" % (kind.name, reason), flush=True)
                peer_skipped = peer_skipped or kind is Peer
        results = {}
        for size in sizes:
            print("%s:" % size_name(size), flush=True)
            for pair in range(args.runs):
                order = programs if pair % 2 == 0 else list(reversed(programs))
                for program in order:
                    label = "%s-%d-%d" % (program.name, size, pair + 1)
                    try:
                        figures = run_once(program, size, args, work, label)
                    except Failed as reason:
                        print("  %-10s run %d: failed: %s" % (program.name, pair + 1, reason),
                              flush=True)
                        continue
                    for key, value in figures.items():
                        results.setdefault((program.name, size, key), []).append(value)
                    print("  %-10s run %d: %s" % (
                        program.name, pair + 1,
                        "  ".join("%s %.0f %s" % (key, figures[key], unit)
                                  for key, _, unit in FIGURES if key in figures)), flush=True)
        report(results, sizes, peer_skipped)
    finally:
        bus.close()
        if args.keep:
            print("work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(load_line("end"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
