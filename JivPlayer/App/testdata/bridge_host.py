# The host end of the player bridge for the process tests: a Unix socket
# (mode 0600) that greets each connection with 0x01, reads length-prefixed
# JSON calls and answers each call that has an action with answer(action),
# sent JSON-encoded as the reply's "result" ("" for None). Every action is
# told through say("call <action>").
import json, os, socket, struct, threading


def _read(c, n):
    data = b""
    while len(data) < n:
        try: b = c.recv(n - len(data))
        except OSError: return None
        if not b: return None
        data += b
    return data


def _serve(c, answer, say):
    c.sendall(b"\x01")
    while True:
        head = _read(c, 4)
        if head is None: return
        body = _read(c, struct.unpack(">I", head)[0])
        if body is None: return
        call = json.loads(body)
        action = call.get("action")
        if action is None: continue
        say("call " + action)
        result = answer(action)
        reply = json.dumps({"id": call["id"], "result": json.dumps(result) if result is not None else ""}).encode()
        try: c.sendall(struct.pack(">I", len(reply)) + reply)
        except OSError: return


def listen(sock_path, answer, say, on_accept=None):
    """Binds sock_path and serves every connection on a thread of its own;
    on_accept(connection) runs first for each."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(sock_path); os.chmod(sock_path, 0o600); s.listen(4)
    def accept():
        while True:
            c, _ = s.accept()
            if on_accept is not None: on_accept(c)
            threading.Thread(target=_serve, args=(c, answer, say), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return s
