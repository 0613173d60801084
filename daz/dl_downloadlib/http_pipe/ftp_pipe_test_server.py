#!/usr/bin/python3
"""FTP servers for the FTP pipe tests, on loopback with a port chosen by the
system; the first line printed is the port. Every command line received is
appended to the log file given.

  pyftpd LOG ROOT [--v6] [--masquerade ADDR] [--no-passive]
      pyftpdlib over ROOT: anonymous and the user "bob" with the password
      "p@ss:w%rd"; --no-passive answers PASV and EPSV with 550.
  scripted LOG SCENARIO
      a standard-library server speaking a small fixed dialogue with the
      fault SCENARIO names (see handle() below).
"""
import socket
import sys
import threading
import time

BOB_PASSWORD = "p@ss:w%rd"
PAYLOAD = bytes((i * 7 + i // 251) % 256 for i in range(300000))


def log_line(path, line):
    with open(path, "a", encoding="latin-1") as f:
        f.write(line + "\n")


def run_pyftpd(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.basicConfig(level=logging.CRITICAL)
    log, root = args[0], args[1]
    v6 = "--v6" in args
    masquerade = args[args.index("--masquerade") + 1] if "--masquerade" in args else None
    no_passive = "--no-passive" in args

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    authorizer.add_user("bob", BOB_PASSWORD, root, perm="elr")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            log_line(log, line)
            if no_passive and cmd in ("PASV", "EPSV"):
                self.respond("550 passive mode refused.")
                return
            return super().pre_process_command(line, cmd, arg)

        def _on_dtp_connection(self):
            # pyftpdlib keeps the active-mode connector after it handed its
            # socket to the data channel, and closing the session closes the
            # connector again: by then the number of its socket, freed with
            # the data channel, may belong to the next session's control
            # connection, which is taken off the poller and never heard. It
            # shows when a client's next session connects before the server
            # has seen the old control connection close.
            self._dtp_connector = None
            return super()._on_dtp_connection()

    Handler.authorizer = authorizer
    if masquerade:
        Handler.masquerade_address = masquerade
    server = FTPServer(("::1" if v6 else "127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def handle(conn, log, scenario):
    """One control connection. Scenarios:
    banner_split   the 220 banner as three lines over three segments
    dup331         USER answered with 331 twice
    bye421         USER answered with 421
    early_close    the data connection closes after half the range
    stall          the data connection sends nothing and stays open
    port_refused   PASV refused with 550, PORT answered 500
    passive_refused PASV refused with 550, PORT accepted (nothing sent)
    otherwise      a plain dialogue serving PAYLOAD
    """
    def send(text):
        conn.sendall(text.encode("latin-1"))

    if scenario == "banner_split":
        for piece in ("220-Welcome to", " the test server\r\n220-", "more\r\n220 ready\r\n"):
            send(piece)
            time.sleep(0.05)
    else:
        send("220 ready\r\n")
    data_listener = None
    rest = 0
    buf = b""
    held = []
    while True:
        try:
            chunk = conn.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        buf += chunk
        while b"\r\n" in buf:
            raw, buf = buf.split(b"\r\n", 1)
            line = raw.decode("latin-1")
            log_line(log, line)
            cmd = line.split(" ", 1)[0].upper()
            arg = line[len(cmd) + 1:]
            if cmd == "USER":
                if scenario == "bye421":
                    send("421 bye\r\n")
                elif scenario == "dup331":
                    send("331 password please\r\n")
                    time.sleep(0.05)
                    send("331 password please\r\n")
                else:
                    send("331 password please\r\n")
            elif cmd == "PASS":
                send("230 logged in\r\n")
            elif cmd == "TYPE":
                send("200 binary\r\n")
            elif cmd == "SIZE":
                send("213 %d\r\n" % len(PAYLOAD))
            elif cmd in ("PASV", "EPSV"):
                if scenario in ("port_refused", "passive_refused"):
                    send("550 no passive\r\n")
                    continue
                data_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                data_listener.bind(("127.0.0.1", 0))
                data_listener.listen(1)
                port = data_listener.getsockname()[1]
                send("227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port >> 8, port & 255))
            elif cmd in ("PORT", "EPRT"):
                send("500 no active mode\r\n" if scenario == "port_refused" else "200 ok\r\n")
            elif cmd == "REST":
                rest = int(arg)
                send("350 restarting\r\n")
            elif cmd == "RETR":
                send("150 opening\r\n")
                if data_listener is None:
                    continue
                data, _ = data_listener.accept()
                body = PAYLOAD[rest:]
                if scenario == "early_close":
                    data.sendall(body[: len(body) // 2])
                    data.close()
                elif scenario == "stall":
                    held.append(data)
                else:
                    data.sendall(body)
                    data.close()
                    send("226 done\r\n")
            else:
                send("502 not here\r\n")


def run_scripted(args):
    log, scenario = args[0], args[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, log, scenario), daemon=True).start()


if __name__ == "__main__":
    if sys.argv[1] == "pyftpd":
        run_pyftpd(sys.argv[2:])
    else:
        run_scripted(sys.argv[2:])
