#!/usr/bin/env python3
"""Writes seeds that stand just past a budget into a target's corpus, so that
a run starts with inputs as long as those budgets need (libFuzzer grows its
inputs slowly from the longest seed):

    python3 fuzz/make_seeds.py TARGET CORPUS_DIR
"""
import struct
import sys
import zlib


def section(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


def blob(ops, assets=()):
    out = b"vrix" + struct.pack(">HH", 1, 0) + section(b"OPse", ops + b"\x00")
    records = b"".join(struct.pack(">II", i, len(d)) + d for i, d in assets)
    return out + section(b"ASSE", struct.pack(">I", len(assets)) + records)


ENTER, LEAVE = b"\xe0", b"\xe1"
def call(label): return b"\xe2" + struct.pack(">H", label)
def label(i): return b"\xe3" + struct.pack(">H", i)
def set_float(name, expr): return b"\x07" + struct.pack(">HI", name, expr)

PUSH_ONE = b"\x01\x00\x00\x00\x01"
PUSHES = PUSH_ONE * 65537 + b"\xff"  # one value more than the stack holds


def fan_out(depth):
    ops = ENTER + call(0) + LEAVE
    for i in range(depth):
        ops += label(i) + ENTER + call(i + 1) + call(i + 1) + LEAVE
    return ops + label(depth) + ENTER + LEAVE


def chain(depth):  # calls nested one deeper than the limit
    ops = ENTER + call(0) + LEAVE
    for i in range(depth):
        ops += label(i) + ENTER + call(i + 1) + LEAVE
    return ops + label(depth) + ENTER + LEAVE


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(extra_chunks):
    header = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
    pixels = png_chunk(b"IDAT", zlib.compress(b"\x00\x10\x20\x30\x80"))
    return b"\x89PNG\r\n\x1a\n" + header + extra_chunks + pixels + png_chunk(b"IEND", b"")


BASE = 0x140000000


def pe(sections, entry, directories):
    """A PE32+ x86-64 exe as the packer's tests make one: sections of
    (rva, data, virtual size) at 512-byte file and 4 KiB section alignment,
    directories as {index: (rva, size)}."""
    b = bytearray(0x200)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 60, 0x80)
    b[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", b, 0x84, 0x8664, len(sections), 0, 0, 0, 240, 0x22)
    opt = 0x98
    end = max([0x1000] + [(rva + size + 0xFFF) & ~0xFFF for rva, _, size in sections])
    struct.pack_into("<H", b, opt, 0x20B)
    struct.pack_into("<I", b, opt + 16, entry)
    struct.pack_into("<QII", b, opt + 24, BASE, 0x1000, 0x200)
    struct.pack_into("<H", b, opt + 48, 6)
    struct.pack_into("<II", b, opt + 56, end, 0x200)
    struct.pack_into("<H", b, opt + 68, 3)
    struct.pack_into("<Q", b, opt + 72, 0x300000)
    struct.pack_into("<I", b, opt + 108, 16)
    for index, (rva, size) in directories.items():
        struct.pack_into("<II", b, opt + 112 + 8 * index, rva, size)
    header = opt + 240
    for rva, data, size in sections:
        raw, raw_size = len(b), (len(data) + 0x1FF) & ~0x1FF
        b[header:header + 8] = b".sect\0\0\0"
        struct.pack_into("<IIII", b, header + 8, size, rva, raw_size, raw)
        b += data + bytes(raw_size - len(data))
        header += 40
    return bytes(b)


def show_like():
    """Code with calls, pointers to relocate, imports by name and ordinal,
    and a TLS callback."""
    code = bytearray(((i * 7919) >> 3) & 0xFF for i in range(3000))
    for i in range(0, len(code) - 5, 40):
        code[i] = 0xE8
    data = bytearray(0x400)
    struct.pack_into("<Q", data, 0x000, BASE + 0x1010)
    struct.pack_into("<I", data, 0x010, (BASE + 0x1020) & 0xFFFFFFFF)
    struct.pack_into("<III", data, 0x100, 0x2200, 0, 0)
    struct.pack_into("<II", data, 0x10C, 0x2300, 0x2240)
    struct.pack_into("<QQ", data, 0x200, 0x2310, 0x8000000000000007)
    struct.pack_into("<QQ", data, 0x240, 0x2310, 0x8000000000000007)
    data[0x300:0x30D] = b"KERNEL32.dll\0"
    data[0x312:0x318] = b"Sleep\0"
    struct.pack_into("<Q", data, 0x398, BASE + 0x23C0)
    struct.pack_into("<Q", data, 0x3C0, BASE + 0x1030)
    relocs = struct.pack("<IIHH", 0x2000, 12, 0xA000, 0x3010)
    relocs += struct.pack("<IIHH", 0x2000, 12, 0xA398, 0xA3C0)
    return pe([(0x1000, bytes(code), 0x1000), (0x2000, bytes(data), 0x800),
               (0x3000, relocs, 24), (0x4000, b"", 0x3000)],
              0x1000, {1: (0x2100, 40), 5: (0x3000, 24), 9: (0x2380, 40)})


def exepack_input(stub, image):
    return struct.pack("<I", len(stub)) + stub + image


STUB = pe([(0x1000, b"\xc3" * 700, 700)], 0x1000, {})
# A stub whose section table fills its headers: the NT headers move.
FULL_STUB = pe([(0x1000 * (i + 1), bytes([i]) * 64, 64) for i in range(3)], 0x1000, {})


SEEDS = {
    "blob": {
        "stack_past_limit.bin": blob(ENTER + set_float(0, 1) + LEAVE, [(1, PUSHES)]),
        "steps_past_limit.bin": blob(fan_out(22)),
        "calls_past_depth.bin": blob(chain(1024)),
    },
    "png": {
        "chunk_past_limit.png": png(png_chunk(b"tEXt", b"k\x00" + b"v" * (1 << 20))),
        "chunks_past_count.png": png(png_chunk(b"tEXt", b"k\x00v") * 1001),
    },
    "expr": {"stack_past_limit.bin": PUSHES},
    "exepack": {
        "show_like.bin": exepack_input(STUB, show_like()),
        "full_stub.bin": exepack_input(FULL_STUB, show_like()),
        "stub_as_image.bin": exepack_input(STUB, STUB),
    },
}
SEEDS["engine"] = SEEDS["blob"]


def main():
    target, corpus = sys.argv[1], sys.argv[2]
    for name, data in SEEDS.get(target, {}).items():
        with open(f"{corpus}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
