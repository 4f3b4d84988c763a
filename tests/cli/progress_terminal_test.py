#!/usr/bin/env python3
"""A headless recording on a real terminal (tmux's): the progress bar keeps the bottom line, the
intro's text above it stays whole while the bar is redrawn, and at the end the bar stands full as
a line of its own, followed by the one line that names the file.

    progress_terminal_test.py RUVADORU
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def main(binary):
    if not shutil.which("tmux"):
        print("tmux (package tmux) is missing")
        return SKIP
    work = tempfile.mkdtemp(prefix="ruvadoru-terminal-")
    args = [binary, "--no-config", "--headless", "--keys", "esc@3,space@500"]
    # The intro's text as a file receives it: the lines the terminal must show whole.
    piped = subprocess.run(args, capture_output=True, cwd=work).stdout.decode()
    intro_lines = [l.rstrip("\r") for l in piped.split("\n") if l.strip("\r")]
    assert intro_lines, piped

    tmux = ["tmux", "-L", f"ruvadoru-{os.getpid()}", "-f", "/dev/null"]
    command = " ".join(args + ["--record", "x.mkv"]) + "; echo $? > done; sleep 60"
    subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "30", "-c", work, command],
                   check=True)
    screens = []
    try:
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(work, "done")):
            assert time.monotonic() < deadline, "the recording did not end"
            screens.append(subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                          text=True).stdout.split("\n"))
            time.sleep(0.1)
        time.sleep(0.2)
        final = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-"], capture_output=True,
                               text=True).stdout.split("\n")
    finally:
        subprocess.run(tmux + ["kill-server"])
    failures = []
    with open(os.path.join(work, "done")) as f:
        if f.read().strip() != "0":
            failures.append("the recording did not exit with 0")
    # While it ran: the bar on the bottom line only, every other line the intro's (or a start of
    # one, as it is being written).
    running = [s for s in screens if s[29].startswith("recording ") and "ruvadoru: wrote" not in s]
    if not running:
        failures.append("no bar was seen")
    for screen in running:
        for number, line in enumerate(screen[:29]):
            text = line.rstrip()
            if text and not any(l.startswith(text) for l in intro_lines):
                failures.append(f"line {number} mixes the bar with the text: {text!r}")
    # At the end: the intro's lines whole, then the bar full at 5.0 s (Esc at 3 s and the closing
    # screen's 2 s; the later key in the script does not count), then the file.
    lines = [l.rstrip() for l in final if l.strip()]
    for l in intro_lines:
        if l not in lines:
            failures.append(f"the intro's line {l!r} is not whole: {lines}")
    bars = [l for l in lines if l.startswith("recording ")]
    if len(bars) != 1 or not bars[0].startswith("recording   5.0 s of 5.0 s [####################]"):
        failures.append(f"the bar at the end: {bars}")
    elif lines[lines.index(bars[0]) + 1] != "ruvadoru: wrote x.mkv":
        failures.append(f"no 'wrote' line after the bar: {lines}")
    shutil.rmtree(work)
    for f in sorted(set(failures))[:10]:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
