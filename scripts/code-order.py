#!/usr/bin/env python3
"""Writes the code order of a program or library: the functions of OBJECT
that ran in one or more callgrind records, one symbol a line, in the order
they have in OBJECT now. An input that is not a callgrind record is a list
of names (one a line): an older order, or functions seen running by other
means, such as the code page faults of a run at full speed (callgrind's
slow run misses what only happens then, a buffering progress, say):

  perf record -e page-faults -c 1 -d -o /tmp/faults.data build/.../JivPlayer clip.mp4
  perf script -i /tmp/faults.data --no-demangle -F ip,sym,dso | \
      awk '/JivPlayer\)$/ {print $2}' > /tmp/faults.names

The build lays these out together at the start of the object's code
(jv_order_code in the top CMakeLists.txt), so that what runs while the
player starts and plays is a few hundred contiguous pages instead of a
function here and there in every part of the code, each of which makes the
kernel map a whole neighbourhood of the file.

Recording (the program built as usual; a clip to play):

  valgrind --tool=callgrind --demangle=no --compress-strings=no \\
      --callgrind-out-file=/tmp/run.cg build/JivPlayer/App/bin/JivPlayer clip.mp4
  # let it start and play for a while, then: callgrind_control -d <pid>

  scripts/code-order.py build/JivPlayer/App/bin/JivPlayer /tmp/run.cg* \\
      > JivPlayer/App/JivPlayer.order
  scripts/code-order.py build/Corvekit/libCorvekit.so /tmp/run.cg* \\
      > Corvekit/libCorvekit.order

`code-order.py --check OBJECT LIST` tells whether a build laid out the
listed functions together (the build's test of it).

A function missing from the list still works; it is only laid out with the
rest. A list older than the code costs nothing but the pages it no longer
groups.
"""

import os
import re
import subprocess
import sys

HEADER = """\
# The functions that run while the player starts and plays a clip, laid out
# together at the start of the code (jv_order_code in the top CMakeLists.txt).
# Made by scripts/code-order.py from callgrind records and the code page
# faults of runs at full speed; one symbol a line.
"""


THUNK = re.compile(r"^_ZT(?:h|v)(?:n?\d+_)+(.*)$")


def ran_in(records, target):
    """Names of the functions of `target` that have costs in the records."""
    target = os.path.realpath(target)
    names = set()
    for record in records:
        if not is_callgrind(record):
            names |= names_in(record)
            continue
        functions = {}  # compressed names: "(id) name" once, "(id)" later
        objects = {}
        current = None
        with open(record, errors="replace") as text:
            for line in text:
                if line.startswith("ob="):
                    current = expand(line[3:].strip(), objects)
                elif line.startswith("cob="):
                    expand(line[4:].strip(), objects)
                elif line.startswith("cfn="):
                    expand(line[4:].strip(), functions)
                elif line.startswith("fn=") and current:
                    name = expand(line[3:].strip(), functions)
                    if os.path.realpath(current) == target:
                        # callgrind marks a recursion's levels with 'N.
                        names.add(re.sub(r"'\d+$", "", name))
    return names


def is_callgrind(path):
    with open(path, errors="replace") as text:
        first = text.readline()
    return first.startswith("# callgrind format") or first.startswith("version:")


def names_in(path):
    """The names of a list of functions: one a line, # for comments."""
    with open(path, errors="replace") as text:
        return {line.strip() for line in text if line.strip() and not line.startswith("#")}


def expand(field, table):
    match = re.match(r"^\((\d+)\)(?: (.*))?$", field)
    if not match:
        return field
    if match.group(2) is not None:
        table[match.group(1)] = match.group(2)
    return table.get(match.group(1), "")


def code_symbols(target):
    """Code symbols of `target` by address."""
    out = subprocess.run(["nm", "--defined-only", target], capture_output=True,
                         text=True, check=True).stdout
    symbols = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            symbols.setdefault(fields[2], int(fields[0], 16))
    return symbols


def ordered_section(target):
    """(start, end) of the laid-out code of `target`, or None."""
    out = subprocess.run(["readelf", "-SW", target], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".text.ordered":
            start = int(fields[3], 16)
            return start, start + int(fields[5], 16)
    return None


def check(target, order):
    """Whether the functions of `order` that `target` has lie in its
    laid-out code. Prints what it found."""
    listed = names_in(order)
    symbols = code_symbols(target)
    present = [name for name in listed if name in symbols]
    region = ordered_section(target)
    inside = [name for name in present if region and region[0] <= symbols[name] < region[1]]
    print(f"{target}: {len(listed)} listed, {len(present)} defined, {len(inside)} laid out "
          f"together in {region[1] - region[0] if region else 0} bytes")
    # Functions of objects built without their own sections (none today)
    # stay where they are; a list that mostly names functions no longer
    # there wants making again.
    return bool(present) and len(inside) >= 0.9 * len(present) and len(present) >= 0.5 * len(listed)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        sys.exit(0 if check(sys.argv[2], sys.argv[3]) else 1)
    if len(sys.argv) < 3:
        sys.exit("usage: code-order.py OBJECT CALLGRIND_RECORD...\n"
                 "       code-order.py --check OBJECT LIST")
    sys.stdout.write(HEADER)
    for name in ordered(sys.argv[1], sys.argv[2:]):
        sys.stdout.write(name + "\n")


def ordered(target, records):
    """The names of the functions of `target` that ran in `records`, in
    the order of their addresses."""
    ran = ran_in(records, target)
    symbols = code_symbols(target)
    # A record names one of a function's names (a constructor's C1 or C2,
    # which share their code); its section may be named after another one,
    # so all are listed. A function's cold part (name.cold) is laid out with
    # the function.
    # A thunk (_ZThn16_..., _ZTv0_n24_...) lies in its function's section,
    # so the function is listed when only its thunk ran.
    ran |= {"_Z" + m.group(1) for m in map(THUNK.match, ran) if m}
    addresses = {symbols[name] for name in ran if name in symbols}
    listed = sorted((address, name) for name, address in symbols.items()
                    if address in addresses and not re.search(r"\.cold(\.\d+)?$", name))
    return [name for _, name in listed]


if __name__ == "__main__":
    main()
