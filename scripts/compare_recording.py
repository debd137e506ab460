"""Compares a recording of the show's sound with `quenzel-tool audio`.

Usage: compare_recording.py RECORDING.raw REFERENCE.wav SHOW_SECONDS RUN_SECONDS

The recording is raw float32 stereo at 44100 Hz from a sound server's monitor;
the reference is the tool's float WAV of the same stream. Aligned at the
sound's start (found by matching, as a recorder may join late), every whole
second of the recording must correlate with the reference at 0.95 or more.
A device under load drops a few milliseconds now and then (runs of exact
silence), which shifts everything after them: the dropouts are set aside and
the stretches between them aligned one by one near the previous offset. A
second that is mostly dropouts is counted, not judged. The sound must last as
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
MIN_PIECE = RATE // 20   # shorter stretches between dropouts are not judged
ANCHOR_FRAMES = RATE      # the clear stretch that finds the start
ALIGN_SEARCH = 5 * RATE  # it lies this far into the tune at most


def stereo_of_wav(path):
    wav = open(path, "rb").read()
    at = 12
    while wav[at:at + 4] != b"data":
        at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
    size = struct.unpack_from("<I", wav, at + 4)[0]
    return np.frombuffer(wav[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2)


def stereo_of_raw(path):
    raw = open(path, "rb").read()
    raw = raw[:len(raw) // 8 * 8]
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2)


def first_audible(x):
    loud = np.flatnonzero(np.abs(x).max(axis=1) > AUDIBLE)
    return int(loud[0]) if loud.size else None


def last_audible(x):
    loud = np.flatnonzero(np.abs(x).max(axis=1) > AUDIBLE)
    return int(loud[-1]) if loud.size else None


def normalised_scores(window, span):
    """Correlation of `window` with every same-length stretch of `span`."""
    n = 1 << int(np.ceil(np.log2(len(span) + len(window))))
    raw = np.fft.irfft(np.fft.rfft(span, n) * np.conj(np.fft.rfft(window, n)), n)
    raw = raw[:len(span) - len(window) + 1]
    energy = np.concatenate(([0.0], np.cumsum(span.astype(np.float64) ** 2)))
    local = energy[len(window):] - energy[:-len(window)]
    scale = np.sqrt(np.maximum(local, 1e-12) * float((window.astype(np.float64) ** 2).sum()))
    return raw / scale


def best_offset(window, reference, lo, hi):
    """The frame o in [lo, hi] where reference[o:o+len] best matches, found
    on the channels' mean, and the correlation there over both channels."""
    lo, hi = max(lo, 0), min(hi, len(reference) - len(window))
    if hi < lo:
        return None, 0.0
    scores = normalised_scores(window.mean(axis=1), reference[lo:hi + len(window)].mean(axis=1))
    offset = lo + int(np.argmax(scores))
    return offset, correlation(window.ravel(), reference[offset:offset + len(window)].ravel())


def silences(x):
    """(start, length) of every run of exact silence of GAP_FRAMES or more."""
    silent = np.concatenate(([0], (x == 0.0).all(axis=1).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(silent))
    return [(int(a), int(b - a)) for a, b in zip(edges[0::2], edges[1::2]) if b - a >= GAP_FRAMES]


def aligned_pieces(recording, reference, at, shift):
    """The stretches of recording[at:at+RATE] between dropouts, each paired
    with the reference where it matches best near `shift` (reference frame
    minus recording frame), and the shift after the last one."""
    window = recording[at:at + RATE]
    cuts = [(0, 0)] + silences(window) + [(len(window), 0)]
    pieces, reach = [], SEARCH
    for (gap_at, gap_len), (next_at, next_len) in zip(cuts, cuts[1:]):
        lo, hi = gap_at + gap_len, next_at
        reach += gap_len
        if hi - lo < MIN_PIECE:
            continue
        piece = window[lo:hi]
        guess = at + lo + shift
        found, _ = best_offset(piece, reference, guess - reach, guess + reach)
        if found is None:
            sys.exit("FAIL: the reference is shorter than the recording")
        pieces.append((piece, reference[found:found + len(piece)]))
        shift, reach = found - (at + lo), SEARCH
    return pieces, shift


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    denominator = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / denominator) if denominator > 0 else 0.0


def main():
    recording = stereo_of_raw(sys.argv[1])
    reference = stereo_of_wav(sys.argv[2])
    show_seconds, run_seconds = float(sys.argv[3]), float(sys.argv[4])

    start, end = first_audible(recording), last_audible(recording)
    if start is None:
        sys.exit("FAIL: the recording is silent")

    # The recorder may join a moment after the device started, and the first
    # seconds, played while the show starts up, hold the most dropouts: the
    # first second without one is found in the tune's opening seconds,
    # and what the recorder missed still counts to the sound's length.
    anchor = start
    for gap_at, gap_len in silences(recording[start:end + 1]):
        if start + gap_at - anchor >= ANCHOR_FRAMES:
            break
        anchor = start + gap_at + gap_len
    if anchor + ANCHOR_FRAMES > end:
        sys.exit("FAIL: no second of the recording is free of dropouts")
    found, r = best_offset(recording[anchor:anchor + ANCHOR_FRAMES], reference, 0,
                           anchor + ALIGN_SEARCH)
    if found is None or r < MIN_CORRELATION:
        sys.exit(f"FAIL: the recording's first clear stretch is not the tune's opening ({r:.3f})")
    lead = found - (anchor - start)
    length = (end + 1 - start) / RATE
    played = length + lead / RATE
    print(f"recording: {length:.2f} s of sound from {lead / RATE:.3f} s of quenzel-tool "
          f"audio on: {played:.2f} s played")
    if not show_seconds <= played <= run_seconds + 1.0:
        sys.exit(f"FAIL: the sound lasted {played:.2f} s; the show is {show_seconds} s "
                 f"and the run took {run_seconds} s")

    # Each later second near where the previous one left off. Dropouts are
    # set aside: the pieces between them are aligned one by one (a dropout
    # shifts what follows by its length) and the second is judged on them.
    shift = found - anchor
    judged, gaps, worst = 0, (anchor - start) // RATE, 1.0
    for second in range((anchor - start) // RATE, int(length)):
        at = start + second * RATE
        pieces, shift = aligned_pieces(recording, reference, at, shift)
        if sum(len(p) for p, _ in pieces) < RATE // 2:
            gaps += 1
            continue
        r = correlation(np.concatenate([p for p, _ in pieces]).ravel(),
                        np.concatenate([q for _, q in pieces]).ravel())
        if r < MIN_CORRELATION:
            sys.exit(f"FAIL: second {second} correlates with quenzel-tool audio at {r:.3f} only")
        judged += 1
        worst = min(worst, r)
    if judged < int(length) // 2:
        sys.exit(f"FAIL: only {judged} of {int(length)} seconds could be judged")
    print(f"recording: {judged} seconds correlate at {worst:.3f} or more "
          f"(dropouts aside), {gaps} seconds mostly dropouts")


main()
