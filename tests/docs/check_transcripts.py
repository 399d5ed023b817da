"""Runs every example run of a guide (a fenced block of `$ command` lines, each followed by
what it prints) as written, on a pseudo-terminal as a reader would, and compares what it
prints with the guide's text.

- `keyassist` is the build's (its folder first on PATH); the token library is the simulator's
  demo key (LD_LIBRARY_PATH), except in a run that shows the library not found.
- What a reader types comes from INPUTS, keyed by the command line as written: each answer is
  typed once the program has written a prompt (text ending in ": "), as a person would.
- A line `...` stands for any lines (none too); `...` within a line for any text; spaces at
  a line's end, which a terminal does not show, are not compared. Each pair
  SUBST FROM TO replaces the guide's example paths by this build's.
- `echo $?` prints the status of the command before it.
- A run whose output is JSON is compared by its members: each member the guide shows at the
  top level is in the program's document.

  check_transcripts.py DOCUMENT KEYASSIST_DIR SIM_DIR [FROM TO]...
"""
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doc_blocks import blocks  # noqa: E402

PIN = "135790"  # the simulator's demo key
INPUTS = {
    "keyassist init PX2026": ["n"],
    "keyassist change-pin PX2026": [PIN, "Qw8e7R", "Qw8e7R"],
    "keyassist change-pin PX2026          # the old PIN typed wrong": ["999999", "Qw8e7R", "Qw8e7R"],
    "keyassist change-pin PX2026          # a new PIN of 123456": [PIN, "123456"],
}


def run(command, env, answers):
    """What the command prints on a terminal, CR LF as LF, and its status."""
    master, slave = pty.openpty()
    process = subprocess.Popen(["bash", "-c", command], stdin=slave, stdout=slave, stderr=slave,
                               env=env, start_new_session=True)
    os.close(slave)
    output, answers, deadline = b"", list(answers), time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's last holder is gone
                break
            if not chunk:
                break
            output += chunk
        elif answers and output.endswith(b": "):
            os.write(master, answers.pop(0).encode() + b"\n")
    else:
        os.killpg(process.pid, signal.SIGKILL)
    status = process.wait()
    os.close(master)
    return output.decode("utf-8", "replace").replace("\r\n", "\n"), status


def matches(expected, actual):
    """Whether the lines match, `...` lines standing for any lines."""
    if not expected:
        return not actual
    if expected[0].strip() == "...":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    if not actual:
        return False
    pattern = ".*".join(re.escape(part) for part in expected[0].rstrip().split("..."))
    return re.fullmatch(pattern, actual[0].rstrip()) is not None and matches(expected[1:], actual[1:])


def transcripts(document):
    """(line, [(command, expected lines)]) of each block of example runs."""
    for start, _tag, lines in blocks(document, indented=True):
        if not lines or not lines[0].startswith("$ "):
            continue
        runs = []
        for line in lines:
            if line.startswith("$ "):
                runs.append((line[2:], []))
            else:
                runs[-1][1].append(line)
        yield start, runs


def main():
    document, tool_dir, sim_dir = sys.argv[1:4]
    substs = list(zip(sys.argv[4::2], sys.argv[5::2]))
    failures = count = 0
    for start, runs in transcripts(document):
        status = 0
        for command, expected in runs:
            count += 1
            for old, new in substs:
                expected = [line.replace(old, new) for line in expected]
            env = dict(os.environ, PATH=tool_dir + os.pathsep + os.environ["PATH"])
            env.pop("LD_LIBRARY_PATH", None)
            if not any("cannot open shared object file" in line for line in expected):
                env["LD_LIBRARY_PATH"] = sim_dir
            where = f"{document}:{start}: $ {command}"
            if command == "echo $?":
                output, status = f"{status}\n", 0
            else:
                output, status = run(command.split("#")[0], env, INPUTS.get(command, []))
            actual = output.splitlines()
            if expected and expected[0].startswith("{"):
                shown = set(re.findall(r'^  "(\w+)":', "\n".join(expected), re.M))
                try:
                    missing = sorted(shown - set(json.loads(output)))
                except ValueError as error:
                    missing = [f"(not JSON: {error})"]
                good = not missing
                if missing:
                    output = f"members the program's document lacks: {', '.join(missing)}\n"
            else:
                good = matches(expected, actual)
            if good:
                print(f"ok: {where}")
            else:
                failures += 1
                print(f"FAIL: {where}\n--- the guide:\n" + "\n".join(expected)
                      + "\n--- the program:\n" + output)
    if count == 0:
        print(f"FAIL: {document}: no example runs found")
        return 1
    print(f"{count} example runs, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
