#!/usr/bin/python3
"""End-to-end: a user creates an account, opens it, adds an entry, ends the
program, starts it again and finds the entry listed with the right total.

The real Ledgerwick program runs in Xvfb (the xcb platform) on a fresh home,
inside its own session bus with the accessibility bus. Controls are found by
role and accessible name; clicks and keys are the registry's synthetic X
events (text fields cannot be set through the accessibility interface, so
they are clicked and typed into).

  account_flow.py --program build/default/bin/Ledgerwick --work DIR [--keyboard | --screen-reader]

With --keyboard the user has no mouse: the account is created, the entry
added (its day moved in the date picker with the arrows) and opened with
generated key events alone (Tab, Enter, Space, Escape, arrows and typing),
and the focused control is read from the accessibility bus.

With --screen-reader the flow checks what a screen reader is told: the
errors of an empty form, a disabled switch, the focused tab and the names of
the password fields.

Exit codes: 0 passed, 1 failed (with the step and what was on screen),
77 skipped (Xvfb, the accessibility bus or pyatspi missing).
"""

import argparse
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME_LIMIT_S = 120
# Shift_L in the X server's default key map.
SHIFT_KEYCODE = 50
SKIP = 77

ACCOUNT_NAME = "Rainy day"
CURRENCY_SEARCH = "eur"
CURRENCY_LABEL_PREFIX = "EUR - "
ENTRY_TITLE = "Salary"
ENTRY_AMOUNT = "1234.5"
ENTRY_AMOUNT_SHOWN = "1,234.5"  # the field groups thousands as it is typed
# The total as the account page writes it (grouped, trailing zeros dropped).
AMOUNT_SHOWN = "1,234.5"


class Failure(Exception):
    pass


# ---------------------------------------------------------------- outer part


def outer(args):
    """Checks the tools, makes a fresh home and runs the flow in its own session bus."""
    missing = [tool for tool in ("/usr/bin/Xvfb", "/usr/bin/dbus-run-session",
                                 "/usr/libexec/at-spi-bus-launcher")
               if not os.access(tool, os.X_OK)]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        return SKIP
    probe = subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                           capture_output=True)
    if probe.returncode != 0 or not os.path.exists("/usr/lib/python3/dist-packages/pyatspi"):
        print("SKIP: python3-pyatspi is not installed")
        return SKIP
    if not os.access(args.program, os.X_OK):
        print("FAIL: no program at " + args.program)
        return 1

    work = args.work or tempfile.mkdtemp(prefix="lw-e2e-")
    shutil.rmtree(work, ignore_errors=True)
    env = dict(os.environ)
    for var in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
                "QT_QPA_PLATFORM", "QT_QUICK_BACKEND"):
        env.pop(var, None)
    for sub, var in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"), ("data", "XDG_DATA_HOME"),
                     ("cache", "XDG_CACHE_HOME"), ("runtime", "XDG_RUNTIME_DIR"),
                     ("docs", "XDG_DOCUMENTS_DIR")):
        path = os.path.join(work, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    env["LW_E2E_INNER"] = "1"
    env["LW_E2E_WORK"] = work
    command = ["/usr/bin/dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__),
               "--program", os.path.abspath(args.program), "--work", work,
               "--a11y-start", args.a11y_start] + (["--keyboard"] if args.keyboard else []) \
        + (["--screen-reader"] if args.screen_reader else [])
    started = time.monotonic()
    try:
        result = subprocess.run(command, env=env, timeout=TIME_LIMIT_S + 10, start_new_session=True)
    except subprocess.TimeoutExpired:
        print("FAIL: the end-to-end flow did not end within %d s" % (TIME_LIMIT_S + 10))
        return 1
    print("e2e: %.1f s" % (time.monotonic() - started))
    return result.returncode


# ---------------------------------------------------------------- inner part


class Session:
    """Xvfb, the accessibility bus and the program under test."""

    def __init__(self, program, work):
        self.program = program
        self.work = work
        self.children = []
        self.app_proc = None
        self.app_log = os.path.join(work, "ledgerwick.log")
        self.runs = 0

    def start_display(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1280x1200x24", "-nolisten", "tcp", "+extension", "XTEST"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        self.children.append(xvfb)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise Failure("Xvfb did not start (see xvfb.log)")
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        os.environ["DISPLAY"] = ":" + number.decode().strip()

    def start_accessibility_bus(self, order="launcher"):
        """Starts the accessibility bus with the display known to it.

        The session bus was started before Xvfb, so anything it activates
        would inherit no DISPLAY: the accessibility launcher (and the registry
        it starts) must never come up that way. The display is handed to the
        bus's activation environment first; then either our own launcher is
        started and awaited without a probe that could activate a second one
        ("launcher"), or the bus activates it ("activated"), which is the
        order that once won a race and left the registry without a display.
        """
        self.set_activation_display()
        if order == "launcher":
            launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "atspi.log"), "w"))
            self.children.append(launcher)
            # Only asks whether the name has an owner: this never activates.
            self.wait_for_bus_call(["/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.a11y.Bus"], "--dest=org.freedesktop.DBus",
                                   lambda out: "boolean true" in out, "the accessibility bus")
        # GetAddress activates the launcher when nothing owns the name yet.
        self.wait_for_bus_call(["/org/a11y/bus", "org.a11y.Bus.GetAddress"], "--dest=org.a11y.Bus",
                               lambda out: "unix:" in out, "the accessibility bus address")

    def set_activation_display(self):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
                                "dict:string:string:DISPLAY," + os.environ["DISPLAY"]],
                               capture_output=True, text=True, timeout=10)
        if reply.returncode != 0:
            raise Failure("the session bus did not take the display: " + reply.stderr.strip())

    @staticmethod
    def wait_for_bus_call(call, dest, answered, what):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            probe = subprocess.run(["dbus-send", "--session", "--print-reply", dest] + call,
                                   capture_output=True, text=True, timeout=10)
            if probe.returncode == 0 and answered(probe.stdout):
                return
            time.sleep(0.1)
        raise Failure("%s did not answer within 15 s (see atspi.log)" % what)

    def check_accessibility_display(self):
        """Every accessibility process of this session must know the display."""
        display = ("DISPLAY=" + os.environ["DISPLAY"]).encode()
        bus = ("DBUS_SESSION_BUS_ADDRESS=" + os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read()
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if not (b"at-spi-bus-launcher" in command or b"at-spi2-registryd" in command):
                continue
            if bus in environ and display not in environ:
                raise Failure("%s (pid %s) runs without %s"
                              % (command.split(b"\0")[0].decode(), pid, display.decode()))

    def start_app(self):
        self.runs += 1
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env.pop("QT_QUICK_BACKEND", None)
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        log = open(self.app_log, "a")
        log.write("\n---- run %d ----\n" % self.runs)
        log.flush()
        self.app_proc = subprocess.Popen([self.program], env=env, stdout=log,
                                         stderr=subprocess.STDOUT)

    def end_app(self):
        """Ends the program as the system would at log-out: SIGTERM, then a kill."""
        proc = self.app_proc
        if proc is None or proc.poll() is not None:
            return
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=5)
            print("e2e: the program ended on SIGTERM with exit code %s" % code, flush=True)
        except subprocess.TimeoutExpired:
            print("e2e: the program did not end on SIGTERM within 5 s; killed", flush=True)
            proc.kill()
            proc.wait(timeout=5)
        self.app_proc = None

    def close(self):
        self.end_app()
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    child.kill()

    def app_log_tail(self, lines=30):
        try:
            with open(self.app_log) as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no program log)"


class Driver:
    """Finds controls of the program's window and acts on them as a user."""

    def __init__(self, session):
        import pyatspi  # after the accessibility bus is up
        self.at = pyatspi
        self.session = session

    # -- finding

    def application(self):
        desktop = self.at.Registry.getDesktop(0)
        pid = self.session.app_proc.pid
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    def nodes(self):
        app = self.application()
        if app is None:
            return []
        found = []
        stack = [app]
        while stack:
            node = stack.pop()
            try:
                count = node.childCount
            except Exception:
                continue
            found.append(node)
            for i in range(count - 1, -1, -1):
                try:
                    child = node.getChildAtIndex(i)
                except Exception:
                    child = None
                if child is not None:
                    stack.append(child)
        return found

    def showing(self, node):
        try:
            return node.getState().contains(self.at.STATE_SHOWING)
        except Exception:
            return False

    @staticmethod
    def role_name(node):
        try:
            return node.getRoleName()
        except Exception:
            return "?"

    def matches(self, node, roles, name, prefix):
        try:
            if roles and self.role_name(node) not in roles:
                return False
            label = node.name or ""
        except Exception:
            return False
        return label.startswith(name) if prefix else label == name

    def find(self, roles, name, prefix=False, timeout=15, what=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_running()
            for node in self.nodes():
                if self.matches(node, roles, name, prefix) and self.showing(node):
                    return node
            time.sleep(0.2)
        raise Failure("no %s named %r on screen after %d s%s" % (
            what or "/".join(roles) or "control", name, timeout, self.screen_summary()))

    def find_all(self, roles, name, prefix=False):
        return [n for n in self.nodes()
                if self.matches(n, roles, name, prefix) and self.showing(n)]

    def absent(self, roles, name, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.find_all(roles, name):
                return
            time.sleep(0.2)
        raise Failure("%r is still on screen after %d s" % (name, timeout))

    def has_state(self, node, state):
        try:
            return node.getState().contains(state)
        except Exception:
            return False

    def wait_for(self, condition, what, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_running()
            if condition():
                return
            time.sleep(0.2)
        raise Failure("waited %d s for %s%s" % (timeout, what, self.screen_summary()))

    def screen_summary(self):
        labels = []
        for node in self.nodes():
            try:
                if self.showing(node) and node.name:
                    labels.append("%s %r" % (self.role_name(node), node.name))
            except Exception:
                continue
        if not labels:
            return "\n  (nothing readable on screen)"
        return "\n  on screen: " + "; ".join(labels[:60])

    def check_running(self):
        proc = self.session.app_proc
        if proc is not None and proc.poll() is not None:
            raise Failure("the program ended on its own (exit %s)\n%s"
                          % (proc.returncode, self.session.app_log_tail()))

    # -- acting

    def centre(self, node):
        box = node.queryComponent().getExtents(self.at.DESKTOP_COORDS)
        if box.width <= 0 or box.height <= 0:
            raise Failure("%r has no area on screen" % node.name)
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, node):
        # A window that has just been shown may still move: wait until the
        # control stays where it is.
        x, y = self.centre(node)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.3)
            again = self.centre(node)
            if again == (x, y):
                break
            x, y = again
        self.at.Registry.generateMouseEvent(x, y, self.at.MOUSE_B1C)
        time.sleep(0.3)

    def click_until(self, node, appeared, what, attempts=3):
        """Clicks and waits for `appeared()`; a click lost while the window
        was still settling is repeated, up to `attempts` times."""
        for _ in range(attempts):
            self.click(node)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                self.check_running()
                if appeared():
                    return
                time.sleep(0.2)
        raise Failure("clicking %r did not bring %s%s" % (node.name, what, self.screen_summary()))

    def type_text(self, text):
        for ch in text:
            self.at.Registry.generateKeyboardEvent(0, ch, self.at.KEY_STRING)
            time.sleep(0.03)
        time.sleep(0.2)

    def press_key(self, keysym, kind=None):
        self.at.Registry.generateKeyboardEvent(keysym, None, self.at.KEY_SYM if kind is None else kind)
        time.sleep(0.2)

    def focused(self, roles, name, prefix=False):
        """The showing control of that role and name that has the keyboard focus, or None."""
        for node in self.find_all(roles, name, prefix):
            if self.has_state(node, self.at.STATE_FOCUSED):
                return node
        return None

    def tab_to(self, roles, name, prefix=False, limit=40, backwards=False):
        """Presses Tab (Shift+Tab) until the control has the focus."""
        self.find(roles, name, prefix)
        for _ in range(limit):
            node = self.focused(roles, name, prefix)
            if node is not None:
                return node
            if backwards:
                self.back_tab()
            else:
                self.press_key(0xff09)  # Tab
        raise Failure("Tab never reached %r%s" % (name, self.screen_summary()))

    def back_tab(self):
        """Shift+Tab: the shift key held (by its key code) around a Tab."""
        self.press_key(SHIFT_KEYCODE, self.at.KEY_PRESS)
        self.press_key(0xff09)
        self.press_key(SHIFT_KEYCODE, self.at.KEY_RELEASE)

    def field_text(self, node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except Exception:
            return ""

    def fill(self, roles, name, text, shown=None):
        """Clicks the field and types; the field must then show `shown` (the text by default)."""
        field = self.find(roles, name, what="text field")
        self.click(field)
        self.type_text(text)
        shown = text if shown is None else shown
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if self.field_text(field) == shown:
                return field
            time.sleep(0.1)
        raise Failure("typing %r into %r left %r, not %r"
                      % (text, name, self.field_text(field), shown))


BUTTON = ("push button", "button")
TEXT = ("text", "entry", "editable text", "password text")
LABEL = ("label", "static", "text", "heading")


def step(title):
    print("e2e: " + title, flush=True)


def create_account(d):
    step("the fresh home shows the empty overview")
    d.find(LABEL, "No accounts yet.", timeout=30, what="text")
    d.session.check_accessibility_display()  # the registry is up once the window is readable
    d.click_until(d.find(BUTTON, "Create Account"),
                  lambda: d.find_all(LABEL, "Create New Account"), "the dialog")

    step("create an account with a name and a currency")
    d.fill(TEXT, "Account Name", ACCOUNT_NAME)
    currency = d.find(TEXT, "Currency", what="currency field")
    d.click(currency)
    d.type_text(CURRENCY_SEARCH)
    option = d.find((), CURRENCY_LABEL_PREFIX, prefix=True, what="currency option")
    d.click(option)
    d.click(d.find(BUTTON, "Create"))
    d.absent(LABEL, "Create New Account")


def add_entry(d):
    step("the new account opens on its entry list; add an income entry")
    d.find(LABEL, "Income \u20ac0", timeout=20, what="income total of the new euro account")
    d.click(d.find(BUTTON, "Add Transaction"))
    income = d.find(("check box", "toggle button"), "Income", what="category tile")
    d.click(income)
    d.wait_for(lambda: d.has_state(income, d.at.STATE_CHECKED), "the Income tile to be chosen")
    d.fill(TEXT, "Amount", ENTRY_AMOUNT, shown=ENTRY_AMOUNT_SHOWN)
    d.fill(TEXT, "Title", ENTRY_TITLE)
    d.click(d.find(BUTTON, "Save"))
    d.absent(BUTTON, "Save")
    # The first entry of the process may bring the sponsored page: close it
    # as a user would.
    d.wait_for(lambda: d.find_all(BUTTON, ENTRY_TITLE) or d.find_all(LABEL, "Sponsored"),
               "the entry or the sponsored page", timeout=20)
    if d.find_all(LABEL, "Sponsored"):
        step("close the sponsored page")
        close = d.find(BUTTON, "Close", what="sponsored page's close button")
        d.click_until(close, lambda: not d.find_all(LABEL, "Sponsored"), "the account page back")
    check_entry_listed(d)


def check_entry_listed(d):
    d.find(BUTTON, ENTRY_TITLE, timeout=20, what="entry card")
    total = "Income \u20ac" + AMOUNT_SHOWN
    d.find(LABEL, total, timeout=10, what="income total")


def restart_and_find_account(d):
    step("end the program and start it again")
    d.session.end_app()
    d.session.start_app()
    tile = d.find(BUTTON, ACCOUNT_NAME, timeout=30, what="account tile")
    if d.find_all(LABEL, "No accounts yet."):
        raise Failure("the overview says 'No accounts yet.' beside the account")
    return tile


def open_and_check_entry(d, tile):
    step("open the account again: the entry is listed with its total")
    d.click(tile)
    check_entry_listed(d)


# Key symbols of the keyboard flow.
KEY_TAB = 0xff09
KEY_RETURN = 0xff0d
KEY_ESCAPE = 0xff1b
KEY_SPACE = 0x20
KEY_LEFT = 0xff51
KEY_UP = 0xff52
KEY_RIGHT = 0xff53
KEY_DOWN = 0xff54
LIST = ("list",)
DAY_GRID = ("filler", "panel", "grouping")  # the day grid, named by its focused day
DAYS = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December")


def spoken_day(day):
    """A day as the date picker reads it out: "Tuesday, February 20, 2024"."""
    return "%s, %s %d, %d" % (DAYS[day.weekday()], MONTHS[day.month - 1], day.day, day.year)


def shown_day(day):
    """A day as the date picker's header shows it: "Tue, Feb 20, 2024"."""
    return "%s, %s %d, %d" % (DAYS[day.weekday()][:3], MONTHS[day.month - 1][:3], day.day,
                              day.year)


def focused_day(d, day):
    """The day grid has the keyboard and reads out that day, whose button is focused."""
    return d.focused(DAY_GRID, spoken_day(day)) and d.focused(BUTTON, spoken_day(day))


def keyboard_flow(d):
    step("keyboard: the fresh home shows the empty overview")
    d.find(LABEL, "No accounts yet.", timeout=30, what="text")
    d.tab_to(BUTTON, "Create Account")
    d.press_key(KEY_RETURN)
    d.find(LABEL, "Create New Account", what="dialog title")

    step("keyboard: the name field has the focus; type the name, Tab to the currency")
    name = d.find(TEXT, "Account Name", what="text field")
    d.wait_for(lambda: d.has_state(name, d.at.STATE_FOCUSED), "the name field to have the focus")
    d.type_text(ACCOUNT_NAME)
    if d.field_text(name) != ACCOUNT_NAME:
        raise Failure("typing the name left %r" % d.field_text(name))
    currency = d.tab_to(TEXT, "Currency")
    d.type_text(CURRENCY_SEARCH)
    d.find((), CURRENCY_LABEL_PREFIX, prefix=True, what="currency option")
    d.press_key(KEY_RETURN)  # picks the highlighted option
    d.wait_for(lambda: d.field_text(currency).startswith(CURRENCY_LABEL_PREFIX),
               "the euro to be picked (the field shows %r)" % d.field_text(currency))
    d.press_key(KEY_RETURN)  # Enter in the last field creates the account
    d.absent(LABEL, "Create New Account")

    step("keyboard: the account opens; add an income entry")
    d.find(LABEL, "Income \u20ac0", timeout=20, what="income total of the new euro account")
    d.tab_to(BUTTON, "Add Transaction")
    d.press_key(KEY_RETURN)
    amount = d.find(TEXT, "Amount", what="amount field")
    d.wait_for(lambda: d.has_state(amount, d.at.STATE_FOCUSED), "the amount field to have the focus")
    # The category boxes come before the first field: back through them
    # with Shift+Tab, Space on each, until Income is the chosen one.
    income = d.find(("check box", "toggle button"), "Income", what="category tile")
    for _ in range(6):
        d.back_tab()
        d.press_key(KEY_SPACE)
        if d.has_state(income, d.at.STATE_CHECKED):
            break
    d.wait_for(lambda: d.has_state(income, d.at.STATE_CHECKED), "the Income tile to be chosen")
    amount = d.tab_to(TEXT, "Amount")
    d.type_text(ENTRY_AMOUNT)
    d.wait_for(lambda: d.field_text(amount) == ENTRY_AMOUNT_SHOWN, "the amount to be typed")
    title = d.tab_to(TEXT, "Title")
    d.type_text(ENTRY_TITLE)
    d.wait_for(lambda: d.field_text(title) == ENTRY_TITLE, "the title to be typed")

    step("keyboard: the date picker; the arrows move the day, Enter picks it, OK keeps it")
    d.tab_to(BUTTON, "Change")
    today = datetime.date.today()
    d.press_key(KEY_RETURN)
    d.wait_for(lambda: focused_day(d, today),
               "the days of the picker to have the focus, read out as %r" % spoken_day(today))
    # A day back and a week on, or a week back and a day on: the picked day
    # stays in this month, whose totals the page then shows.
    later = today + datetime.timedelta(days=6)
    if later.month == today.month:
        picked, keys = later, (KEY_LEFT, KEY_DOWN)
    else:
        picked, keys = today - datetime.timedelta(days=6), (KEY_UP, KEY_RIGHT)
    for key in keys:
        d.press_key(key)
    d.wait_for(lambda: focused_day(d, picked),
               "the focused day to be read out as %r" % spoken_day(picked))
    d.press_key(KEY_RETURN)
    d.find(LABEL, shown_day(picked), what="the picked day in the picker's header")
    d.tab_to(BUTTON, "OK")
    d.press_key(KEY_RETURN)
    d.absent(BUTTON, "Next month")
    d.tab_to(BUTTON, "Save")
    d.press_key(KEY_RETURN)
    d.absent(BUTTON, "Save")
    d.wait_for(lambda: d.find_all(BUTTON, ENTRY_TITLE) or d.find_all(LABEL, "Sponsored"),
               "the entry or the sponsored page", timeout=20)
    if d.find_all(LABEL, "Sponsored"):
        step("keyboard: Escape closes the sponsored page")
        d.press_key(KEY_ESCAPE)
        d.wait_for(lambda: not d.find_all(LABEL, "Sponsored"), "the account page back")
    check_entry_listed(d)

    step("keyboard: Tab to the entries, Enter opens the entry, Edit shows it")
    d.tab_to(LIST, "Transaction Logs")
    d.press_key(KEY_RETURN)
    d.find(BUTTON, "Delete", what="the entry's options")
    d.tab_to(BUTTON, "Edit")
    d.press_key(KEY_RETURN)
    d.wait_for(lambda: any(d.field_text(n) == ENTRY_TITLE for n in d.find_all(TEXT, "Title")),
               "the entry's editor with its title")
    d.press_key(KEY_ESCAPE)
    d.wait_for(lambda: not d.find_all(TEXT, "Title"), "Escape to close the editor")
    check_entry_listed(d)


def screen_reader_flow(d):
    step("screen reader: the empty overview; Create Account is usable")
    d.find(LABEL, "No accounts yet.", timeout=30, what="text")
    create = d.find(BUTTON, "Create Account")
    if not d.has_state(create, d.at.STATE_SENSITIVE):
        raise Failure("Create Account is reported disabled while it works")
    d.click_until(create, lambda: d.find_all(LABEL, "Create New Account"), "the dialog")

    step("screen reader: Create with nothing filled in reads both errors")
    d.click(d.find(BUTTON, "Create"))
    d.find(LABEL, "Please enter an account name", what="the name's error")
    d.find(LABEL, "Please select a currency", what="the currency's error")
    d.fill(TEXT, "Account Name", ACCOUNT_NAME)
    d.click(d.find(TEXT, "Currency", what="currency field"))
    d.type_text(CURRENCY_SEARCH)
    d.click(d.find((), CURRENCY_LABEL_PREFIX, prefix=True, what="currency option"))
    d.click(d.find(BUTTON, "Create"))
    d.absent(LABEL, "Create New Account")

    step("screen reader: the focused tab is read; the biometric switch is disabled")
    d.find(LABEL, "Income \u20ac0", timeout=20, what="income total of the new euro account")
    d.tab_to(("page tab",), "Settings")
    d.press_key(KEY_RETURN)
    biometric = d.find(("check box", "toggle button"), "Enable Biometric Login",
                       what="biometric switch")
    d.wait_for(lambda: not d.has_state(biometric, d.at.STATE_SENSITIVE),
               "the biometric switch to be read as disabled (no password yet)")

    step("screen reader: the theme colours outside the open list are not showing")
    d.click(d.find(("combo box",), "Theme color: ", prefix=True, what="theme colour box"))
    d.find(("list item",), "Teal", what="the first theme colour")
    if d.find_all(("list item",), "Orange Accent"):
        raise Failure("the last theme colour, outside the list, is read as showing")
    d.press_key(KEY_ESCAPE)
    d.absent(("list item",), "Teal")

    step("screen reader: the password fields are named")
    d.click_until(d.find(BUTTON, "Set Password"),
                  lambda: d.find_all(("password text",), "New Password"), "the password dialog")
    fields = [n for n in d.nodes() if d.role_name(n) == "password text" and d.showing(n)]
    if not fields or any(not (n.name or "") for n in fields):
        raise Failure("password fields without a name: %r" % [n.name for n in fields])
    d.press_key(KEY_ESCAPE)
    d.absent(("password text",), "New Password")


def inner(args):
    session = Session(args.program, args.work)

    def out_of_time(signum, frame):
        raise Failure("the flow did not finish within %d s" % TIME_LIMIT_S)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(TIME_LIMIT_S)
    try:
        session.start_display()
        session.start_accessibility_bus(args.a11y_start)
        session.start_app()
        d = Driver(session)
        if args.keyboard:
            keyboard_flow(d)
            step("passed")
            return 0
        if args.screen_reader:
            screen_reader_flow(d)
            step("passed")
            return 0
        create_account(d)
        add_entry(d)
        tile = restart_and_find_account(d)
        open_and_check_entry(d, tile)
        step("passed")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure, flush=True)
        print("---- program log (tail) ----\n" + session.app_log_tail(), flush=True)
        return 1
    finally:
        signal.alarm(0)
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work")
    parser.add_argument("--a11y-start", choices=("launcher", "activated"), default="launcher",
                        help="who starts the accessibility bus: this script's own launcher, "
                             "or the session bus on the first call (the order that once raced)")
    parser.add_argument("--keyboard", action="store_true",
                        help="create the account, add the entry and open it with keys alone")
    parser.add_argument("--screen-reader", action="store_true",
                        help="check what a screen reader is told: errors, disabled controls, "
                             "the focused tab and the names of password fields")
    args = parser.parse_args()
    if os.environ.get("LW_E2E_INNER") == "1":
        return inner(args)
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
