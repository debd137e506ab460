"""Compares a recording of the show's sound with `quenzel-tool audio`.

Usage: compare_recording.py RECORDING.raw REFERENCE.wav SHOW_SECONDS RUN_SECONDS

The recording is raw float32 stereo at 44100 Hz from a sound server's monitor;
the reference is the tool's float WAV of the same stream. Aligned at the
sound's start (found by matching, as a recorder may join late), every whole second of the recording must correlate with the
reference at 0.95 or more. A device under load drops a few milliseconds now
and then, which shifts everything after it: each second is therefore aligned
again near the previous second's offset, and a second that holds such a gap
(a run of exact silence) is counted but not judged. The sound must last as
long as the show: from the show's length to the run's length.
"""
import struct
import sys

import numpy as np

RATE = 44100
AUDIBLE = 1e-4           # above the null sink's exact zeros
GAP_FRAMES = 64          # 1.5 ms of exact silence inside the tune is a dropout
SEARCH = RATE // 20      # each second is re-aligned within 50 ms
MIN_CORRELATION = 0.95
ALIGN_FRAMES = 2 * RATE  # the opening matched to find the start
ALIGN_SEARCH = 5 * RATE  # within the tune's first seconds


def mono_of_wav(path):
    wav = open(path, "rb").read()
    at = 12
    while wav[at:at + 4] != b"data":
        at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
    size = struct.unpack_from("<I", wav, at + 4)[0]
    return np.frombuffer(wav[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2).mean(axis=1)


def mono_of_raw(path):
    raw = open(path, "rb").read()
    raw = raw[:len(raw) // 8 * 8]
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).mean(axis=1)


def first_audible(x):
    loud = np.flatnonzero(np.abs(x) > AUDIBLE)
    return int(loud[0]) if loud.size else None


def last_audible(x):
    loud = np.flatnonzero(np.abs(x) > AUDIBLE)
    return int(loud[-1]) if loud.size else None


def longest_silence(x):
    silent = np.concatenate(([0], (x == 0.0).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(silent))
    runs = edges[1::2] - edges[0::2]
    return int(runs.max()) if runs.size else 0


def best_offset(window, reference, guess):
    """The offset o near `guess` where reference[o:o+len] best matches."""
    lo = max(guess - SEARCH, 0)
    hi = min(guess + SEARCH, len(reference) - len(window))
    if hi < lo:
        return None, 0.0
    span = reference[lo:hi + len(window)]
    n = 1 << int(np.ceil(np.log2(len(span) + len(window))))
    scores = np.fft.irfft(np.fft.rfft(span, n) * np.conj(np.fft.rfft(window, n)), n)
    offset = lo + int(np.argmax(scores[:hi - lo + 1]))
    return offset, correlation(window, reference[offset:offset + len(window)])


def align_start(opening, reference):
    """Where in the reference's first seconds the recording's opening lies."""
    span = reference[:ALIGN_SEARCH + len(opening)]
    n = 1 << int(np.ceil(np.log2(len(span) + len(opening))))
    scores = np.fft.irfft(np.fft.rfft(span, n) * np.conj(np.fft.rfft(opening, n)), n)
    return int(np.argmax(scores[:len(span) - len(opening) + 1]))


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    denominator = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / denominator) if denominator > 0 else 0.0


def main():
    recording = mono_of_raw(sys.argv[1])
    reference = mono_of_wav(sys.argv[2])
    show_seconds, run_seconds = float(sys.argv[3]), float(sys.argv[4])

    start, end = first_audible(recording), last_audible(recording)
    if start is None:
        sys.exit("FAIL: the recording is silent")
    # The recorder may join a moment after the device started: the start is
    # found by matching the recording's first seconds within the tune's, and
    # what it missed still counts to the sound's length.
    offset = align_start(recording[start:start + ALIGN_FRAMES], reference)
    length = (end + 1 - start) / RATE
    played = length + offset / RATE
    print(f"recording: {length:.2f} s of sound from {offset / RATE:.3f} s of quenzel-tool "
          f"audio on: {played:.2f} s played")
    if not show_seconds <= played <= run_seconds + 1.0:
        sys.exit(f"FAIL: the sound lasted {played:.2f} s; the show is {show_seconds} s "
                 f"and the run took {run_seconds} s")
    judged, gaps, worst = 0, 0, 1.0
    for second in range(int(length)):
        at = start + second * RATE
        window = recording[at:at + RATE]
        if longest_silence(window) >= GAP_FRAMES:
            gaps += 1
            offset += RATE
            continue
        found, r = best_offset(window, reference, offset)
        if found is None:
            sys.exit(f"FAIL: second {second}: the reference is too short")
        if r < MIN_CORRELATION:
            sys.exit(f"FAIL: second {second} correlates with quenzel-tool audio at {r:.3f} only")
        judged += 1
        worst = min(worst, r)
        offset = found + RATE
    if judged < int(length) // 2:
        sys.exit(f"FAIL: {gaps} of {int(length)} seconds hold dropouts")
    print(f"recording: {judged} seconds correlate at {worst:.3f} or more, "
          f"{gaps} seconds with dropouts not judged")


main()
