#!/usr/bin/env python3
"""A fake hub for the engine's tests: answers HTTP/1.1 POSTs on 127.0.0.1 on
a port chosen at start (printed as the first line of output), and on the
same port of ::1 where the host has it.

    fake_hub.py --script FILE --log FILE [--private-key PEM] [--host IPV4]
                [--host6 IPV6]

(--host: another IPv4 address than 127.0.0.1, --host6 another IPv6 address
than ::1, for tests in network namespaces; a --host6 the hub cannot bind
ends it.)

Every request is logged as one JSON line (number, path, headers, body and,
when it decodes, the plain package in hex). What the hub does with request
k is read from the script file at that moment: a JSON object whose
"actions" list holds one action per request in arrival order; requests past
the list get "default" (an "auto" answer when missing). Actions:

    {"do": "reply", "plain": HEX}   wrap the plain reply the way the request came
    {"do": "auto"}                  answer the command from "answers" (below)
    {"do": "raw", "body": HEX}      send these bytes as the body
    {"do": "gateway", "status_word": N}  a gateway reply: the status word (and "body")
    {"do": "silent"}                never answer (the connection stays open)
    {"do": "close"}                 close without answering
and any action may carry "delay" (seconds before answering) and "status"
(the HTTP status, 200 by default).

"package_key": false says requests and replies are not under the package key.
"answers" maps a command number to the fields of its reply (hub_answers.py).

Requests to the PHUB paths (phub_codec.PATHS) take the PHUB form instead: a
clear header and an AES body (phub_codec.py). Their log entry adds "phub":
the header and the request message as decoded. "reply" takes a plain reply
package and encrypts its body; "auto" answers with the reply message of the
request, its fields from "phub_answers" (keyed by path); "phub_encrypt":
false says bodies go in clear.

UDP datagrams (the UDP hub client's queries, the IPv6 ping and logout, the
invalid-peer report) arrive on the same port of 127.0.0.1 and ::1 (the
--host and --host6 addresses). Each is
logged with "udp": true, its sender ("from": [host, port]), the plain
package in hex and, for a ping or logout, "ping": header and message. What
the hub does with datagram k comes from "udp_actions" (then "udp_default",
"auto" when missing): "auto" answers a ping with a PingResp of the fields in
"ping_answer" and nothing else; {"do": "reply", "plain": HEX} answers the
sender; {"do": "echo"} sends the datagram back; {"do": "silent"} does not
answer; "delay" waits first, and "stray": HEX sends those bytes to the
sender from another port of 127.0.0.1 before the answer ("stray_gap"
seconds between)."""

import argparse
import json
import os
import socket
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hub_codec as hc  # noqa: E402
import phub_codec as pc  # noqa: E402


class Hub:
    def __init__(self, script, log, private_key):
        self.script_path = script
        self.log_path = log
        self.private_key = private_key
        self.lock = threading.Lock()
        self.count = 0
        self.udp_count = 0

    def script(self):
        try:
            with open(self.script_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def log(self, entry):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")

    def next_action(self):
        with self.lock:
            k = self.count
            self.count += 1
        script = self.script()
        actions = script.get("actions", [])
        action = actions[k] if k < len(actions) else script.get("default", {"do": "auto"})
        return k, action, script

    def decode(self, headers, body, package_key=True):
        """The plain package and the forms of a request."""
        gateway = "authorization" in headers
        content = body[4:] if gateway else body
        rsa = len(content) >= 4 and int.from_bytes(content[:4], "little") == hc.RSA_TAG
        forms = {"gateway": gateway, "rsa": rsa, "query_key": None}
        try:
            plain = content
            if rsa:
                header = hc.rsa_unwrap_header(content[:144], self.private_key)
                forms["query_key"] = header["key"]
                plain = hc.known_decrypt(header["key"], content[144:144 + header["cipher_length"]])
            forms["package_key"] = package_key
            if package_key:
                plain = hc.package_decrypt(plain)
            return plain, forms
        except Exception as e:  # noqa: BLE001 - a broken request is logged, not fatal
            forms["error"] = str(e)
            return None, forms

    def wrap(self, plain, forms):
        return hc.wrap_reply(plain, package_key_on=forms.get("package_key", True),
                             query_key=forms.get("query_key"),
                             gateway_status=0 if forms.get("gateway") else None)


def auto_reply(plain, answers):
    """The reply of the command a request carries, from the scripted fields."""
    import hub_answers
    return hub_answers.answer(plain, answers)


def read_request(conn, buf):
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, None, buf
        buf += chunk
    head, buf = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    request_line = lines[0]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    length = int(headers.get("content-length", "0"))
    while len(buf) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, None, buf
        buf += chunk
    return request_line, headers, buf[:length], buf[length:]


def send(conn, status, body):
    reason = {200: "OK"}.get(status, "Status")
    conn.sendall(("HTTP/1.1 %d %s\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n\r\n"
                  % (status, reason, len(body))).encode() + body)


def serve_phub(hub, conn, k, action, script, request_line, path, headers, body):
    h = pc.header_size(path)
    encrypt = script.get("phub_encrypt", True)
    entry = {"n": k, "request": request_line, "headers": headers, "body_len": len(body), "body": body.hex(),
             "action": action.get("do")}
    header = None
    try:
        plain = pc.decrypt_request(body, h) if encrypt else body
        entry["plain"] = plain.hex()
        header, message = pc.decode_request(path, plain)
        entry["phub"] = {"header": header, "message": pc.to_json(message) if message is not None else None}
    except Exception as e:  # noqa: BLE001 - a broken request is logged, not fatal
        entry["error"] = str(e)
    hub.log(entry)
    if action.get("delay"):
        time.sleep(float(action["delay"]))
    do = action.get("do", "auto")
    status = int(action.get("status", 200))
    if do == "silent":
        while conn.recv(65536):
            pass
        raise OSError("silent")
    if do == "close":
        raise OSError("closed")
    if do == "raw":
        reply = bytes.fromhex(action.get("body", ""))
    else:
        if do == "reply":
            plain_reply = bytes.fromhex(action["plain"])
        else:
            plain_reply = pc.reply_package(path, header, script.get("phub_answers", {}).get(path, {}))
        reply = pc.encrypt_reply(plain_reply, h) if encrypt else plain_reply
    send(conn, status, reply)


def serve(hub, conn):
    buf = b""
    try:
        while True:
            request_line, headers, body, buf = read_request(conn, buf)
            if request_line is None:
                return
            k, action, script = hub.next_action()
            path = request_line.split(" ")[1] if " " in request_line else ""
            if path in pc.PATHS:
                serve_phub(hub, conn, k, action, script, request_line, path, headers, body)
                if headers.get("connection", "").lower() == "close":
                    return
                continue
            plain, forms = hub.decode(headers, body, script.get("package_key", True))
            hub.log({"n": k, "request": request_line, "headers": headers, "body_len": len(body),
                     "body": body.hex(), "plain": plain.hex() if plain is not None else None,
                     "forms": {x: forms[x] for x in ("gateway", "rsa", "package_key", "error") if x in forms},
                     "action": action.get("do")})
            if action.get("delay"):
                time.sleep(float(action["delay"]))
            do = action.get("do", "auto")
            status = int(action.get("status", 200))
            if do == "silent":
                while conn.recv(65536):
                    pass
                return
            if do == "close":
                return
            if do == "raw":
                send(conn, status, bytes.fromhex(action.get("body", "")))
            elif do == "gateway":
                send(conn, status, hc.u32(int(action["status_word"])) + bytes.fromhex(action.get("body", "")))
            elif do == "reply":
                send(conn, status, hub.wrap(bytes.fromhex(action["plain"]), forms))
            else:
                send(conn, status, hub.wrap(auto_reply(plain, script.get("answers", {})), forms))
            if headers.get("connection", "").lower() == "close":
                return
    except OSError:
        return
    except Exception:  # noqa: BLE001 - a request the hub cannot handle shows in the test's output
        traceback.print_exc()
        return
    finally:
        try:
            conn.close()
        except OSError:
            pass


def answer_udp(sock, addr, action, header, script):
    import held_res_codec as held
    if action.get("delay"):
        time.sleep(float(action["delay"]))
    do = action.get("do", "auto")
    if do == "silent":
        return
    try:
        if action.get("stray"):
            other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                other.sendto(bytes.fromhex(action["stray"]), addr)
            finally:
                other.close()
            time.sleep(float(action.get("stray_gap", 0.2)))
        if do == "reply":
            sock.sendto(bytes.fromhex(action.get("plain", "")), addr)
        elif do == "auto" and header is not None and header.get("command") == 51 and "length" in header:
            sock.sendto(held.ping_reply(header["seq"], script.get("ping_answer", {})), addr)
    except (OSError, KeyError, ValueError):
        pass


def serve_udp(hub, sock):
    import held_res_codec as held
    while True:
        try:
            data, addr = sock.recvfrom(65536)
        except OSError:
            return
        with hub.lock:
            k = hub.udp_count
            hub.udp_count += 1
        script = hub.script()
        actions = script.get("udp_actions", [])
        action = actions[k] if k < len(actions) else script.get("udp_default", {"do": "auto"})
        if action.get("do") == "echo":
            action = dict(action, do="reply", plain=data.hex())
        entry = {"n": k, "udp": True, "from": [addr[0], addr[1]], "family": sock.family == socket.AF_INET6,
                 "plain": data.hex(), "action": action.get("do", "auto")}
        header = None
        try:
            header, message = held.decode_udp(data)
            entry["ping"] = {"header": header, "message": pc.to_json(message) if message is not None else None}
        except Exception as e:  # noqa: BLE001 - a broken datagram is logged, not fatal
            entry["error"] = str(e)
        hub.log(entry)
        threading.Thread(target=answer_udp, args=(sock, addr, action, header, script), daemon=True).start()


def bind_pair(host="127.0.0.1"):
    """A TCP listener and a UDP socket on the same port of `host`."""
    for _ in range(64):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, 0))
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind((host, listener.getsockname()[1]))
            return listener, udp
        except OSError:
            udp.close()
            listener.close()
    raise OSError("no port free for both TCP and UDP")


def bind6(kind, host, port):
    """A socket of `kind` on `port` of the IPv6 address `host`."""
    sock = socket.socket(socket.AF_INET6, kind)
    try:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        if kind == socket.SOCK_STREAM:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
    except OSError:
        sock.close()
        raise
    return sock


def listen6(hub, host, port, required):
    """The TCP listener (returned) and the UDP socket (served here) on the
    same port of `host`: each one the host cannot bind is left out, unless
    the address was asked for (then the error ends the hub)."""
    listener = None
    try:
        listener = bind6(socket.SOCK_STREAM, host, port)
        listener.listen(64)
    except OSError:
        if required:
            raise
        listener = None
    try:
        udp = bind6(socket.SOCK_DGRAM, host, port)
    except OSError:
        if required:
            raise
        return listener
    threading.Thread(target=serve_udp, args=(hub, udp), daemon=True).start()
    return listener


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--private-key")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--host6")
    args = parser.parse_args()
    key = None
    if args.private_key:
        with open(args.private_key, "rb") as f:
            key = hc.load_private_key(f.read())
    hub = Hub(args.script, args.log, key)
    listener, udp = bind_pair(args.host)
    listener.listen(64)
    port = listener.getsockname()[1]
    # The same port on ::1 (or --host6) too, for the clients that take only
    # IPv6 addresses.
    listener6 = listen6(hub, args.host6 or "::1", port, args.host6 is not None)
    print(port, flush=True)

    def accept(sock):
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=serve, args=(hub, conn), daemon=True).start()

    if listener6 is not None:
        threading.Thread(target=accept, args=(listener6,), daemon=True).start()
    threading.Thread(target=serve_udp, args=(hub, udp), daemon=True).start()
    accept(listener)


if __name__ == "__main__":
    main()
