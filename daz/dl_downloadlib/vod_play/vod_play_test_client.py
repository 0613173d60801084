#!/usr/bin/env python3
"""A player stand-in for the play server's tests.

Reads a JSON list of requests from stdin and sends them one after another
on ONE connection to 127.0.0.1:PORT (http.client keeps it open). Each
request: {"method", "path", "headers": {...}, "host": "..." (optional),
"out": file for the body (optional)}. Prints a JSON list with, per request,
{"status", "headers" (lower-case names), "length", "closed"}, or
{"error": text} for a request the server did not answer.
"""
import http.client
import json
import sys


def main():
    port = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    requests = json.load(sys.stdin)
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    results = []
    for r in requests:
        try:
            conn.putrequest(r.get("method", "GET"), r["path"], skip_host=True,
                            skip_accept_encoding=True)
            conn.putheader("Host", r.get("host", "127.0.0.1:%d" % port))
            for k, v in r.get("headers", {}).items():
                conn.putheader(k, v)
            conn.endheaders()
            resp = conn.getresponse()
            body = resp.read()
            if "out" in r:
                with open(r["out"], "wb") as f:
                    f.write(body)
            results.append({
                "status": resp.status,
                "headers": {k.lower(): v for k, v in resp.getheaders()},
                "length": len(body),
                "closed": resp.will_close,
            })
        except Exception as e:  # the server closed or never answered
            results.append({"error": type(e).__name__ + ": " + str(e)})
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    print(json.dumps(results))


if __name__ == "__main__":
    main()
