#!/usr/bin/env python3
"""Connectionless requests against a running server on 127.0.0.1.

Usage: oob_requests.py PORT RCONPASSWORD
       oob_requests.py PORT --empty     (the server has no rcon password)
       oob_requests.py PORT --flood RCONPASSWORD
       oob_requests.py PORT --spread RCONPASSWORD

Sends getinfo, getstatus, getchallenge and rcon packets from one UDP socket
and checks the replies. With --flood, one host (127.0.0.2) floods status
requests and wrong passwords while another (127.0.0.3) asks as an
administrator and a browser would. With --spread, hundreds of loopback
hosts guess while some new hosts give the right password once each (every
one of those run is a check the server made) and an administrator who gave
the password before keeps working. Every wait is for the reply it needs
(a loaded server may answer late), bounded in time. Prints one line per
failed check and "DONE n failures" at the end; the exit status is 0 only
when everything held.
"""
import socket
import sys
import time

MARK = b"\xff\xff\xff\xff"
INFO_KEYS = ["challenge", "protocol", "hostname", "mapname", "clients",
             "sv_maxclients", "gametype", "pure", "gameskill",
             "friendlyFire", "maxlives", "tourney"]
# Longest wait for one reply.
PATIENCE = 20.0
# The server's remote-console throttle for one sender, with a margin.
RCON_RETRY = 0.6

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def send(sock, port, text):
    sock.sendto(MARK + text, ("127.0.0.1", port))


def wait_for(sock, want, timeout, skipped=None):
    """The first reply (without its mark) that want accepts, within timeout
    seconds; others go to skipped. None when none came."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        sock.settimeout(left)
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            return None
        check(data[:4] == MARK, "reply is connectionless: %r" % data[:8])
        if want(data[4:]):
            return data[4:]
        if skipped is not None:
            skipped.append(data[4:])


def request(sock, port, text, want, skipped=None):
    send(sock, port, text)
    return wait_for(sock, want, PATIENCE, skipped)


def answered(sock, port, text, want):
    """Asks again every RCON_RETRY seconds while the sender's remote-console
    throttle may hold the request back."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        send(sock, port, text)
        reply = wait_for(sock, want, RCON_RETRY)
        if reply is not None:
            return reply
    return None


def starts(prefix):
    return lambda r: r.startswith(prefix)


def printed(text):
    return lambda r: r.rstrip(b" \n") == b"print\n" + text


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
        send(attacker, port, b"getstatus")
    # The server handles datagrams in order: once a later request from
    # another host is answered, every reply to the flood has been sent.
    reply = answered(admin, port, b"getinfo browser", starts(b"infoResponse\n"))
    check(reply is not None, "browser answered after a flood")
    got = len(drain(attacker))
    check(1 <= got <= 30, "a flood of 1000 drew a bounded number of replies: %d" % got)

    # Wrong passwords from one host do not lock the administrator out.
    start = time.monotonic()
    answered_right = 0
    for round in range(5):
        for _ in range(50):
            send(attacker, port, b"rcon guess echo no")
        word = b"admin" + str(round).encode()
        if answered(admin, port, b"rcon " + password + b" echo " + word, printed(word)) is not None:
            answered_right += 1
    check(answered_right == 5, "right password answered during a flood: %d of 5" % answered_right)
    # The last answer came after every guess was handled.
    bad = [r for r in drain(attacker) if r == MARK + b"print\nBad rconpassword.\n"]
    # At most one answer per 500 ms, from the first guess to the last.
    most = int((time.monotonic() - start) / 0.5) + 2
    check(len(bad) <= most, "wrong passwords answered slowly: %d of 250 (at most %d)" % (len(bad), most))


# The server's bound on the password checks of all senders together: a
# burst, then one each period (seconds).
CHECK_BURST = 4
CHECK_PERIOD = 0.5


def spread(port, password):
    admin = bound_socket("127.0.0.3")
    reply = answered(admin, port, b"rcon " + password + b" echo before", printed(b"before"))
    check(reply is not None, "administrator answered before the flood")

    guessers = [bound_socket("127.0.%d.%d" % (10 + i // 250, 1 + i % 250)) for i in range(300)]
    fresh = [bound_socket("127.0.%d.%d" % (20 + i // 250, 1 + i % 250)) for i in range(100)]
    start = time.monotonic()
    answered_right = 0
    for round in range(5):
        for sock in guessers:
            send(sock, port, b"rcon guess%d echo no" % round)
        for sock in fresh[round * 20:(round + 1) * 20]:
            send(sock, port, b"rcon " + password + b" echo ran")
        # Datagrams are handled in order: once the administrator is
        # answered, everything sent before has been handled.
        word = b"admin" + str(round).encode()
        if answered(admin, port, b"rcon " + password + b" echo " + word, printed(word)) is not None:
            answered_right += 1
    elapsed = time.monotonic() - start
    check(answered_right == 5, "known administrator answered during a flood: %d of 5" % answered_right)
    ran = sum(1 for sock in fresh for r in drain(sock) if printed(b"ran")(r[4:]))
    most = CHECK_BURST + int(elapsed / CHECK_PERIOD) + 1
    check(ran <= most, "new senders' right passwords checked: %d of 100 in %.2f s (at most %d)"
          % (ran, elapsed, most))
    for sock in guessers + fresh + [admin]:
        sock.close()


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

    if password == b"--spread":
        spread(port, sys.argv[3].encode())
        print("DONE %d failures" % len(failures), flush=True)
        return 1 if failures else 0

    if password == b"--empty":
        refused = printed(b"No rconpassword set on the server.")
        reply = answered(sock, port, b"rcon anything echo hi", refused)
        check(reply is not None, "empty server password refused")
        reply = answered(sock, port, b"rcon \"\" echo hi", refused)
        check(reply is not None, "empty given password refused")
        print("DONE %d failures" % len(failures), flush=True)
        return 1 if failures else 0

    reply = request(sock, port, b"getinfo abc", starts(b"infoResponse\n"))
    check(reply is not None, "getinfo answered")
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

    reply = request(sock, port, b"GETSTATUS x", starts(b"statusResponse\n"))
    check(reply is not None, "getstatus in capitals answered")
    if reply:
        lines = reply.decode().split("\n")
        check(len(lines) == 3 and lines[2] == "", "status lines: %r" % lines)
        values = dict(info_pairs(lines[1]))
        check(values.get("challenge") == "x", "status challenge")
        check(values.get("mapname") == "yard", "status mapname")

    first = request(sock, port, b"getchallenge", starts(b"challengeResponse "))
    second = request(sock, port, b"getchallenge", starts(b"challengeResponse "))
    check(first is not None, "challenge answered")
    check(first == second, "same address and port, same challenge: %r %r" % (first, second))

    # Remote console: a wrong password, then the right one, then two
    # requests sent at once, of which the second is inside 500 ms of the
    # first and gets nothing.
    reply = answered(sock, port, b"rcon wrong echo hi", printed(b"Bad rconpassword."))
    check(reply is not None, "wrong password refused")
    reply = answered(sock, port, b"rcon " + password + b" echo hi", printed(b"hi"))
    check(reply is not None, "right password runs the command")
    for word in (b"one", b"two"):
        send(sock, port, b"rcon " + password + b" echo " + word)
    # Replies come in the order the server handled the requests: what came
    # before the answer to a later request is all the two drew.
    skipped = []
    reply = request(sock, port, b"getinfo after", starts(b"infoResponse\n"), skipped)
    check(reply is not None, "getinfo after the remote console answered")
    echoed = [r for r in skipped if printed(b"one")(r) or printed(b"two")(r)]
    check(len(echoed) <= 1, "throttled inside 500 ms: %r" % echoed)

    print("DONE %d failures" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
