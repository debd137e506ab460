"""The packed sample program under Wine: it runs at its linked base and at
another one (its base taken before it starts), and a damaged payload stops it
with one line on standard error and status 1.

Usage: packed_sample_test.py WINE PACKED_SAMPLE RESERVE_PROGRAM
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

wine, packed, reserve = sys.argv[1:4]
EXPECTED = "sum 22 constructed 42 tls 1 caught 1 ticks 1 relocated pointers at the {} base"
failures = []


def run(*args):
    done = subprocess.run([wine, *args], capture_output=True, timeout=120)
    text = lambda b: b.decode(errors="replace").replace("\r", "")
    return done.returncode, text(done.stdout), text(done.stderr)


def check(what, result, status, stdout=None, stderr=None):
    code, out, err = result
    ok = code == status and (stdout is None or out == stdout) and (stderr is None or err == stderr)
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
        print(f"     status {code}, stdout {out!r}, stderr {err!r}")


def payload_offset(data):
    """File offset of the last section's data (the payload)."""
    nt = struct.unpack_from("<I", data, 60)[0]
    count, optional = struct.unpack_from("<H", data, nt + 6)[0], struct.unpack_from("<H", data, nt + 20)[0]
    last = nt + 24 + optional + 40 * (count - 1)
    return struct.unpack_from("<I", data, last + 20)[0]


check("runs at its linked base", run(packed), 7, EXPECTED.format("linked") + "\n")
check("runs at another base when its own is taken",
      run(reserve, "140000000", "100000", packed), 7, EXPECTED.format("other") + "\n")

original = open(packed, "rb").read()
start = payload_offset(original)
work = tempfile.mkdtemp()
# Each damage is a list of XOR masks at offsets of the payload: its header,
# or the stream after it. An image size of 0 is damage too, not a failed
# allocation.
size_at = 16
image_size = original[start + size_at:start + size_at + 4]
damages = [("the checksum", [(0, 0x01)]), ("the stream's size", [(7, 0x40)]),
           ("the image's size", [(19, 0x7F)]),
           ("the image's size, to 0", [(size_at + i, b) for i, b in enumerate(image_size)]),
           ("a byte of the stream", [(64 + 200, 0x10)]), ("the properties", [(60, 0xE1)])]
try:
    for what, masks in damages:
        data = bytearray(original)
        for at, mask in masks:
            data[start + at] ^= mask
        path = os.path.join(work, "damaged.exe")
        open(path, "wb").write(data)
        check("damaged " + what + ": one line, status 1", run(path), 1, "", "the packed image is corrupt\n")
finally:
    shutil.rmtree(work)

print(f"{2 + len(damages) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
