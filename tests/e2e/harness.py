"""Runs a program of the suite as a user meets it: in a pseudo-terminal, in a
scratch directory, against the simulated card with a configuration and a call
trace of its own.

A test reads as the dialogue it checks:

    with Session("ai-single-read", config=DC_2V) as s:
        s.expect("Card Type: (0) Kestrel or (1) Lapwing ? ")
        s.sendline("0")
        s.expect("Please input a card number: ")
        s.sendline("0")
        s.expect("voltage :  2.0000")
        s.key("x", until_exit=True)
        assert s.status == 255

start() gives the same session with the frame's prompts answered
(`start("ai-single-read", DC_2V, model="0")`); check_failure() and
check_failures() check a program that ends on a failed library call, one
session or a whole table of them.
"""

import functools
import io
import os
import re
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

import pexpect

BUILD = os.environ.get("PRLIO_BUILD") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build")
BIN = os.path.join(BUILD, "bin")

# Every wait of a test has this limit unless the test gives another.
TIMEOUT = float(os.environ.get("PRLIO_TEST_TIMEOUT", "20"))

# The clock of the simulated card in a session that chooses none: the
# virtual one, on which a run is as fast as its work and the same every
# time (PRLIO_TEST_CLOCK=real runs the sessions on the real clock instead).
# A session that needs real time says clock="real".
CLOCK = os.environ.get("PRLIO_TEST_CLOCK", "virtual")


def real_clock(reason):
    """Marks a test, or every test of a class, that needs real time (`reason`
    says why): its sessions run on the real clock unless they choose."""
    def mark(obj):
        if isinstance(obj, type):
            for name in list(vars(obj)):
                if name.startswith("test"):
                    setattr(obj, name, mark(getattr(obj, name)))
            return obj

        @functools.wraps(obj)
        def run(*args, **kwargs):
            global CLOCK
            saved, CLOCK = CLOCK, "real"
            try:
                return obj(*args, **kwargs)
            finally:
                CLOCK = saved
        run.real_clock = reason
        return run
    return mark


def with_clock(config, clock):
    """The configuration text `config` (None: the defaults) on `clock`.

    For the virtual clock the text gets `clock = "virtual"` at the top level:
    in place of its `time_scale` (which paces the real clock only), of a
    blank or comment line before its first table, or else just before that
    table, so that the lines keep their numbers wherever the text allows.
    A text that names its clock keeps it; the real clock leaves the text as
    it is."""
    if clock != "virtual" or re.search(r"(?m)^\s*clock\s*=", config or ""):
        return config
    lines = (config or "").splitlines(keepends=True)
    key = 'clock = "virtual"\n'
    top = []
    for i, line in enumerate(lines):
        if line.lstrip().startswith("["):
            break
        top.append(i)
    scale = [i for i in top if re.match(r"\s*time_scale\s*=", lines[i])]
    spare = [i for i in top if lines[i].strip() == "" or lines[i].lstrip().startswith("#")]
    if scale or spare:
        lines[(scale or spare)[0]] = key
    elif len(top) < len(lines):
        lines.insert(len(top), key)
    else:
        if lines and not lines[-1].endswith("\n"):
            lines[-1] += "\n"
        lines.append(key)
    return "".join(lines)


def _statuses():
    """The library's statuses by name, from the list in prlio.h."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "prlio",
                          "prlio.h")
    with open(header) as f:
        text = f.read()
    codes = {name: int(value) for name, value in
             re.findall(r"#define (PRL_\w+)\s+\(?(-?\d+)\)?\s", text)}
    body = re.search(r"#define PRL_STATUS_CODES\(X\)((?:[^\n]*\\\n)*[^\n]*)", text).group(1)
    return {name: codes[code] for code, name in re.findall(r'X\((\w+),\s*"(\w+)"', body)}


# The statuses of the card library by the names that the call trace shows
# after them ({"PRL_ERR_BUSY": -13, ...}).
STATUS = _statuses()


def clean_env(scratch, **extra):
    """The environment of a tool or program run outside a Session: a plain
    PATH and locale, the sanitizers' options, and the card claims of the run
    kept in `scratch` (its own runtime directory), apart from those of the
    tests that run beside it."""
    env = {"PATH": "/usr/bin:/bin", "LANG": "C", "XDG_RUNTIME_DIR": scratch}
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        if var in os.environ:
            env[var] = os.environ[var]
    env.update(extra)
    return env


def dc(volts, **where):
    """A [[signal]] entry: a dc level on the inputs that `where` selects."""
    keys = "".join(f"{k} = {toml_value(v)}\n" for k, v in where.items())
    return f'[[signal]]\n{keys}shape = "dc"\noffset = {volts!r}\n'


def fault(call, status, skip=0, count=0, **where):
    """A [[fault]] entry: `call` fails with `status` (a number or a name), on
    the cards that `where` selects (model, number)."""
    if isinstance(status, str):
        status = STATUS[status]
    keys = "".join(f"{k} = {toml_value(v)}\n" for k, v in where.items())
    return (f'[[fault]]\n{keys}call = "{call}"\nstatus = {status}\n'
            f"skip = {skip}\ncount = {count}\n")


def trigger_off():
    """A [trigger] section with no pulses: a wait for a trigger never ends."""
    return "[trigger]\nenabled = false\n"


def check_failed_query(test, s, call, message, status, stop, skip=0):
    """A wait whose status query `call` fails after `skip` good answers:
    the program ends by itself with `status` and with `message` as the last
    thing it wrote; the failed query is the last one, followed by the calls
    in `stop` and the one release of the card."""
    test.assertEqual(s.wait_exit(), status)
    test.assertTrue(s.output().endswith(message), repr(s.output()[-80:]))
    calls = s.calls()
    test.assertEqual(calls.count(call), skip + 1)
    tail = [call] + stop + ["PRL_Release_Card"]
    test.assertEqual(calls[-len(tail):], tail)
    test.assertEqual(calls.count("PRL_Release_Card"), 1)


def _default_signals():
    """The signal dispositions of a program started at an interactive shell,
    whatever the test runner inherited (a background job ignores SIGINT)."""
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def _process_state(pid):
    """The one-letter state of a process (R, S, T, ...) from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


# A call line of the trace: the call and its status (a negative one with its
# name), then, each optional, "@" and the simulated seconds of the call, and
# "wrote" and the values it wrote through its out-parameters.
_CALL_LINE = re.compile(r"(?P<call>.*\) = -?\d+(?: PRL_\w+)?)"
                        r"(?: @(?P<time>\d+\.\d+))?(?: wrote (?P<wrote>.*))?$")


def _value(text):
    return float(text) if any(c in text for c in ".eEn") else int(text)


def _written(text):
    """The values after "wrote": numbers, an array as a list of numbers."""
    values = []
    for item in re.findall(r"\[[^\]]*\]|[^,\s][^,]*", text):
        if item.startswith("["):
            inner = item[1:-1].strip()
            values.append([_value(v.strip()) for v in inner.split(",")] if inner else [])
        else:
            values.append(_value(item.strip()))
    return values


class Call:
    """One call line of the trace: `line` as a reader of the plain form sees
    it (the call and its status), `time` the simulated seconds of the call
    (when it returned; for a check that napped, when it looked; None when the
    line has none), `wrote` the values it wrote."""

    def __init__(self, text):
        m = _CALL_LINE.match(text)
        if m is None:
            self.line, self.time, self.wrote = text, None, []
            return
        self.line = m.group("call")
        self.time = float(m.group("time")) if m.group("time") else None
        self.wrote = _written(m.group("wrote")) if m.group("wrote") else []

    @property
    def name(self):
        return self.line.split("(", 1)[0]

    def __repr__(self):
        return f"Call({self.line!r}, time={self.time}, wrote={self.wrote})"


def plain_call(text):
    """A call line without the time and the values written."""
    return Call(text).line


def toml_value(v):
    if isinstance(v, str):
        return f'"{v}"'
    if isinstance(v, bool):
        return "true" if v else "false"
    return repr(v)


class Session:
    """One run of one program.

    config: the simulated card's configuration, as TOML text (None for the
    defaults).  clock: "virtual" or "real" (None: CLOCK), written into the
    configuration by with_clock.  files: names and contents of files to lay in the scratch
    directory first.  links: names and targets of symbolic links to lay
    there first (a link to /dev/full is a file that cannot be written).
    stdin_file: run with standard input from this file
    instead of the terminal.  job_control: start the program from an
    interactive shell, as a job that Ctrl-Z stops and `fg` brings back (see
    job_pid and job_status).
    """

    def __init__(self, program, config=None, files=None, env=None,
                 timeout=TIMEOUT, stdin_file=None, links=None, job_control=False,
                 clock=None):
        self.program = program
        self.clock = clock or CLOCK
        config = with_clock(config, self.clock)
        self.dir = tempfile.mkdtemp(prefix=f"prlio-{program}-")
        self.trace_path = os.path.join(self.dir, "trace.txt")
        # The card claims of this run (the user's runtime directory): a
        # program here holds its card against other processes as it would
        # for a user, without meeting the claims of tests that run beside it.
        self.runtime_dir = tempfile.mkdtemp(prefix=f"prlio-{program}-run-")
        environ = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "TERM": "dumb",
            "LANG": "C",
            "PRLIO_SIM_TRACE": self.trace_path,
        }
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if var in os.environ:
                environ[var] = os.environ[var]
        if config is not None:
            cfg = os.path.join(self.dir, "sim.toml")
            with open(cfg, "w") as f:
                f.write(config)
            environ["PRLIO_SIM_CONFIG"] = cfg
        if env:
            environ.update(env)
        for name, content in (files or {}).items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(os.path.join(self.dir, name), mode) as f:
                f.write(content)
        for name, target in (links or {}).items():
            os.symlink(target, os.path.join(self.dir, name))
        command = os.path.join(BIN, program)
        if stdin_file is not None:
            command = "/bin/sh"
            args = ["-c", f'exec "{os.path.join(BIN, program)}" < "{stdin_file}"']
        elif job_control:
            command = "/bin/bash"
            args = ["--norc", "--noprofile", "-i"]
            environ["PS1"] = "$ "
        else:
            args = []
        self.child = pexpect.spawn(command, args, cwd=self.dir, env=environ,
                                   encoding="latin-1", timeout=timeout,
                                   dimensions=(50, 200), preexec_fn=_default_signals)
        self._screen = io.StringIO()
        self.child.logfile_read = self._screen
        self.timeout = timeout
        self.status = None
        self.modes_at_exit = None
        if job_control:
            self.expect("$ ")
            self.sendline(f'"{os.path.join(BIN, program)}"')

    # -- the two verbs -------------------------------------------------------

    def expect(self, text, timeout=None):
        """Waits until the program has written `text` (exactly)."""
        self.child.expect_exact(text, timeout=timeout or self.timeout)
        return self.child.before

    def expect_re(self, pattern, timeout=None):
        """Waits for a regular expression; returns the match."""
        self.child.expect(pattern, timeout=timeout or self.timeout)
        return self.child.match

    def send(self, text):
        self.child.send(text)

    def sendline(self, text):
        """Types an answer and ENTER."""
        self.child.send(text + "\r")

    def key(self, k, until=None, until_exit=False, every=0.15, timeout=None,
            ignore_echo=False):
        """Presses a key again and again until `until` shows (or the program
        ends): a key reader empties the input when it starts, so a key sent a
        moment too early is lost, as a user's would be.  A key that arrives
        while no key reader runs is echoed by the terminal, possibly in the
        middle of what the program writes: with `ignore_echo`, `until` is
        looked for in what showed since the call with every `k` taken out."""
        deadline = time.monotonic() + (timeout or self.timeout)
        if ignore_echo and until is not None:
            start = len(self._screen.getvalue())
            while time.monotonic() < deadline:
                self.child.send(k)
                try:
                    self.child.expect(pexpect.EOF, timeout=every)
                    ended = True
                except pexpect.TIMEOUT:
                    ended = False
                if until in self._screen.getvalue()[start:].replace(k, ""):
                    if ended:
                        self._reap()
                    return
                if ended:
                    break
            raise AssertionError(f"{self.program}: no {until!r} after pressing {k!r}")
        while time.monotonic() < deadline:
            self.child.send(k)
            try:
                if until_exit:
                    self.child.expect(pexpect.EOF, timeout=every)
                    self._reap()
                    return
                self.child.expect_exact(until, timeout=every)
                return
            except pexpect.TIMEOUT:
                continue
        raise AssertionError(f"{self.program}: no {until!r} after pressing {k!r}")

    def end_of_input(self, timeout=None):
        """Brings the terminal's end of input to the key read (getch) that
        the program waits in.  A key read puts the terminal into raw mode, in
        which no key means the end of input; so once it is in raw mode the
        program is stopped for a moment, the terminal is put back into line
        mode and the end-of-file character is typed.  The read, going on
        when the program resumes, then finds the end of input."""
        pid = self.child.pid
        slave = os.open(os.readlink(f"/proc/{pid}/fd/0"), os.O_RDWR | os.O_NOCTTY)
        try:
            deadline = time.monotonic() + (timeout or self.timeout)
            while termios.tcgetattr(slave)[3] & termios.ICANON:
                if time.monotonic() > deadline:
                    raise AssertionError(f"{self.program}: no key read began")
                time.sleep(0.01)
            os.kill(pid, signal.SIGSTOP)
            while _process_state(pid) not in ("T", "t"):
                if time.monotonic() > deadline:
                    raise AssertionError(f"{self.program}: did not stop")
                time.sleep(0.005)
            attrs = termios.tcgetattr(slave)
            attrs[3] |= termios.ICANON
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            os.write(self.child.child_fd, attrs[6][termios.VEOF])
        finally:
            os.close(slave)
            os.kill(pid, signal.SIGCONT)

    def wait_raw(self, timeout=None):
        """Waits until a key read of the program (getch, kb_hit or a guarded
        wait) has put the terminal into raw mode."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while termios.tcgetattr(self.child.child_fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.program}: no key read began")
            time.sleep(0.01)

    def job_pid(self, timeout=None):
        """The process id of the program that the job-control shell runs."""
        deadline = time.monotonic() + (timeout or self.timeout)
        shell = self.child.pid
        while time.monotonic() < deadline:
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
            time.sleep(0.01)
        raise AssertionError(f"{self.program}: the shell started no program")

    def job_status(self, timeout=None):
        """Waits until the job has ended and the shell prompts again;
        returns the job's exit status as the shell gives it."""
        self.expect("\r\n$ ", timeout=timeout)
        self.sendline('echo "exit status $?"')
        return int(self.expect_re(r"\nexit status (\d+)\r\n", timeout=timeout).group(1))

    def state(self, pid):
        """The one-letter state of a process (R, S, T, ...)."""
        return _process_state(pid)

    def wait_exit(self, timeout=None):
        """Waits for the program to end; returns its exit status (0-255)."""
        self.child.expect(pexpect.EOF, timeout=timeout or self.timeout)
        return self._reap()

    def _reap(self):
        # What the program left the terminal in: its local modes.
        self.modes_at_exit = termios.tcgetattr(self.child.child_fd)[3]
        self.child.close()
        self.status = self.child.exitstatus
        if self.status is None and self.child.signalstatus is not None:
            self.status = -self.child.signalstatus
        return self.status

    # -- what the run left ---------------------------------------------------

    def terminal_left_normal(self):
        """Whether the program, once ended, left the terminal with line
        editing, echo and signals on."""
        normal = termios.ICANON | termios.ECHO | termios.ISIG
        return self.modes_at_exit & normal == normal

    def output(self):
        """All that the terminal showed so far (the program's output and the
        echo of typed answers), with the terminal's line ends turned back
        into "\\n"."""
        return self._screen.getvalue().replace("\r\n", "\n")

    def trace_calls(self, name=None):
        """The calls of the trace (or those of one function) as Call values,
        with the time and the values written."""
        if not os.path.exists(self.trace_path):
            return []
        with open(self.trace_path) as f:
            calls = [Call(l.rstrip("\n")) for l in f if not l.startswith("# ")]
        return [c for c in calls if name is None or c.name == name]

    def trace(self):
        """The call trace, one call a line, without the library's notes, the
        times and the values written."""
        return [c.line for c in self.trace_calls()]

    def calls(self, name=None):
        """The names of the traced calls, or the lines of one function."""
        lines = self.trace()
        if name is None:
            return [l.split("(", 1)[0] for l in lines]
        return [l for l in lines if l.startswith(name + "(")]

    def wait_call(self, name, timeout=None):
        """Waits until the trace holds a call of `name`; returns its lines."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while not self.calls(name):
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.program}: no call of {name}")
            time.sleep(0.02)
        return self.calls(name)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name, mode="r"):
        with open(self.path(name), mode) as f:
            return f.read()

    # -- context -------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.child.isalive():
            self.child.terminate(force=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)
        if exc[0] is None:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print(f"\n[{self.program}] scratch directory kept: {self.dir}")
        return False


# The frame's prompts, in the order a program asks them.
MODEL_PROMPT = "Card Type: (0) Kestrel or (1) Lapwing ? "
MENU_PROMPT = "Please select a card type: "
NUMBER_PROMPT = "Please input a card number: "


def start(program, config=None, number="0", model=None, menu=None, **session):
    """Starts `program` (a Session, with `session` as its further options)
    and answers the frame's prompts: the Kestrel-or-Lapwing question with
    `model` and the card-type menu with `menu` where given, then the card
    number with `number`."""
    s = Session(program, config=config, **session)
    try:
        if model is not None:
            s.expect(MODEL_PROMPT)
            s.sendline(model)
        if menu is not None:
            s.expect(MENU_PROMPT)
            s.sendline(menu)
        s.expect(NUMBER_PROMPT)
        s.sendline(number)
    except BaseException:
        s.__exit__(*sys.exc_info())
        raise
    return s


def check_failure(test, s, message, status, releases=None, tail=None):
    """The program ends with `status` and with `message` as the last thing it
    wrote.  `tail`: its last library calls (the failing call, then the reset
    where there is one, then the release where there is one).  `releases`:
    how often it released the card; by default once when `tail` holds the
    release, else never."""
    test.assertEqual(s.wait_exit(), status)
    test.assertTrue(s.output().endswith(message),
                    f"output ends {s.output()[-80:]!r}, not {message!r}")
    calls = s.calls()
    if tail is not None:
        test.assertEqual(calls[-len(tail):], tail)
    if releases is None:
        releases = 1 if tail and "PRL_Release_Card" in tail else 0
    test.assertEqual(calls.count("PRL_Release_Card"), releases)


def check_failures(test, cases, run, also=None):
    """A failure table: for each row (call, message, status, releases),
    `run(call)` starts a program whose `call` fails; the program ends with
    `status`, with `message` on a line of its own as the last thing it
    wrote, having released the card `releases` times.  `also(s)` checks what
    the table's test checks besides, after the end."""
    for call, message, status, releases in cases:
        with test.subTest(call=call), run(call) as s:
            check_failure(test, s, "\n" + message, status, releases)
            if also is not None:
                also(s)


def calls_after(s, call, skip=0):
    """The library calls that followed the call to `call` after `skip` others."""
    calls = s.calls()
    failed = [i for i, c in enumerate(calls) if c == call][skip]
    return calls[failed + 1:]


def one_voltage(volts, env):
    """Runs ao-single-value on Fulmar card 0 (menu row 5) for one voltage
    and quits: the finished session (its scratch directory is gone)."""
    with start("ao-single-value", menu="5", env=env) as s:
        s.expect(" Please input output Voltage value in [-10v ~ +10v]:")
        s.sendline(volts)
        s.expect("                 press (C)ontinue or Quit :")
        s.key("q", until_exit=True)
    return s
