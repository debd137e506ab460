"""What takes the space in quenzel.exe, from the linker's map.

Usage: size_report.py quenzel.map

Prints a Markdown table of the bytes that each library (or object file)
contributes to the program's loaded sections: code (.text), read-only data
(.rdata, which holds the embedded project), data and the unwind tables.
Sizes are before the linker's page alignment, so they add up to a little less
than the file.
"""
import collections
import os
import re
import sys

SECTIONS = {".text": "code", ".rdata": "read-only", ".data": "data", ".bss": None,
            ".pdata": "unwind", ".xdata": "unwind", ".CRT": "data", ".tls": "data"}
COLUMNS = ["code", "read-only", "data", "unwind"]
LINE = re.compile(r"^ (\.[A-Za-z]+)(\S*)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(.+)$")
WRAPPED_NAME = re.compile(r"^ (\.[A-Za-z]+)(\S*)$")
WRAPPED_REST = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(.+)$")


def owner(path):
    """The library an input comes from: libfoo.a(member.o) -> libfoo.a."""
    archive = re.match(r"(.*\.a)\(", path)
    name = os.path.basename(archive.group(1) if archive else path)
    return "embedded project (blob and its array)" if "embedded_project" in path else name


def main():
    sizes = collections.defaultdict(lambda: collections.Counter())
    pending = None
    for line in open(sys.argv[1], errors="replace"):
        match = LINE.match(line)
        if match:
            section, _, size, path = match.groups()
        elif pending and WRAPPED_REST.match(line):
            section = pending
            size, path = WRAPPED_REST.match(line).groups()
        else:
            wrapped = WRAPPED_NAME.match(line)
            pending = wrapped.group(1) if wrapped else None
            continue
        pending = None
        column = SECTIONS.get(section)
        if column and int(size, 16) > 0:
            sizes[owner(path.strip())][column] += int(size, 16)

    rows = sorted(sizes.items(), key=lambda item: -sum(item[1].values()))
    print("| input | " + " | ".join(COLUMNS) + " | total |")
    print("|---|" + "---:|" * (len(COLUMNS) + 1))
    totals = collections.Counter()
    for name, counter in rows:
        totals.update(counter)
        cells = [str(counter[c]) for c in COLUMNS]
        print(f"| {name} | " + " | ".join(cells) + f" | {sum(counter.values())} |")
    cells = [str(totals[c]) for c in COLUMNS]
    print("| **all** | " + " | ".join(cells) + f" | {sum(totals.values())} |")


main()
