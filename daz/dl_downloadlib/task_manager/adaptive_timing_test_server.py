#!/usr/bin/python3
"""An origin that stalls, for the adaptive sub-task tests: on 127.0.0.1 with a
port chosen by the system (the first line printed), it answers every GET or
HEAD with "200 OK" and a Content-Length of SIZE, then sends body bytes only
when told: each SIGUSR1 sends CHUNK bytes to every open GET connection. Every request is appended to LOG as "<method> <path>".

  adaptive_timing_test_server.py LOG SIZE CHUNK
"""
import signal
import socket
import sys
import threading

_lock = threading.Lock()
_conns = []


def serve(conn, log, size):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    line = data.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
    with _lock:
        with open(log, "a", encoding="latin-1") as f:
            f.write("%s %s\n" % (line[0], line[1] if len(line) > 1 else "-"))
    head = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n\r\n" % size
    conn.sendall(head.encode("latin-1"))
    if line[0] == "GET":
        with _lock:
            _conns.append(conn)


def accept(server, log, size):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log, size), daemon=True).start()


def main():
    log, size, chunk = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

    def send(*_):
        with _lock:
            for conn in list(_conns):
                try:
                    conn.sendall(b"x" * chunk)
                except OSError:
                    _conns.remove(conn)

    signal.signal(signal.SIGUSR1, send)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    threading.Thread(target=accept, args=(server, log, size), daemon=True).start()
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
