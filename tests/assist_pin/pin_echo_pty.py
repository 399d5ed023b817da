#!/usr/bin/env python3
"""keyassist change-pin on a pseudo-terminal: echo is off before the prompt shows and while a
PIN is typed, and back on after every way out: Ctrl-C, Ctrl-\\, SIGTERM, SIGHUP, the end of the
command, and on while the program is stopped by Ctrl-Z (off again once it goes on). No way out
leaves a typed character for the shell to read. After a stop the entry starts over with a new
prompt; in an orphaned process group, where the system discards the stop, echo is off again at
once and the entry starts over too.
Usage: pin_echo_pty.py KEYASSIST SIM_DIR"""
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time

KEYASSIST, SIM_DIR = sys.argv[1], sys.argv[2]
PROMPT = b"Old PIN (10 tries left): "
failures = []


def echo_on(fd):
    return termios.tcgetattr(fd)[3] & termios.ECHO != 0


def until(predicate, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def pending_input(fd):
    """What the terminal holds that no one has read yet, the part of a line included: the
    terminal is switched to byte-wise reading (which hands a partial line over) to look."""
    mode = termios.tcgetattr(fd)
    raw = list(mode)
    raw[3] &= ~termios.ICANON
    raw[6] = list(mode[6])
    raw[6][termios.VMIN] = 0
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, mode)


class Session:
    """keyassist on a new terminal. By default in a process group of its own, in the
    foreground of a terminal whose session leader is its parent (so the group is not orphaned
    and Ctrl-Z stops it); the leader exits with keyassist's status, or 128 + the signal that
    ended it. orphaned: keyassist is the session leader itself, with its parent (this script)
    outside the session, so its process group is orphaned. stderr: a descriptor for its
    standard error instead of the terminal. The master side is in packet mode, so the script
    can tell when the terminal has taken what it typed (typed())."""

    def __init__(self, orphaned=False, stderr=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCPKT, struct.pack("i", 1))
        self.seen = b""
        self.flags = 0
        env = dict(os.environ, LD_LIBRARY_PATH=SIM_DIR)
        argv = [KEYASSIST, "change-pin", "PX2026000001"]

        def run_here():
            for fd in (0, 1, 2):
                os.dup2(stderr if fd == 2 and stderr is not None else self.slave, fd)
            os.execve(KEYASSIST, argv, env)

        if orphaned:
            self.leader = os.fork()
            if self.leader == 0:
                try:
                    os.setsid()
                    fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                    run_here()
                except BaseException:
                    os._exit(99)
            self.pid = self.leader
            self.status = None
            return
        report_r, report_w = os.pipe()
        self.leader = os.fork()
        if self.leader == 0:
            try:
                os.close(report_r)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                child = os.fork()
                if child == 0:
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(self.slave, os.getpid())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    run_here()
                os.write(report_w, str(child).encode())
                os.close(report_w)
                _, status = os.waitpid(child, 0)
                os._exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status)
                         else os.WEXITSTATUS(status))
            except BaseException:
                os._exit(99)
        os.close(report_w)
        self.pid = int(os.read(report_r, 32).decode())
        os.close(report_r)
        self.status = None

    def stopped(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def blocked_writing_stderr(self):
        """Whether keyassist waits inside write(2, ...) (x86_64: system call 1)."""
        with open("/proc/%d/syscall" % self.pid) as f:
            fields = f.read().split()
        return len(fields) > 1 and fields[0] == "1" and int(fields[1], 16) == 2

    def wait(self, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.leader, os.WNOHANG)
            if pid == self.leader:
                self.status = (128 + os.WTERMSIG(status) if os.WIFSIGNALED(status)
                               else os.WEXITSTATUS(status))
                return self.status
            time.sleep(0.02)
        return None

    def take(self, timeout):
        """One read of the master: a data packet is added to seen, a control packet to flags."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return
        try:
            packet = os.read(self.master, 4096)
        except OSError:
            return
        if packet[:1] == b"\0":
            self.seen += packet[1:]
        elif packet:
            self.flags |= packet[0]

    def wait_for(self, text, seconds=30, start=0):
        end = time.monotonic() + seconds
        while self.seen.find(text, start) < 0 and time.monotonic() < end:
            self.take(0.1)
        return self.seen.find(text, start) >= 0

    def typed(self, text, seconds=30):
        """Types text, then Ctrl-S and Ctrl-Q: the terminal handles its input in order, so once
        it has stopped and restarted its output (seen in packet mode) it holds text."""
        for key, flag in ((b"\x13", termios.TIOCPKT_STOP), (b"\x11", termios.TIOCPKT_START)):
            self.flags = 0
            os.write(self.master, text + key if flag == termios.TIOCPKT_STOP else key)
            end = time.monotonic() + seconds
            while not self.flags & flag and time.monotonic() < end:
                self.take(0.1)
            if not self.flags & flag:
                return False
        return True

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
            os.waitpid(self.leader, 0)
        os.close(self.master)
        os.close(self.slave)


def check(what, ok):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def at_prompt(s, what):
    # The prompt is written once echo is off, so echo must be off as soon as it shows.
    check(what + ": the prompt", s.wait_for(PROMPT))
    check(what + ": echo off when the prompt shows", not echo_on(s.slave))
    check(what + ": the key named before the prompt",
          s.seen.startswith(b"Changing the PIN of key PX2026000001 (slot 1).\r\n" + PROMPT))


def finish_change(s, what):
    """Types the old PIN and the new one twice; the change must succeed."""
    os.write(s.master, b"135790\n")
    check(what + ": the next prompt", s.wait_for(b"New PIN: "))
    os.write(s.master, b"Qw8e7R\n")
    check(what + ": the last prompt", s.wait_for(b"New PIN again: "))
    os.write(s.master, b"Qw8e7R\n")
    check(what + ": the PIN changed with the whole PIN typed after the stop (status 0)",
          s.wait() == 0)
    check(what + ": echo back on at the end", echo_on(s.slave))
    check(what + ": no PIN was echoed", b"135790" not in s.seen and b"Qw8e7R" not in s.seen)


# Echo is off before the prompt is written: with standard error a full pipe, keyassist is held
# inside the prompt's write, and echo must already be off there.
r, w = os.pipe()
os.set_blocking(w, False)
try:
    while True:
        os.write(w, b"x" * 4096)
except BlockingIOError:
    pass
os.set_blocking(w, True)
s = Session(stderr=w)
try:
    check("full standard error: held in the prompt's write", until(s.blocked_writing_stderr))
    check("full standard error: echo already off", not echo_on(s.slave))
    os.kill(s.pid, signal.SIGTERM)
    os.set_blocking(r, False)
    end = time.monotonic() + 30
    while s.wait(0.05) is None and time.monotonic() < end:
        try:
            os.read(r, 65536)
        except BlockingIOError:
            pass
    check("full standard error: ended by SIGTERM", s.status == 128 + signal.SIGTERM)
    check("full standard error: echo back on", echo_on(s.slave))
finally:
    s.close()
    os.close(r)
    os.close(w)

# Ways out that end the program, by a key the terminal turns into a signal or by a signal,
# with part of a PIN typed: none of it may be left for the shell.
for what, key, sig in [("Ctrl-C", b"\x03", signal.SIGINT), ("Ctrl-\\", b"\x1c", signal.SIGQUIT),
                       ("SIGTERM", None, signal.SIGTERM), ("SIGHUP", None, signal.SIGHUP)]:
    s = Session()
    try:
        at_prompt(s, what)
        check(what + ": the terminal holds the typed part", s.typed(b"1357"))
        if key is not None:
            os.write(s.master, key)
        else:
            os.kill(s.pid, sig)
        check(what + ": ended by its signal", s.wait() == 128 + sig)
        check(what + ": echo back on", echo_on(s.slave))
        check(what + ": nothing typed is left for the shell", pending_input(s.slave) == b"")
    finally:
        s.close()

# Ctrl-Z: echo on while stopped, off again when continued, and the entry starts over with a
# new prompt, the part typed before the stop discarded; the command then ends normally.
for what, stop in [("Ctrl-Z", lambda s: os.write(s.master, b"\x1a")),
                   ("SIGTSTP", lambda s: os.kill(s.pid, signal.SIGTSTP))]:
    s = Session()
    try:
        at_prompt(s, what)
        check(what + ": the terminal holds the typed part", s.typed(b"13"))
        stop(s)
        check(what + ": stopped", until(s.stopped))
        check(what + ": echo on while stopped", echo_on(s.slave))
        check(what + ": nothing typed is left for the shell", pending_input(s.slave) == b"")
        mark = len(s.seen)
        os.kill(s.pid, signal.SIGCONT)
        check(what + ": a new prompt once continued", s.wait_for(PROMPT, start=mark))
        check(what + ": echo off again once continued", not echo_on(s.slave))
        finish_change(s, what)
    finally:
        s.close()

# An orphaned process group: the system discards the stop, so the program goes on at once;
# echo must be off again and the entry start over.
s = Session(orphaned=True)
try:
    at_prompt(s, "orphaned Ctrl-Z")
    check("orphaned Ctrl-Z: the terminal holds the typed part", s.typed(b"13"))
    mark = len(s.seen)
    os.write(s.master, b"\x1a")
    check("orphaned Ctrl-Z: a new prompt", s.wait_for(PROMPT, start=mark))
    check("orphaned Ctrl-Z: not stopped", not s.stopped())
    check("orphaned Ctrl-Z: echo off again", not echo_on(s.slave))
    finish_change(s, "orphaned Ctrl-Z")
finally:
    s.close()

sys.exit(1 if failures else 0)
