#!/usr/bin/env python3
"""Connectionless requests against a running server on 127.0.0.1.

Usage: oob_requests.py PORT RCONPASSWORD
       oob_requests.py PORT --empty     (the server has no rcon password)

Sends getinfo, getstatus, getchallenge and rcon packets from one UDP socket
and checks the replies. Prints one line per failed check and "DONE n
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


def info_pairs(text):
    parts = text.split("\\")
    check(parts[0] == "", "info string starts with a backslash: %r" % text[:20])
    return [(parts[i], parts[i + 1]) for i in range(1, len(parts) - 1, 2)]


def main():
    port = int(sys.argv[1])
    password = sys.argv[2].encode()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))

    if password == b"--empty":
        reply = request(sock, port, b"rcon anything echo hi")
        check(reply == b"print\nNo rconpassword set on the server.\n", "empty server password: %r" % reply)
        time.sleep(0.6)
        reply = request(sock, port, b"rcon \"\" echo hi")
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

    # Remote console: a wrong password, then the right one, then a second
    # request inside 500 ms, which gets nothing.
    reply = request(sock, port, b"rcon wrong echo hi")
    check(reply == b"print\nBad rconpassword.\n", "wrong password: %r" % reply)
    time.sleep(0.6)
    reply = request(sock, port, b"rcon " + password + b" echo hi")
    check(reply is not None and reply.rstrip(b" \n") == b"print\nhi", "right password runs the command: %r" % reply)
    reply = request(sock, port, b"rcon " + password + b" echo again", timeout=0.3)
    check(reply is None, "throttled inside 500 ms: %r" % reply)

    print("DONE %d failures" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
