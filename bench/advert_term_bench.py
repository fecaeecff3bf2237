"""advert-term in a pseudo-terminal of a few sizes: bytes a second that it
sends, pictures it drops, and the CPU time of its process, over SECONDS
after a first second (the whole first picture is left out).

Usage: advert_term_bench.py ADVERT_TERM [SECONDS]   (default 10)
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

SIZES = [(80, 25), (160, 50), (240, 75)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(program, columns, rows, colorterm, seconds):
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def child_setup():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    env = {k: v for k, v in os.environ.items() if k != "COLORTERM"}
    if colorterm:
        env["COLORTERM"] = colorterm
    proc = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, preexec_fn=child_setup, env=env)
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
    print("advert-term %3dx%-3d %-9s %8.0f bytes a second (%6.0f a picture), CPU %.2f%% of one core"
          % (columns, rows, colorterm or "256", counted / wall, counted / wall / 70, 100 * cpu / wall))


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    for columns, rows in SIZES:
        measure(program, columns, rows, "truecolor", seconds)
    measure(program, 160, 50, None, seconds)


if __name__ == "__main__":
    main()
