#!/usr/bin/env python3
"""Loopback peers for the network reactor tests.

Usage:
  net_test_servers.py tls HOST CERT KEY   TLS server; each connection reads one
                                          command line, then:
                                            ECHO            echo until EOF
                                            SEND n NOTIFY   send n bytes, then the
                                                            closing alert
                                            SEND n KEEP     send n bytes, then read
                                                            until EOF
  net_test_servers.py proxy HOST [REPLY]  HTTP CONNECT proxy; REPLY "upper"
                                          answers "Connection Established",
                                          "deny" answers 403 and closes.
Each prints its port on the first line of stdout once it listens.
"""
import socket
import ssl
import sys
import threading


def pattern(n):
    return bytes(i % 251 for i in range(n))


def read_line(conn):
    data = b""
    while not data.endswith(b"\n"):
        chunk = conn.recv(1)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


def serve_tls(conn, ctx):
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        conn.close()
        return
    try:
        cmd = read_line(tls).split()
        if cmd and cmd[0] == "ECHO":
            while True:
                data = tls.recv(65536)
                if not data:
                    break
                tls.sendall(data)
        elif cmd and cmd[0] == "SEND":
            tls.sendall(pattern(int(cmd[1])))
            if cmd[2] == "NOTIFY":
                tls = tls.unwrap()
            else:
                while tls.recv(65536):
                    pass
    except (ssl.SSLError, OSError):
        pass
    finally:
        tls.close()


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve_proxy(conn, reply):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(1)
        if not chunk:
            conn.close()
            return
        head += chunk
    if reply == "deny":
        conn.sendall(b"HTTP/1.1 403 Forbidden\r\n\r\n")
        conn.close()
        return
    target = head.split(b" ")[1].decode()
    host, _, port = target.rpartition(":")
    upstream = socket.create_connection((host.strip("[]"), int(port)))
    phrase = b"Connection Established" if reply == "upper" else b"Connection established"
    conn.sendall(b"HTTP/1.1 200 " + phrase + b"\r\n\r\n")
    threading.Thread(target=pipe, args=(upstream, conn), daemon=True).start()
    pipe(conn, upstream)


def main():
    mode, host = sys.argv[1], sys.argv[2]
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(16)
    if mode == "tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[3], sys.argv[4])
        handler, arg = serve_tls, ctx
    else:
        handler, arg = serve_proxy, (sys.argv[3] if len(sys.argv) > 3 else "")
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handler, args=(conn, arg), daemon=True).start()


if __name__ == "__main__":
    main()
