#!/usr/bin/env python3
"""Loopback peers for the socket tests. Every mode binds 127.0.0.1 only,
prints the port(s) it bound on its first line, and ends by itself.

  listen                 receive one datagram, print it as hex
  proxy TARGET COUNT     forward channel packets to 127.0.0.1:TARGET,
                         spoiling some messages (see MUTATIONS), and stop
                         after COUNT whole messages
  socks MODE             answer one SOCKS5 exchange in the given MODE
"""
import random
import socket
import struct
import sys

IDLE_SECONDS = 10
FRAGMENT_BIT = 0x80000000
FRAGMENT_LENGTH = 1300


def udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(IDLE_SECONDS)
    return s


def listen():
    s = udp_socket()
    print(s.getsockname()[1], flush=True)
    data, _ = s.recvfrom(65536)
    print(data.hex(), flush=True)


# What happens to each message sequence on its way (others pass whole).
MUTATIONS = {
    2: "duplicate",   # every fragment twice: the copies are discarded
    3: "reorder",     # two fragments swapped: the message is lost
    4: "drop-one",    # a fragment missing: the message is lost
    5: "drop-all",    # nothing arrives: counted as one dropped packet
}


def proxy(target, count):
    s = udp_socket()
    print(s.getsockname()[1], flush=True)
    rng = random.Random(6)
    pending = {}
    messages = 0
    while messages < count:
        data, _ = s.recvfrom(65536)
        # client-side header: sequence, yport, then fragment start and length
        sequence, = struct.unpack_from("<I", data, 0)
        fragment = bool(sequence & FRAGMENT_BIT)
        sequence &= ~FRAGMENT_BIT
        if fragment:
            start, length = struct.unpack_from("<hh", data, 6)
            assert len(data) == 10 + length, "fragment length field"
            pending.setdefault(sequence, []).append(data)
            if length == FRAGMENT_LENGTH:
                continue
            packets = pending.pop(sequence)
        else:
            packets = [data]
        messages += 1
        how = MUTATIONS.get(sequence, "pass")
        if how == "duplicate":
            packets = [p for p in packets for _ in (0, 1)]
        elif how == "reorder" and len(packets) > 2:
            i = rng.randrange(len(packets) - 1)
            packets[i], packets[i + 1] = packets[i + 1], packets[i]
        elif how == "drop-one" and len(packets) > 1:
            del packets[rng.randrange(len(packets))]
        elif how == "drop-all":
            packets = []
        for p in packets:
            s.sendto(p, ("127.0.0.1", target))


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def socks(mode):
    """One SOCKS5 exchange. Modes: bad-greeting, denied, short, auth-ok,
    auth-fail, bad-auth-version, reply-error, not-ipv4, zero-relay."""
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", 0))
    tcp.listen(1)
    tcp.settimeout(IDLE_SECONDS)
    relay = udp_socket()
    print(tcp.getsockname()[1], relay.getsockname()[1], flush=True)
    conn, _ = tcp.accept()
    conn.settimeout(IDLE_SECONDS)
    try:
        version, nmethods = recv_exact(conn, 2)
        methods = recv_exact(conn, nmethods)
        assert version == 5
        if mode == "bad-greeting":
            conn.sendall(b"\x04\x00")
            return
        if mode == "denied":
            conn.sendall(b"\x05\xff")
            return
        if mode == "short":
            conn.sendall(b"\x05")
            return
        if mode.startswith("auth") or mode == "bad-auth-version":
            assert methods == b"\x00\x02", methods
            conn.sendall(b"\x05\x02")
            ver, ulen = recv_exact(conn, 2)
            user = recv_exact(conn, ulen)
            plen, = recv_exact(conn, 1)
            password = recv_exact(conn, plen)
            print("auth", ver, user.decode(), password.decode(), flush=True)
            if mode == "bad-auth-version":
                conn.sendall(b"\x02\x00")
                return
            conn.sendall(b"\x01\x00" if mode == "auth-ok" else b"\x01\x01")
            if mode == "auth-fail":
                return
        else:
            assert methods == b"\x00", methods
            conn.sendall(b"\x05\x00")
        request = recv_exact(conn, 10)
        assert request[:8] == b"\x05\x03\x00\x01\x00\x00\x00\x00", request
        print("associate", struct.unpack(">H", request[8:10])[0], flush=True)
        if mode == "reply-error":
            conn.sendall(b"\x05\x05\x00\x01" + bytes(6))
            return
        if mode == "not-ipv4":
            conn.sendall(b"\x05\x00\x00\x04" + bytes(18))
            return
        # the relay address 0.0.0.0 stands for this server's own address
        conn.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00" + struct.pack(">H", relay.getsockname()[1]))
        data, client = relay.recvfrom(65536)
        print("relayed", data.hex(), flush=True)
        header = data[:10]
        # a truncated header is dropped silently, then a proper reply
        relay.sendto(b"\x00\x00\x00\x01\x0a\x00\x00", client)
        relay.sendto(header + b"reply", client)
        # keep the control connection open until the client closes it
        conn.recv(1)
    finally:
        conn.close()


def main():
    mode = sys.argv[1]
    if mode == "listen":
        listen()
    elif mode == "proxy":
        proxy(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == "socks":
        try:
            socks(sys.argv[2])
        except (EOFError, ConnectionResetError):
            pass   # the client gave up the exchange
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
