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
}
SEEDS["engine"] = SEEDS["blob"]


def main():
    target, corpus = sys.argv[1], sys.argv[2]
    for name, data in SEEDS.get(target, {}).items():
        with open(f"{corpus}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
