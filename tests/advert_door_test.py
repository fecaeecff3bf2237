# SPDX-License-Identifier: GPL-2.0-or-later
"""advert-term's door as the boards hand it a caller: drop files written
as the published formats show them (CR LF), a socket handle on a
descriptor of its own, a real telnet client (Debian's telnet) through a
loopback listener, --connect to a port the board listens on, a door on a
pseudo-terminal, and the scroll band as text, read back through pyte.

Usage: advert_door_test.py ADVERT_TERM [OUT_DIR]

With OUT_DIR, the caller's screen of the telnet session is saved there as
telnet-session.ans (and telnet-session.png where ansilove is installed).
"""
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time
import unittest

import pyte

ADVERT_TERM = OUT_DIR = None
DOOR_LEAVE = b"\x1b[0m\x1b[H\x1b[2J"
PARK = b"\x1b[H"
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, NAWS = 1, 3, 31
MESSAGE = "Welcome to Owlhaven BBS - call 555-0199"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode()


def door32(comm="2", handle="5", baud="38400", minutes="30", emulation="1"):
    return [comm, handle, baud, "Mystic 1.12", "1", "Jose Canseco", "Jose", "20", minutes, emulation, "1"]


def door_sys(graphics="GR", rows="25", seconds="7560", baud="2400"):
    lines = ["COM1:", baud, "8", "1", "19200", "Y", "Y", "Y", "Y", "Rick Greer", "Lewisville, Tx.",
             "214 221-7814", "214 221-7814", "PASSWORD", "110", "1456", "03/14/88", seconds, "126", graphics, rows,
             "Y", "1,2,3,4,5,6,7", "7", "01/01/99", "1", "Y", "0", "0", "0", "999999"]
    return lines + ["0"] * 21


def dorinfo(rate="2400 BAUD,N,8,1", graphics="1", minutes="60"):
    return ["Dix Bates Gates BBS", "Dick", "Dennison", "COM1", rate, "0", "Jose", "Canseco", "Middletown NY",
            graphics, "10", minutes, "-1"]


def read_for(fd, seconds, out):
    """Appends what comes on `fd` for `seconds` (or until it closes)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.02)
        if ready:
            try:
                data = os.read(fd, 1 << 16)
            except OSError:
                return False
            if not data:
                return False
            out += data
    return True


def wait(proc, timeout=10):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("advert-term did not end")


def rows_used(output):
    """The highest row a cursor position names."""
    return max(int(m.group(1)) for m in re.finditer(rb"\x1b\[(\d+);\d+H", output))


def screen_of(output, columns=80, rows=25):
    """The screen a caller's ANSI-BBS terminal shows after `output`."""
    screen = pyte.Screen(columns, rows)
    pyte.Stream(screen).feed(bytes(output).decode("cp437"))
    return screen


def high_socketpair():
    """A socket pair on descriptors from 20 up, clear of those a test
    hands over by number."""
    pair = []
    for s in socket.socketpair():
        fd = fcntl.fcntl(s.fileno(), fcntl.F_DUPFD_CLOEXEC, 20)
        s.close()
        pair.append(socket.socket(fileno=fd))
    return pair


class Listener:
    """A loopback port, as a board opens one."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]

    def accept(self, timeout=10):
        self.sock.settimeout(timeout)
        conn, _ = self.sock.accept()
        return conn

    def close(self):
        self.sock.close()


class DropFiles(unittest.TestCase):
    def run_door(self, name, text, args=(), handle=None, seconds=1.5, key=b" "):
        """advert-term --dropfile with the caller on a socket pair: on
        descriptor `handle` alone, or on standard input and output."""
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(text)
            ours, theirs = high_socketpair()
            command = [ADVERT_TERM, "--dropfile", path] + list(args)
            if handle is None:
                proc = subprocess.Popen(command, stdin=theirs, stdout=theirs, stderr=subprocess.PIPE)
            else:
                os.dup2(theirs.fileno(), handle)
                try:
                    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, pass_fds=(handle,))
                finally:
                    os.close(handle)
            theirs.close()
            out = bytearray()
            try:
                alive = read_for(ours.fileno(), seconds, out)
                if alive and key:
                    ours.send(key)
                status = wait(proc)
                read_for(ours.fileno(), 0.3, out)
                stdout = proc.stdout.read() if proc.stdout else b""
                return status, bytes(out), stdout, proc.stderr.read()
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                for f in (proc.stdout, proc.stderr):
                    if f:
                        f.close()
                ours.close()

    def test_each_kind_of_drop_file(self):
        cases = [
            # (file name, text, socket handle, rows shown)
            ("door32.sys", crlf(door32(handle="5")), 5, 25),
            ("DOOR32.SYS", crlf(door32(comm="1", handle="7", baud="9600")), 7, 25),
            ("door.sys", crlf(door_sys(rows="50")), None, 50),
            ("DORINFO1.DEF", crlf(dorinfo()), None, 25),
            ("door32.sys", crlf(door32(handle="1")), None, 25),  # 1: standard input and output
        ]
        for name, text, handle, rows in cases:
            with self.subTest(name=name, handle=handle):
                status, out, stdout, err = self.run_door(name, text, ["--rate", "100000000"], handle)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, b"")
                self.assertEqual(stdout, b"", "nothing but the caller's connection is written to")
                self.assertTrue(out.startswith(b"\x1b[0m\x1b[2J"), out[:20])
                self.assertTrue(out.endswith(DOOR_LEAVE), out[-30:])
                self.assertEqual(rows_used(out), rows)

    def test_a_caller_without_ansi_gets_one_line(self):
        for name, text, handle in [("door32.sys", crlf(door32(handle="6", emulation="0")), 6),
                                   ("door.sys", crlf(door_sys(graphics="NG")), None),
                                   ("dorinfo1.def", crlf(dorinfo(graphics="0")), None)]:
            with self.subTest(name=name):
                status, out, stdout, err = self.run_door(name, text, handle=handle, key=b"")
                self.assertEqual(status, 0, err)
                self.assertEqual(out, b"advert-term needs an ANSI terminal\r\n")
                self.assertEqual(stdout, b"")

    def test_time_left_ends_it_in_time(self):
        # 13 seconds left: it ends 10 seconds before they run out.
        started = time.monotonic()
        status, out, _, err = self.run_door("door.sys", crlf(door_sys(seconds="13")), seconds=8, key=b"")
        took = time.monotonic() - started
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith(DOOR_LEAVE), out[-30:])
        self.assertLess(took, 6.5)
        self.assertGreater(took, 2.5)

    def test_a_bad_drop_file_is_one_line_and_status_1(self):
        cases = [
            ("door32.sys", crlf(door32()[:9]), "advert-term: the drop file {}: a DOOR32.SYS cut short: 9 lines, 11 wanted\n"),
            ("door32.sys", crlf(door32(handle="63")), "advert-term: the caller's connection, descriptor 63, is not open\n"),
            ("notes.txt", b"hello\r\n", "advert-term: the drop file {}: not a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file\n"),
            ("door32.sys", crlf(door32(handle="9")), "advert-term: the caller's connection, descriptor 9, is not open\n"),
            # standard error, a pipe here: never drawn on
            ("door32.sys", crlf(door32(handle="2")), "advert-term: the caller's connection, descriptor 2, is not a socket\n"),
        ]
        for name, text, err in cases:
            with self.subTest(name=name, text=text[:10]):
                with tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, name)
                    with open(path, "wb") as f:
                        f.write(text)
                    r = subprocess.run([ADVERT_TERM, "--dropfile", path], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, b"", "no picture to a guessed descriptor")
                    self.assertEqual(r.stderr.decode(), err.format(path))


class Connections(unittest.TestCase):
    def test_connect_to_the_boards_port(self):
        listener = Listener()
        try:
            proc = subprocess.Popen([ADVERT_TERM, "--connect", "127.0.0.1:%d" % listener.port, "--rate", "100000"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            conn = listener.accept()
            out = bytearray()
            read_for(conn.fileno(), 1.0, out)
            conn.send(b"k")
            self.assertEqual(wait(proc), 0)
            read_for(conn.fileno(), 0.3, out)
            conn.close()
            self.assertEqual(proc.stdout.read(), b"")
            self.assertTrue(out.startswith(b"\x1b[0m\x1b[2J"))
            self.assertTrue(bytes(out).endswith(DOOR_LEAVE))
            self.assertGreater(out.count(PARK), 5)
        finally:
            listener.close()
        r = subprocess.run([ADVERT_TERM, "--connect", "127.0.0.1:%d" % listener.port], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"advert-term: cannot connect to 127.0.0.1:%d: Connection refused\n" % listener.port)

    def test_a_door_on_a_pseudo_terminal_takes_one_key(self):
        master, slave = pty.openpty()
        modes = termios.tcgetattr(slave)
        proc = subprocess.Popen([ADVERT_TERM, "--door"], stdin=slave, stdout=slave, stderr=subprocess.PIPE)
        try:
            out = bytearray()
            read_for(master, 0.8, out)
            os.write(master, b"x")  # no Enter
            self.assertEqual(wait(proc, 5), 0)
            read_for(master, 0.3, out)
            self.assertNotIn(b"x", bytes(out), "no echo")
            self.assertEqual(termios.tcgetattr(slave), modes, "the modes given back")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
            os.close(slave)

    def test_the_message_is_read_as_text_in_the_band(self):
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen([ADVERT_TERM, "--door", "--rate", "100000000", "--message", MESSAGE],
                                stdin=theirs, stdout=theirs)
        theirs.close()
        out = bytearray()
        try:
            read_for(ours.fileno(), 5.0, out)  # 350 frames: 43 characters
            screen = screen_of(out)
            band = screen.display[23]
            print("band: %r" % band.strip(), file=sys.stderr)
            self.assertIn("Owlhaven", band)
            letter = screen.buffer[23][band.index("O")]
            self.assertEqual((letter.fg, letter.bold), ("brown", True), "bright yellow, the band's colour")
            ours.send(b" ")
            self.assertEqual(wait(proc), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
            ours.close()
        r = subprocess.run([ADVERT_TERM, "--message", "caf\u00e9"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith(b"advert-term: --message wants 1 to 255 printable ASCII characters\n"))


@unittest.skipUnless(shutil.which("telnet"), "no telnet client (Debian: telnet; scripts/setup.sh --test)")
class TelnetCaller(unittest.TestCase):
    """Debian's telnet client on a pseudo-terminal of its own, connected to
    a loopback port; the accepted socket goes to the door as an inherited
    descriptor, after the "board" has asked for character mode and the
    window size, so the client's answers (and its window sizes) reach the
    door."""

    def set_size(self, fd, columns, rows):
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def test_a_real_telnet_client(self):
        listener = Listener()
        pid, master = pty.fork()
        if pid == 0:
            os.execvp("telnet", ["telnet", "127.0.0.1", str(listener.port)])
        self.set_size(master, 80, 25)
        screen_bytes = bytearray()
        proc = None
        try:
            conn = listener.accept()
            # What a board has said before it runs the door.
            conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, NAWS]))
            fd = conn.detach()
            proc = subprocess.Popen([ADVERT_TERM, "--socket", str(fd), "--message", MESSAGE],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    pass_fds=(fd,))
            os.close(fd)
            read_for(master, 2.5, screen_bytes)
            self.assertIsNone(proc.poll(), "the client's negotiation is no key")
            self.set_size(master, 100, 30)  # NAWS on the way
            os.kill(pid, signal.SIGWINCH)
            read_for(master, 2.5, screen_bytes)
            self.assertIsNone(proc.poll(), "a window size is no key")
            os.write(master, b"q")
            self.assertEqual(wait(proc), 0, proc.stderr.read())
            read_for(master, 0.5, screen_bytes)
            self.assertEqual(proc.stdout.read(), b"")
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass
            os.close(master)
            listener.close()
        shown = bytes(screen_bytes)
        start = shown.find(b"\x1b[0m\x1b[2J")
        self.assertGreaterEqual(start, 0, shown[:200])
        self.assertIn(DOOR_LEAVE, shown, "the caller's screen cleared at the end")
        # The caller's screen just before the key: the last whole picture.
        pictures = shown[start:shown.rfind(DOOR_LEAVE)]
        last = pictures[:pictures.rfind(PARK) + len(PARK)]
        screen = screen_of(last)
        self.assertIn("Owlhaven", screen.display[23])
        if OUT_DIR:
            os.makedirs(OUT_DIR, exist_ok=True)
            ans = os.path.join(OUT_DIR, "telnet-session.ans")
            with open(ans, "wb") as f:
                f.write(last)
            if shutil.which("ansilove"):
                subprocess.run(["ansilove", "-q", "-c", "80", "-o", os.path.join(OUT_DIR, "telnet-session.png"),
                                ans], check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    ADVERT_TERM = sys.argv[1]
    OUT_DIR = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
