#!/usr/bin/env python3
"""keyassist change-pin on a pseudo-terminal: echo is off while a PIN is typed and back on
after every way out: Ctrl-C, Ctrl-\\, SIGTERM, SIGHUP, the end of the command, and on while the
program is stopped by Ctrl-Z (off again once it goes on).
Usage: pin_echo_pty.py KEYASSIST SIM_DIR"""
import fcntl
import os
import select
import signal
import sys
import termios
import time

KEYASSIST, SIM_DIR = sys.argv[1], sys.argv[2]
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


class Session:
    """keyassist in a process group of its own, in the foreground of a terminal whose session
    leader is its parent (so the group is not orphaned and Ctrl-Z stops it). The leader exits
    with keyassist's status, or 128 + the signal that ended it."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.seen = b""
        env = dict(os.environ, LD_LIBRARY_PATH=SIM_DIR)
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
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    os.execve(KEYASSIST, [KEYASSIST, "change-pin", "PX2026000001"], env)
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

    def wait(self, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.leader, os.WNOHANG)
            if pid == self.leader:
                self.status = os.WEXITSTATUS(status)
                return self.status
            time.sleep(0.02)
        return None

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        while text not in self.seen and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.seen += os.read(self.master, 4096)
                except OSError:
                    break
        return text in self.seen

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
    check(what + ": the prompt", s.wait_for(b"Old PIN: "))
    check(what + ": echo off at the prompt", until(lambda: not echo_on(s.slave)))


# Ways out that end the program, by a key the terminal turns into a signal or by a signal.
for what, key, sig in [("Ctrl-C", b"\x03", signal.SIGINT), ("Ctrl-\\", b"\x1c", signal.SIGQUIT),
                       ("SIGTERM", None, signal.SIGTERM), ("SIGHUP", None, signal.SIGHUP)]:
    s = Session()
    try:
        at_prompt(s, what)
        if key is not None:
            os.write(s.master, key)
        else:
            os.kill(s.pid, sig)
        check(what + ": ended by its signal", s.wait() == 128 + sig)
        check(what + ": echo back on", echo_on(s.slave))
    finally:
        s.close()

# Ctrl-Z: echo on while stopped, off again when continued; the command then ends normally.
s = Session()
try:
    at_prompt(s, "Ctrl-Z")
    os.write(s.master, b"\x1a")
    check("Ctrl-Z: stopped", until(s.stopped))
    check("Ctrl-Z: echo on while stopped", echo_on(s.slave))
    os.kill(s.pid, signal.SIGCONT)
    check("Ctrl-Z: echo off again once continued", until(lambda: not echo_on(s.slave)))
    os.write(s.master, b"135790\n")
    check("Ctrl-Z: the next prompt", s.wait_for(b"New PIN: "))
    os.write(s.master, b"Qw8e7R\n")
    check("Ctrl-Z: the last prompt", s.wait_for(b"New PIN again: "))
    os.write(s.master, b"Qw8e7R\n")
    check("Ctrl-Z: the PIN changed (status 0)", s.wait() == 0)
    check("Ctrl-Z: echo back on at the end", echo_on(s.slave))
    check("no PIN was echoed", b"135790" not in s.seen and b"Qw8e7R" not in s.seen)
finally:
    s.close()

sys.exit(1 if failures else 0)
