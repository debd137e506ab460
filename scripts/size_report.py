"""What takes the space in quenzel.exe, from the linker's map.

Usage: size_report.py quenzel-unpacked.map [quenzel-unpacked.exe]

Prints a Markdown table of the bytes that each library (or object file)
contributes to the image's loaded sections: code (.text), read-only data
(.rdata, and .qzblob, which holds the embedded project), data, unwind tables (.pdata,
.xdata) and import tables. Only what the linker kept counts: the map's list
of discarded input sections comes before its memory map and is skipped.
Sizes are before the linker's page alignment, so they add up to a little
less than the image.

With the exe, a "packed" column gives what each input costs in the packed
quenzel.exe: the LZMA stream of the image as tools/exepack packs it (the
unwind data and the DOS program zeroed, the x86 filter, lc 3 lp 0 pb 0) less the stream of that
image with the input's bytes set to zero as well. Those costs add up to a
little less than the stream, since bytes also help to code their
neighbours; the unwind data costs nothing, since the packed image has none.
"""
import collections
import lzma
import os
import re
import struct
import sys

OUTPUT_SECTIONS = {".text": "code", ".rdata": "read-only", ".qzblob": "read-only",
                   ".data": "data", ".CRT": "data",
                   ".tls": "data", ".pdata": "unwind", ".xdata": "unwind", ".idata": "imports"}
COLUMNS = ["code", "read-only", "data", "unwind", "imports", "other"]
OUTPUT = re.compile(r"^(\.[A-Za-z]+)\s")
INPUT = re.compile(r"^ (\.[A-Za-z$.]\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
WRAPPED_NAME = re.compile(r"^ (\.[A-Za-z$.]\S*)$")
WRAPPED_REST = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")


def owner(path):
    """The library an input comes from: libfoo.a(member.o) -> libfoo.a."""
    if "embedded_project" in path or "blob_section" in path:
        return "embedded project (the blob and its array)"
    archive = re.match(r"(.*\.a)\(", path)
    return os.path.basename(archive.group(1) if archive else path)


def kept_inputs(map_path):
    """(owner, column, address, size) of every input section the linker kept."""
    inputs = []
    in_memory_map = False
    column = None
    pending = False
    for line in open(map_path, errors="replace"):
        if line.startswith("Linker script and memory map"):
            in_memory_map = True
            continue
        if not in_memory_map:
            continue
        output = OUTPUT.match(line)
        if output:
            column = OUTPUT_SECTIONS.get(output.group(1))
            pending = False
            continue
        match = INPUT.match(line)
        if match:
            address, size, path = match.group(2), match.group(3), match.group(4)
        elif pending and WRAPPED_REST.match(line):
            address, size, path = WRAPPED_REST.match(line).groups()
        else:
            pending = bool(WRAPPED_NAME.match(line))
            continue
        pending = False
        if column and int(size, 16) > 0:
            inputs.append((owner(path.strip()), column, int(address, 16), int(size, 16)))
    return inputs


def laid_out(exe_path):
    """The image at its RVAs, its linked base and the parts the map does not
    list (headers, relocations) as name: (address, size)."""
    data = open(exe_path, "rb").read()
    nt = struct.unpack_from("<I", data, 60)[0]
    count, optional = struct.unpack_from("<HxxxxxxxxxxxxH", data, nt + 6)
    base = struct.unpack_from("<Q", data, nt + 24 + 24)[0]
    image_size, headers = struct.unpack_from("<II", data, nt + 24 + 56)
    image = bytearray(image_size)
    image[:headers] = data[:headers]
    for i in range(count):
        header = nt + 24 + optional + 40 * i
        virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, header + 8)
        n = min(virtual_size, raw_size)
        image[rva:rva + n] = data[raw:raw + n]
        # The packed image leaves the unwind data out (tools/exepack).
        if data[header:header + 8].rstrip(b"\0") in (b".pdata", b".xdata"):
            image[rva:rva + n] = bytes(n)
    image[nt + 24 + 112 + 8 * 3:nt + 24 + 112 + 8 * 4] = bytes(8)
    # And the DOS program between the DOS header and the PE headers.
    if 64 < nt <= headers:
        image[64:nt] = bytes(nt - 64)
    relocations = struct.unpack_from("<II", data, nt + 24 + 112 + 8 * 5)
    parts = {"headers (DOS, PE, sections)": (base, headers),
             "base relocations": (base + relocations[0], relocations[1])}
    return image, base, parts


def packed_size(image):
    filters = [{"id": lzma.FILTER_X86},
               {"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "lc": 3, "lp": 0,
                "pb": 0, "dict_size": 1 << 20}]
    return len(lzma.compress(bytes(image).rstrip(b"\0"), format=lzma.FORMAT_RAW, filters=filters))


def main():
    inputs = kept_inputs(sys.argv[1])
    sizes = collections.defaultdict(collections.Counter)
    ranges = collections.defaultdict(list)
    for name, column, address, size in inputs:
        sizes[name][column] += size
        ranges[name].append((address, size))

    packed = {}
    if len(sys.argv) > 2:
        image, base, parts = laid_out(sys.argv[2])
        for name, (address, size) in parts.items():
            sizes[name]["other"] += size
            ranges[name].append((address, size))
        whole = packed_size(image)
        for name, spans in ranges.items():
            without = bytearray(image)
            for address, size in spans:
                start = address - base
                without[start:start + size] = bytes(size)
            packed[name] = whole - packed_size(without)
        print(f"packed stream of the whole image: {whole} bytes\n")

    rows = sorted(sizes.items(), key=lambda item: -sum(item[1].values()))
    extra = ["packed"] if packed else []
    print("| input | " + " | ".join(COLUMNS + ["total"] + extra) + " |")
    print("|---|" + "---:|" * (len(COLUMNS) + 1 + len(extra)))
    totals = collections.Counter()
    for name, counter in rows:
        totals.update(counter)
        cells = [f"{counter[c]:,}" for c in COLUMNS] + [f"{sum(counter.values()):,}"]
        cells += [f"{packed[name]:,}"] if packed else []
        print(f"| {name} | " + " | ".join(cells) + " |")
    cells = [f"**{totals[c]:,}**" for c in COLUMNS] + [f"**{sum(totals.values()):,}**"]
    cells += [f"**{sum(packed.values()):,}**"] if packed else []
    print("| **all** | " + " | ".join(cells) + " |")


main()
