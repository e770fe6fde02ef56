#!/usr/bin/env python3
"""A client that speaks the kernel wire protocol badly, against kernhost and
the stand-in engine over real sockets.

Each case starts `kernhost -noclient`, connects, misbehaves in one way and
then checks what a kernel owes any client: it ends cleanly (status 0, no
sanitizer report, no signal) within a bound, or it goes on serving a well
behaved exchange afterwards.

usage: hostile_client.py BIN_DIR   (the folder holding kernhost and the engine)
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
KERNHOST = os.path.join(BIN, "kernhost")

OP_QUIT, OP_EVALUATE, OP_EVALUATE_TEXT = 9, 33, 41
TAG_END, TAG_PRINT = 0, 15
ONE_PLUS_TWO = b',&"""F#""#F#'   # the .m text of 1+2
NULL_FRAME = b"\x00" + struct.pack(">i", 3) + b'6"\x00'

failures = []


def s(text):
    """A wire string: its length with the NUL, the bytes, the NUL."""
    return struct.pack(">i", len(text) + 1) + text + b"\x00"


class Kernel:
    def __init__(self, name):
        self.name = name
        self.log = tempfile.NamedTemporaryFile(prefix="hostile-", suffix=".log", delete=False).name
        env = dict(os.environ, TAVIX_STANDIN_LOG=self.log, ASAN_OPTIONS="detect_leaks=1")
        self.p = subprocess.Popen([KERNHOST, "-noclient"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, cwd=BIN)
        line = self.p.stdout.readline().decode()
        self.port = int(line.split()[-1])

    def connect(self, handshake=True):
        c = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if handshake:
            c.sendall(struct.pack(">i", 0))
            ident = recv_exact(c, 8)
            check(self, ident == struct.pack(">ii", 1, 12345), "handshake answered %r" % ident)
        return c

    def finish(self, bound=20, expect=0):
        try:
            out, err = self.p.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            self.p.send_signal(signal.SIGKILL)
            out, err = self.p.communicate()
            check(self, False, "kernhost still running after %d s" % bound)
            return
        err = err.decode(errors="replace")
        check(self, self.p.returncode == expect,
              "kernhost ended with %d, not %d; stderr: %s" % (self.p.returncode, expect, err[-2000:]))
        check(self, "Sanitizer" not in err and "runtime error" not in err, "sanitizer: " + err[-3000:])

    def logged(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        os.unlink(self.log)


def check(k, ok, what):
    if not ok:
        failures.append("%s: %s" % (k.name, what))


def recv_exact(c, n):
    data = b""
    while len(data) < n:
        piece = c.recv(n - len(data))
        if not piece:
            break
        data += piece
    return data


def read_replies(c):
    """Tagged messages up to the end tag: [(tag, payload)]."""
    out = []
    while True:
        t = recv_exact(c, 1)
        if not t:
            return out + [("eof", b"")]
        tag = t[0]
        if tag == TAG_END:
            return out + [(0, b"")]
        if tag == 19:
            out.append((19, b""))
            continue
        if tag == 9:
            name = read_string(c)
            payload = read_string(c)
            out.append(("request " + name.decode(), payload))
            c.sendall(NULL_FRAME)
            continue
        out.append((tag, read_string(c)))


def read_string(c):
    n = struct.unpack(">i", recv_exact(c, 4))[0]
    return recv_exact(c, n)[:-1] if n > 0 else b""


def evaluate(c, text=ONE_PLUS_TWO):
    c.sendall(bytes([OP_EVALUATE, 1]) + s(text))
    return read_replies(c)


def still_serves(k, c):
    """1+2 still evaluates, and quit ends the kernel with status 0."""
    r = evaluate(c)
    check(k, r == [(TAG_PRINT, b'""$'), (0, b"")], "1+2 afterwards gave %r" % r)
    c.sendall(bytes([OP_QUIT]))
    k.finish()


def case(fn):
    k = Kernel(fn.__name__)
    try:
        fn(k)
    except Exception as e:  # noqa: BLE001 - every case reports, whatever it met
        check(k, False, "raised %r" % e)
    finally:
        k.close()


# ---- frames split and dribbled ----

def dribbled_one_byte_at_a_time(k):
    c = k.connect(handshake=False)
    for b in struct.pack(">i", 0):
        c.send(bytes([b]))
        time.sleep(0.02)
    check(k, recv_exact(c, 8) == struct.pack(">ii", 1, 12345), "dribbled handshake")
    for b in bytes([OP_EVALUATE, 1]) + s(ONE_PLUS_TWO):
        c.send(bytes([b]))
        time.sleep(0.02)
    r = read_replies(c)
    check(k, r == [(TAG_PRINT, b'""$'), (0, b"")], "dribbled 1+2 gave %r" % r)
    still_serves(k, c)


# ---- lengths that lie ----

def length_claims_then_close(k):
    for claim in (0x7FFFFFFF, 0x40000001, 100):
        k2 = Kernel("%s %#x" % (k.name, claim))
        try:
            c = k2.connect()
            c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", claim) + b"6#")
            c.close()
            k2.finish()
            check(k2, "client gone" in k2.logged() or "served" in k2.logged(), "not served to the end")
        finally:
            k2.close()


def negative_and_zero_lengths_are_no_statement(k):
    c = k.connect()
    for claim in (-5, 0):
        c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", claim))
        r = read_replies(c)
        check(k, r[-1] == (0, b"") and r[0][0] == "request EXCEPT", "length %d gave %r" % (claim, r))
    still_serves(k, c)


def a_late_body_is_still_read(k):
    # A pause inside a statement, well within the reader's bound.
    c = k.connect()
    c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", 100) + b"6#")
    time.sleep(1)
    c.sendall(b"x" * 98)  # the rest of the body, late but within the bound
    r = read_replies(c)
    check(k, r[-1] == (0, b""), "late body gave %r" % r)
    still_serves(k, c)


# ---- closes and resets ----

def reset_mid_frame(k):
    c = k.connect()
    c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", 50) + b"6#")
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    k.finish()


def close_while_the_kernel_writes(k):
    # A flood of output the client never reads; it closes (and resets) while
    # the kernel is still writing: a broken pipe must not end kernhost.
    c = k.connect()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    c.sendall(bytes([OP_EVALUATE, 1]) + s(FLOOD))
    time.sleep(1)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    k.finish()


def close_mid_request(k):
    # The kernel asks (an EXCEPT request) and the client goes away instead of
    # answering, after half an answer.
    c = k.connect()
    c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", -1))
    t = recv_exact(c, 1)
    check(k, t == b"\x09", "no request: %r" % t)
    read_string(c)
    read_string(c)
    c.sendall(b"\x00\x00\x00")
    c.close()
    k.finish()


# ---- messages out of turn ----

def an_answer_when_nothing_was_asked(k):
    c = k.connect()
    c.sendall(NULL_FRAME)
    ack = recv_exact(c, 2)
    check(k, ack == b"\x13\x00", "stray answer acknowledged with %r" % ack)
    still_serves(k, c)


def an_unknown_opcode_ends_the_session_cleanly(k):
    c = k.connect()
    c.sendall(bytes([250, 1, 2, 3]))
    try:
        rest = recv_exact(c, 1)
    except ConnectionResetError:  # its unread bytes make the close a reset
        rest = b""
    check(k, rest == b"", "the kernel kept the connection")
    k.finish()


def an_evaluation_instead_of_an_answer_nests(k):
    c = k.connect()
    c.sendall(bytes([OP_EVALUATE, 1]) + struct.pack(">i", -1))
    check(k, recv_exact(c, 1) == b"\x09", "no request")
    read_string(c)
    read_string(c)
    r = evaluate(c)  # instead of answering the EXCEPT request
    check(k, r == [(TAG_PRINT, b'""$'), (0, b"")], "nested 1+2 gave %r" % r)
    c.sendall(NULL_FRAME)  # now the answer; the outer evaluation ends
    check(k, read_replies(c) == [(0, b"")], "outer evaluation did not end")
    still_serves(k, c)


# ---- more than one client ----

def a_second_client_waits_and_is_let_go_when_the_first_ends(k):
    first = k.connect()
    second = socket.create_connection(("127.0.0.1", k.port), timeout=30)
    second.sendall(struct.pack(">i", 0))
    r = evaluate(first)
    check(k, r == [(TAG_PRINT, b'""$'), (0, b"")], "first client disturbed: %r" % r)
    first.sendall(bytes([OP_QUIT]))
    k.finish()
    second.settimeout(10)
    try:
        got = second.recv(8)
    except ConnectionResetError:
        got = b""
    except socket.timeout:
        got = None
    check(k, got == b"", "second client got %r instead of the end" % (got,))


# The .m text of standin_flood(100000, 1): far more output than socket
# buffers hold.
FLOOD = b'-I.standin_floodG6"6$"\'++5"""'


def main():
    for fn in (dribbled_one_byte_at_a_time, length_claims_then_close,
               negative_and_zero_lengths_are_no_statement, a_late_body_is_still_read,
               reset_mid_frame, close_while_the_kernel_writes, close_mid_request,
               an_answer_when_nothing_was_asked, an_unknown_opcode_ends_the_session_cleanly,
               an_evaluation_instead_of_an_answer_nests,
               a_second_client_waits_and_is_let_go_when_the_first_ends):
        case(fn)
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
