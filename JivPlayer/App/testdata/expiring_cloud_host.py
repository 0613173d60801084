# The host drive client and the cloud behind it, for the player's cloud play
# end to end: nginx serves the clip (www/film.mp4) under a rate limit, a
# relay in front of it passes on only links whose signed expiry lies ahead
# (403 otherwise), the bridge socket answers getFileEntity with a link that
# expires 8 s after issue, and the session bus's "GETFILEINFO" gets a newly
# signed link. What happens is told on standard output, one line each.
# Arguments: lock path, bridge socket path, GCID, www folder, bus address.
import bridge_host, fcntl, hashlib, hmac, http.client, http.server, json, os, socket, struct, subprocess, sys, threading, time
lock_path, sock_path, gcid, www, bus = sys.argv[1:6]
clip_name = "film.mp4"
clip = os.path.join(www, clip_name)
lock = open(lock_path, "w"); fcntl.flock(lock, fcntl.LOCK_EX)
guard = threading.Lock()
def say(text):
    with guard: print(text, flush=True)
# nginx serves the clip under a rate limit per connection: the play task,
# reading it mostly in one sequence, is still fetching when the first link
# expires and has it all well before play reaches the end.
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
nginx_port = free_port()
conf = os.path.join(www, "nginx.conf")
with open(conf, "w") as f:
    f.write("worker_processes 1; pid %s/nginx.pid; error_log %s/error.log;\n"
            "events { worker_connections 64; }\nhttp { access_log off;\n"
            "  client_body_temp_path %s/t1; proxy_temp_path %s/t2; fastcgi_temp_path %s/t3;"
            " uwsgi_temp_path %s/t4; scgi_temp_path %s/t5;\n"
            "  server { listen 127.0.0.1:%d; root %s; limit_rate %s; } }\n"
            % ((www,) * 7 + (nginx_port, www, os.environ.get("ORIGIN_RATE", "64k"))))
nginx = subprocess.Popen(["nginx", "-e", www + "/error.log", "-p", www, "-c", conf, "-g", "daemon off;"])
for _ in range(100):
    try: socket.create_connection(("127.0.0.1", nginx_port), 1).close(); break
    except OSError: time.sleep(0.1)
# Links are signed with a key of this run; each names its expiry.
secret = os.urandom(16)
def sign(path, expires):
    return hmac.new(secret, ("%s|%d" % (path, expires)).encode(), hashlib.sha256).hexdigest()
relay_port = free_port()
def link(lifetime):
    expires = int(time.time() + lifetime)
    path = "/v/" + clip_name
    return "http://127.0.0.1:%d%s?g=%s&e=%d&s=%s" % (relay_port, path, gcid, expires, sign(path, expires))
# The relay in front of nginx: only links whose signed expiry lies ahead
# are passed on, with their Range; expired links get 403.
class Relay(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def do_GET(self):
        path, _, query = self.path.partition("?")
        q = dict(p.partition("=")[::2] for p in query.split("&") if p)
        try: expires = int(q.get("e", "0"))
        except ValueError: expires = 0
        good = hmac.compare_digest(q.get("s", ""), sign(path, expires))
        if not good or expires <= time.time():
            say("relay 403 %s" % ("expired" if good else "unsigned"))
            self.send_response(403); self.send_header("Content-Length", "0"); self.end_headers(); return
        say("relay serves e=%d %s" % (expires, self.headers.get("Range", "all")))
        c = http.client.HTTPConnection("127.0.0.1", nginx_port, timeout=60)
        headers = {"Range": self.headers["Range"]} if self.headers.get("Range") else {}
        c.request("GET", "/" + clip_name, headers=headers)
        r = c.getresponse()
        self.send_response(r.status)
        for h in ("Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "Last-Modified"):
            if r.getheader(h): self.send_header(h, r.getheader(h))
        self.end_headers()
        try:
            while True:
                chunk = r.read(16384)
                if not chunk: break
                self.wfile.write(chunk)
        except OSError: pass
        c.close()
relay = http.server.ThreadingHTTPServer(("127.0.0.1", relay_port), Relay)
threading.Thread(target=relay.serve_forever, daemon=True).start()
def entity(lifetime):
    return {"id": "f1", "name": clip_name, "size": str(os.path.getsize(clip)), "medias": [
        {"media_id": "m1", "media_name": "Original", "need_more_quota": False, "is_origin": True,
         "link": {"url": link(lifetime), "token": "tok-" + os.urandom(4).hex()}, "is_visible": True, "is_default": True}]}
# The bridge: the file's entity carries a link that expires 8 s after issue.
answers = {"getPlayRecord": {"fileId": "f1"}, "getUserInfo": {"userId": "u1"}}
bridge_host.listen(sock_path, lambda action: entity(8) if action == "getFileEntity" else answers.get(action), say)
# The link exchange on the session bus: every Post is told as "dbus NAME
# USERINFO"; GETFILEINFO gets a newly signed link, valid for ten minutes.
monitor = subprocess.Popen(["dbus-monitor", "--address", bus,
                            "type='signal',interface='com.jivcloud.DistributedNotifications',member='Post'",
                            "type='signal',member='NameLost'"], stdout=subprocess.PIPE, text=True)
watching = threading.Event()
def watch():
    fields = None
    for line in monitor.stdout:
        line = line.rstrip("\n")
        if "member=NameLost" in line: watching.set(); continue
        if "member=Post" in line: fields = []; continue
        if fields is None: continue
        t = line.strip()
        if t.startswith('string "') and t.endswith('"'): fields.append(t[8:-1])
        if len(fields) < 3: continue
        name, obj, info = fields; fields = None
        say("dbus %s %s" % (name, "" if name.startswith("RESPONSE") else info))
        if name != "GETFILEINFO": continue
        file_id = json.loads(info).get("fileId")
        answer = json.dumps({"fileId": file_id, "info": json.dumps(entity(600))})
        subprocess.run(["dbus-send", "--bus=" + bus, "--type=signal", "/com/jivcloud/DistributedNotifications",
                        "com.jivcloud.DistributedNotifications.Post", "string:RESPONSE-GETFILEINFO",
                        "string:" + obj, "string:" + answer], check=False)
threading.Thread(target=watch, daemon=True).start()
watching.wait(20)
say("ready")
try: sys.stdin.read()
finally:
    nginx.terminate(); nginx.wait(); monitor.terminate()
