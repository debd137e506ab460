"""Writes a WAV file of pseudo-random samples for the music tests.

Usage: make_wav.py RATE CHANNELS BITS SECONDS OUT. 16-bit PCM samples are
never 0, so that the music's start can be found in a recorded stream; other
sizes are silence in a PCM "fmt " chunk of that size (for the refusals).
"""
import struct
import sys

rate, channels, bits = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
seconds, out = float(sys.argv[4]), sys.argv[5]
n, x, samples = int(rate * seconds) * channels, 18, []
for _ in range(n):
    x = (x * 1103515245 + 12345) % 2**31
    samples.append((x >> 8) % 60001 - 30000 or 1)
data = struct.pack(f"<{n}h", *samples) if bits == 16 else bytes(n * bits // 8)
block = channels * bits // 8
fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
body += b"data" + struct.pack("<I", len(data)) + data
with open(out, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
