#!/usr/bin/env python3
"""A fake flow-control service for the engine's tests: answers HTTP/1.1
POSTs on 127.0.0.1 on a port chosen at start (printed as the first line).

    fake_flow_ctrl.py --key HEX32 --script FILE --log FILE

The request body is the JSON text zero-padded to a multiple of 16 bytes and
encrypted block by block with AES-128-ECB under the key; the reply is built
the same way. Every request is logged as one JSON line: the number, the
request line, the head lines in order, the body length and hex, and the plain
text (up to its first zero byte) with the parsed JSON when it parses.

The script file, read at every request, is a JSON object whose "actions"
list holds one action per request in arrival order ("default" after it):

    {"do": "reply", "json": VALUE}      reply with that value (compact text)
    {"do": "plain", "hex": HEX}         zero-pad and encrypt these bytes
    {"do": "raw", "body": HEX}          send these bytes as the body
    {"do": "silent"}                    never answer
    {"do": "close"}                     close without answering

Without a script the reply is {"ret": 0, "msg": "ok", "sign": "s0",
"versionid": 1, "content": {}}."""

import argparse
import json
import socket
import threading
import traceback

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def ecb(key):
    return Cipher(algorithms.AES(key), modes.ECB())


def zero_pad(data):
    return data + b"\0" * (-len(data) % 16)


def encrypt(key, plain):
    enc = ecb(key).encryptor()
    return enc.update(zero_pad(plain)) + enc.finalize()


def decrypt(key, body):
    if len(body) % 16:
        return None
    dec = ecb(key).decryptor()
    return dec.update(body) + dec.finalize()


class Service:
    def __init__(self, key, script, log):
        self.key = key
        self.script_path = script
        self.log_path = log
        self.lock = threading.Lock()
        self.count = 0

    def next_action(self):
        with self.lock:
            k = self.count
            self.count += 1
        try:
            with open(self.script_path) as f:
                script = json.load(f)
        except (OSError, ValueError):
            script = {}
        actions = script.get("actions", [])
        default = {"do": "reply", "json": {"ret": 0, "msg": "ok", "sign": "s0", "versionid": 1, "content": {}}}
        return k, actions[k] if k < len(actions) else script.get("default", default)

    def log(self, entry):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")


def read_request(conn, buf):
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, buf
        buf += chunk
    head, buf = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(buf) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, buf
        buf += chunk
    return lines, buf[:length], buf[length:]


def send(conn, body):
    conn.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n\r\n"
                  % len(body)).encode() + body)


def serve(service, conn):
    buf = b""
    try:
        while True:
            lines, body, buf = read_request(conn, buf)
            if lines is None:
                return
            k, action = service.next_action()
            plain = decrypt(service.key, body)
            entry = {"n": k, "request": lines[0], "head": lines[1:], "body_len": len(body), "body": body.hex()}
            if plain is not None:
                text = plain.split(b"\0", 1)[0].decode("utf-8", "replace")
                entry["text"] = text
                entry["padding"] = len(plain) - len(plain.split(b"\0", 1)[0])
                try:
                    entry["json"] = json.loads(text)
                except ValueError:
                    pass
            service.log(entry)
            do = action.get("do", "reply")
            if do == "silent":
                while conn.recv(65536):
                    pass
                return
            if do == "close":
                return
            if do == "raw":
                send(conn, bytes.fromhex(action.get("body", "")))
            elif do == "plain":
                send(conn, encrypt(service.key, bytes.fromhex(action["hex"])))
            else:
                send(conn, encrypt(service.key, json.dumps(action.get("json")).encode()))
    except OSError:
        return
    except Exception:  # noqa: BLE001 - shows in the test's output
        traceback.print_exc()
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    service = Service(bytes.fromhex(args.key), args.script, args.log)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(service, conn), daemon=True).start()


if __name__ == "__main__":
    main()
