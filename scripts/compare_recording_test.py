"""Synthetic recordings for compare_recording.py: each is the reference with
what a sound server and a loaded machine do to it (a late recorder, silent
dropouts, a skip ahead), or a fault the checker must report.

Usage: compare_recording_test.py [CHECKER] (exits 1 when a case goes the wrong way)
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
CHECKER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "compare_recording.py")


def frames(seconds):
    return int(round(seconds * RATE))


def write_wav(path, stereo):
    data = stereo.astype("<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 3, 2, RATE, RATE * 8, 8, 32) + b"data" + struct.pack("<I", len(data))
    open(path, "wb").write(header + data)


def silence(seconds):
    return np.zeros((frames(seconds), 2), dtype=np.float32)


def tune(reference, start, stop=None):
    return reference[frames(start):None if stop is None else frames(stop)]


def main():
    random = np.random.default_rng(19)
    # Band-limited noise: it matches itself only in its own place, as the
    # tune does over a piece of 100 ms.
    noise = random.standard_normal((frames(12), 2)).astype(np.float32)
    kernel = np.ones(8, dtype=np.float32) / 8
    reference = np.stack([np.convolve(noise[:, c], kernel, "same") for c in (0, 1)], axis=1) * 0.3
    other = random.standard_normal((frames(12), 2)).astype(np.float32) * 0.3

    # (name, recording, show seconds, run seconds, passes)
    cases = [
        ("a late recorder, no dropout",
         np.concatenate([silence(0.4), tune(reference, 0.3, 10.5)]), 10.0, 11.0, True),
        # More silence (0.3 s) than lost tune (0 s) before the first clear
        # second: the first alignment guess lies before the tune's start.
        ("a silent dropout before the first clear second",
         np.concatenate([tune(reference, 0.0, 0.2), silence(0.3), tune(reference, 0.2, 10.2)]),
         10.2, 11.0, True),
        # The device skipped 30 ms ahead, without silence, 0.5 s in.
        ("a skip inside the first second",
         np.concatenate([tune(reference, 0.1, 0.6), tune(reference, 0.63, 10.5)]),
         10.0, 11.0, True),
        ("a skip and a silent dropout later on",
         np.concatenate([tune(reference, 0.0, 3.0), silence(0.05), tune(reference, 3.0, 6.0),
                         tune(reference, 6.04, 10.5)]), 10.0, 11.0, True),
        ("another sound altogether", tune(other, 0.0, 10.5), 10.0, 11.0, False),
        ("the tune stops early", tune(reference, 0.0, 6.0), 10.0, 11.0, False),
        # The device opened a moment after the show's clock started.
        ("a device that starts 0.3 s after the clock", tune(reference, 0.0, 9.7), 10.0, 11.0, True),
        ("a sound that ends 0.6 s before the show", tune(reference, 0.0, 9.4), 10.0, 11.0, False),
        ("the tune goes wrong after 3 s",
         np.concatenate([tune(reference, 0.0, 3.0), tune(other, 3.0, 10.5)]), 10.0, 11.0, False),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "reference.wav")
        write_wav(wav, reference)
        for name, recording, show, run, passes in cases:
            raw = os.path.join(work, "recording.raw")
            open(raw, "wb").write(recording.astype("<f4").tobytes())
            result = subprocess.run([sys.executable, CHECKER, raw, wav, str(show), str(run)],
                                    capture_output=True, text=True)
            if (result.returncode == 0) != passes:
                failures += 1
                print(f"FAIL: {name}: the checker {'failed' if passes else 'passed'} it: "
                      f"{(result.stdout + result.stderr).strip()}")
    if failures == 0:
        print("PASS")
    sys.exit(1 if failures else 0)


main()
