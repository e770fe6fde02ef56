#!/usr/bin/env python3
"""A kernel that speaks the wire protocol badly, against tavixterm over a
real socket.

Each case listens on loopback, starts `tavixterm -p PORT` with statements on
its standard input, answers the handshake and the start-up evaluation, and
then misbehaves in one way. tavixterm must report the broken kernel clearly
and end without a signal or a sanitizer report, or go on with the session
where the bytes still make sense.

usage: hostile_kernel.py TAVIXTERM
"""
import os
import socket
import struct
import subprocess
import sys
import threading
import time

TAVIXTERM = sys.argv[1]
LOGO = b"\x12" + struct.pack(">i", 13) + b"6#Q'2026.06\"\x00" + b"\x00"
THREE = b'""$'   # the .m text of 3
NULL_TEXT = b'6"'

failures = []


def s(text):
    return struct.pack(">i", len(text) + 1) + text + b"\x00"


def recv_exact(c, n):
    data = b""
    while len(data) < n:
        piece = c.recv(n - len(data))
        if not piece:
            raise EOFError("client closed after %r" % data)
        data += piece
    return data


def read_string(c):
    n = struct.unpack(">i", recv_exact(c, 4))[0]
    return recv_exact(c, n)[:-1] if n > 0 else b""


def read_statement(c):
    """One evaluation request (opcode 33, option, frame); its .m text."""
    op = recv_exact(c, 1)[0]
    if op != 33:
        raise ValueError("opcode %d instead of an evaluation" % op)
    recv_exact(c, 1)
    return read_string(c)


def print_message(text=THREE):
    return b"\x0f" + s(text)


class Session:
    """tavixterm against a kernel whose behaviour after the start is `serve`."""

    def __init__(self, name, serve, stdin=b"1+2;\n1+2;\n", bound=30):
        self.name = name
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        port = lst.getsockname()[1]
        env = dict(os.environ, TERM="dumb")
        self.p = subprocess.Popen([TAVIXTERM, "-p", str(port)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        lst.settimeout(bound)
        self.error = None
        try:
            c, _ = lst.accept()
            c.settimeout(bound)
            flag = struct.unpack(">i", recv_exact(c, 4))[0]
            if flag == 1:
                read_string(c)
            c.sendall(struct.pack(">ii", 1, 12345))
            read_statement(c)
            c.sendall(LOGO)
            writer = threading.Thread(target=self.feed, args=(stdin,))
            writer.start()
            try:
                serve(c)
            except Exception as e:  # noqa: BLE001 - reported with the case
                self.error = e
            writer.join()
            self.p.stdin = None
        finally:
            lst.close()
        try:
            self.out, self.err = self.p.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.out, self.err = self.p.communicate()
            self.fail("tavixterm still running after %d s" % bound)
        self.out = self.out.decode(errors="replace")
        self.err = self.err.decode(errors="replace")
        try:
            c.close()
        except Exception:  # noqa: BLE001
            pass
        if self.p.returncode is not None and self.p.returncode < 0:
            self.fail("ended by signal %d" % -self.p.returncode)
        if "Sanitizer" in self.err or "runtime error" in self.err:
            self.fail("sanitizer: " + self.err[-3000:])

    def feed(self, data):
        try:
            self.p.stdin.write(data)
            self.p.stdin.close()
        except (BrokenPipeError, ValueError):
            pass

    def fail(self, what):
        failures.append("%s: %s (stdout %r, stderr %r)" % (self.name, what, self.out[-500:] if hasattr(self, "out") else "", self.err[-500:] if hasattr(self, "err") else ""))

    def expect(self, ok, what):
        if not ok:
            self.fail(what)


def lost(session):
    session.expect("lost connection to kernel" in session.err, "no lost-connection report")
    session.expect(session.p.returncode not in (0, None), "ended with %r" % session.p.returncode)


def serve_dribbled(c):
    for _ in range(2):
        read_statement(c)
        for b in print_message() + b"\x00":
            c.send(bytes([b]))
            time.sleep(0.01)
    # Its end of input makes tavixterm quit; this kernel then just ends.
    read_statement(c)
    c.close()


def claim_then(claim, body, how):
    def serve(c):
        read_statement(c)
        c.sendall(b"\x0f" + struct.pack(">i", claim) + body)
        if how == "reset":
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.close()
    return serve


def close_while_it_writes(c):
    # The kernel goes away as soon as it started; the client then writes a
    # statement far larger than any socket buffer.
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()


def unknown_tag_then_end(c):
    # A tag whose payload length is unknown cannot be read past: the client
    # gives the kernel up rather than take its payload for tags.
    read_statement(c)
    c.sendall(bytes([200]) + print_message() + b"\x00")
    c.settimeout(10)
    try:
        while c.recv(100):
            pass
    except OSError:
        pass


def main():
    cases = []
    s1 = Session("dribbled", serve_dribbled)
    s1.expect(s1.out.count(" 3\n") == 2, "dribbled results not shown")
    s1.expect(s1.p.returncode == 0 and s1.err == "", "dribbled session ended with %r" % s1.p.returncode)
    cases.append(s1)
    for claim, body in ((0x7FFFFFFF, b"6#"), (100, b'""'), (3, b"")):
        for how in ("close", "reset"):
            x = Session("claim %#x %s" % (claim, how), claim_then(claim, body, how))
            lost(x)
    big = b"x:=" + b"1+" * 2000000 + b"1;\n"
    x = Session("closed while it writes", close_while_it_writes, stdin=big)
    lost(x)
    x = Session("unknown tag", unknown_tag_then_end)
    lost(x)
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
