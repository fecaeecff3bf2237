# SPDX-License-Identifier: GPL-2.0-or-later
"""advert-term's bytes a second and CPU use, over SECONDS after a first
second (the whole first picture is left out):

  - in a pseudo-terminal of a few sizes that this script reads at once:
    advert-term's bytes and its own CPU time;
  - in an xterm on a virtual X display (Xvfb) at 80x25 and 160x50: the
    bytes advert-term writes (/proc/PID/io) and the CPU time of both
    advert-term and the xterm that draws them;
  - as a door at its default rate, on a socket read at once.

Usage: advert_term_bench.py ADVERT_TERM [SECONDS]   (default 10)
"""
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from advert_screens import Display  # noqa: E402

PTY_SIZES = [(80, 25, "truecolor"), (160, 50, "truecolor"), (240, 75, "truecolor"), (160, 50, None)]
XTERM_SIZES = [(80, 25), (160, 50)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def written(pid):
    with open("/proc/%d/io" % pid) as f:
        return int(next(line for line in f if line.startswith("wchar:")).split()[1])


def environment(colorterm):
    env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "LANG", "LC_CTYPE")}
    env.update({"TERM": "xterm-256color", "LC_ALL": "C.UTF-8"})
    if colorterm:
        env["COLORTERM"] = colorterm
    return env


def in_a_pty(program, columns, rows, colorterm, seconds):
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def child_setup():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    proc = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, preexec_fn=child_setup,
                            env=environment(colorterm))
    counted, start_cpu, start = 0, None, time.monotonic()
    begin = start + 1.0
    end = begin + seconds
    while True:
        now = time.monotonic()
        if start_cpu is None and now >= begin:
            start_cpu, begin = cpu_seconds(proc.pid), now
        if now >= end:
            break
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            n = len(os.read(master, 1 << 16))
            if start_cpu is not None:
                counted += n
    cpu = cpu_seconds(proc.pid) - start_cpu
    wall = time.monotonic() - begin
    os.write(master, b"q")
    while proc.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                os.read(master, 1 << 16)
            except OSError:
                break
    proc.wait()
    os.close(master)
    os.close(slave)
    print("pty    %3dx%-3d %-9s %8.0f bytes a second (%6.0f a picture), advert-term CPU %5.1f%% of one core"
          % (columns, rows, colorterm or "256", counted / wall, counted / wall / 70, 100 * cpu / wall))


def child_of(parent, name, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        comm, rest = f.read().split("(", 1)[1].rsplit(")", 1)
                except OSError:
                    continue
                if comm == name and int(rest.split()[1]) == parent:
                    return int(entry)
        time.sleep(0.05)
    raise RuntimeError("%s did not start" % name)


def in_xterm(program, columns, rows, seconds):
    display = Display(2560, 1600, 24)
    try:
        env = dict(display.env)
        env.update(environment(None))
        xterm = subprocess.Popen(["xterm", "-tn", "xterm-256color", "-geometry", "%dx%d+0+0" % (columns, rows),
                                  "-fa", "DejaVu Sans Mono", "-fs", "10", "+sb", "-e", program], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        advert = child_of(xterm.pid, "advert-term")
        time.sleep(1.0)
        bytes0, advert0, xterm0, t0 = written(advert), cpu_seconds(advert), cpu_seconds(xterm.pid), time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - t0
        sent = written(advert) - bytes0
        advert_cpu, xterm_cpu = cpu_seconds(advert) - advert0, cpu_seconds(xterm.pid) - xterm0
        os.kill(advert, 15)
        xterm.wait(timeout=20)
        print("xterm  %3dx%-3d 256       %8.0f bytes a second (%6.0f a picture), advert-term CPU %5.1f%%, "
              "xterm CPU %5.1f%% of one core"
              % (columns, rows, sent / wall, sent / wall / 70, 100 * advert_cpu / wall, 100 * xterm_cpu / wall))
    finally:
        display.close()


def as_a_door(program, seconds):
    ours, theirs = socket.socketpair()
    proc = subprocess.Popen([program, "--door"], stdin=theirs, stdout=theirs)
    theirs.close()
    counted, start = 0, time.monotonic()
    begin = start + 3.0  # the first, whole picture takes a second or two at the modem's rate
    end = begin + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([ours], [], [], 0.05)
        if ready:
            n = len(ours.recv(1 << 16))
            if time.monotonic() >= begin:
                counted += n
    ours.send(b"q")
    proc.wait()
    ours.close()
    print("door    80x25  BBS16     %8.0f bytes a second at the default rate (2880)" % (counted / seconds))


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    for columns, rows, colorterm in PTY_SIZES:
        in_a_pty(program, columns, rows, colorterm, seconds)
    for columns, rows in XTERM_SIZES:
        in_xterm(program, columns, rows, seconds)
    as_a_door(program, seconds)


if __name__ == "__main__":
    main()
