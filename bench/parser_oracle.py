#!/usr/bin/env python3
"""Outside parsers on the inputs of bench_parser_scaling, timed as it times
its own: from the call to its return, in this process.

    parser_oracle.py FORM FILE...

Reads each FILE, parses it with FORM's parser and prints the milliseconds
each took, a line each, in the order given. FORM is one of:

    header    email.feedparser (the parser under http.client's headers),
              fed one byte per call
    xml       xml.etree.ElementTree.fromstring (expat); plistlib is not
              used for the property lists: it takes time growing faster
              than its input's with many attributes on one element
    json      json.loads
"""
import email.feedparser
import json
import sys
import time
import xml.etree.ElementTree as ET


def header(data):
    p = email.feedparser.BytesFeedParser()
    for i in range(len(data)):
        p.feed(data[i:i + 1])
    return p.close()


FORMS = {
    "header": header,
    "xml": ET.fromstring,
    "json": json.loads,
}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in FORMS:
        sys.exit(__doc__)
    parse = FORMS[sys.argv[1]]
    inputs = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            inputs.append(f.read())
    for data in inputs:
        t0 = time.perf_counter()
        parse(data)
        print("%.6f" % ((time.perf_counter() - t0) * 1000.0), flush=True)


if __name__ == "__main__":
    main()
