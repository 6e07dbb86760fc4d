#!/usr/bin/env python3
"""Connectionless requests against a running server on 127.0.0.1.

Usage: oob_requests.py PORT RCONPASSWORD
       oob_requests.py PORT --empty     (the server has no rcon password)
       oob_requests.py PORT --flood RCONPASSWORD

Sends getinfo, getstatus, getchallenge and rcon packets from one UDP socket
and checks the replies. With --flood, one host (127.0.0.2) floods status
requests and wrong passwords while another (127.0.0.3) asks as an
administrator and a browser would. Prints one line per failed check and "DONE n
failures" at the end; the exit status is 0 only when everything held.
"""
import socket
import sys
import time

MARK = b"\xff\xff\xff\xff"
INFO_KEYS = ["challenge", "protocol", "hostname", "mapname", "clients",
             "sv_maxclients", "gametype", "pure", "gameskill",
             "friendlyFire", "maxlives", "tourney"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def request(sock, port, text, timeout=2.0):
    sock.sendto(MARK + text, ("127.0.0.1", port))
    sock.settimeout(timeout)
    try:
        data, _ = sock.recvfrom(65536)
    except socket.timeout:
        return None
    check(data[:4] == MARK, "reply is connectionless: %r" % data[:8])
    return data[4:]


def answered(sock, port, text, tries=20):
    """The first reply to text, asking again while the sender's remote-console
    throttle (500 ms) may still hold it back; None when none came."""
    for _ in range(tries):
        reply = request(sock, port, text, timeout=0.6)
        if reply is not None:
            return reply
    return None


def drain(sock):
    """Every reply already waiting on sock."""
    replies = []
    sock.setblocking(False)
    try:
        while True:
            replies.append(sock.recv(65536))
    except BlockingIOError:
        pass
    sock.setblocking(True)
    return replies


def bound_socket(host):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((host, 0))
    return sock


def flood(port, password):
    attacker = bound_socket("127.0.0.2")
    admin = bound_socket("127.0.0.3")

    # 1000 status requests from one host: the replies stop after a burst.
    for _ in range(1000):
        attacker.sendto(MARK + b"getstatus", ("127.0.0.1", port))
    # The server handles datagrams in order: once a later request from
    # another host is answered, every reply to the flood has been sent.
    reply = answered(admin, port, b"getinfo browser")
    check(reply is not None and reply.startswith(b"infoResponse\n"), "browser answered after a flood: %r" % reply)
    got = len(drain(attacker))
    check(1 <= got <= 30, "a flood of 1000 drew a bounded number of replies: %d" % got)

    # Wrong passwords from one host do not lock the administrator out.
    start = time.monotonic()
    answered_right = 0
    for round in range(5):
        for _ in range(50):
            attacker.sendto(MARK + b"rcon guess echo no", ("127.0.0.1", port))
        reply = answered(admin, port, b"rcon " + password + b" echo admin" + str(round).encode())
        if reply is not None and reply.rstrip(b" \n") == b"print\nadmin" + str(round).encode():
            answered_right += 1
    check(answered_right == 5, "right password answered during a flood: %d of 5" % answered_right)
    bad = [r for r in drain(attacker) if r == MARK + b"print\nBad rconpassword.\n"]
    # At most one answer per 500 ms, from the server's first handling of a
    # guess to its last.
    most = int((time.monotonic() - start) / 0.5) + 2
    check(len(bad) <= most, "wrong passwords answered slowly: %d of 250 (at most %d)" % (len(bad), most))


def info_pairs(text):
    parts = text.split("\\")
    check(parts[0] == "", "info string starts with a backslash: %r" % text[:20])
    return [(parts[i], parts[i + 1]) for i in range(1, len(parts) - 1, 2)]


def main():
    port = int(sys.argv[1])
    password = sys.argv[2].encode()
    sock = bound_socket("127.0.0.1")

    if password == b"--flood":
        flood(port, sys.argv[3].encode())
        print("DONE %d failures" % len(failures), flush=True)
        return 1 if failures else 0

    if password == b"--empty":
        reply = answered(sock, port, b"rcon anything echo hi")
        check(reply == b"print\nNo rconpassword set on the server.\n", "empty server password: %r" % reply)
        reply = answered(sock, port, b"rcon \"\" echo hi")
        check(reply == b"print\nNo rconpassword set on the server.\n", "empty given password: %r" % reply)
        print("DONE %d failures" % len(failures), flush=True)
        return 1 if failures else 0

    reply = request(sock, port, b"getinfo abc")
    check(reply is not None and reply.startswith(b"infoResponse\n"), "getinfo answered: %r" % reply)
    if reply:
        pairs = info_pairs(reply[len(b"infoResponse\n"):].decode())
        keys = [k for k, _ in pairs]
        check(keys == INFO_KEYS, "info keys in order: %r" % keys)
        values = dict(pairs)
        check(values.get("challenge") == "abc", "challenge echoed")
        check(values.get("protocol") == "50", "protocol 50")
        check(values.get("mapname") == "yard", "map name")
        check(values.get("sv_maxclients") == "6", "public slots: %r" % values.get("sv_maxclients"))
        check(values.get("clients") == "0", "no clients")

    reply = request(sock, port, b"GETSTATUS x")
    check(reply is not None and reply.startswith(b"statusResponse\n"), "getstatus in capitals answered")
    if reply:
        lines = reply.decode().split("\n")
        check(len(lines) == 3 and lines[2] == "", "status lines: %r" % lines)
        values = dict(info_pairs(lines[1]))
        check(values.get("challenge") == "x", "status challenge")
        check(values.get("mapname") == "yard", "status mapname")

    first = request(sock, port, b"getchallenge")
    second = request(sock, port, b"getchallenge")
    check(first is not None and first.startswith(b"challengeResponse "), "challenge: %r" % first)
    check(first == second, "same address and port, same challenge")

    # Remote console: a wrong password, then the right one, then two
    # requests sent at once, of which the second is inside 500 ms of the
    # first and gets nothing.
    reply = answered(sock, port, b"rcon wrong echo hi")
    check(reply == b"print\nBad rconpassword.\n", "wrong password: %r" % reply)
    reply = answered(sock, port, b"rcon " + password + b" echo hi")
    check(reply is not None and reply.rstrip(b" \n") == b"print\nhi", "right password runs the command: %r" % reply)
    drain(sock)
    for word in (b"one", b"two"):
        sock.sendto(MARK + b"rcon " + password + b" echo " + word, ("127.0.0.1", port))
    replies = []
    reply = answered(sock, port, b"getinfo after")
    while reply is not None and not reply.startswith(b"infoResponse"):
        replies.append(reply)
        reply = request(sock, port, b"getinfo after")
    check(len(replies) <= 1, "throttled inside 500 ms: %r" % replies)

    print("DONE %d failures" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
