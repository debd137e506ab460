"""Compares a recording of the show's sound with `quenzel-tool audio`.

Usage: compare_recording.py RECORDING.raw REFERENCE.wav SHOW_SECONDS RUN_SECONDS

The recording is raw float32 stereo at 44100 Hz from a sound server's monitor;
the reference is the tool's float WAV of the same stream. The recording's
start is found by matching its first clear second within the tune's opening
(a recorder may join late), or, when the device skipped inside that second,
its first clear half second; silent dropouts before it are not counted as
tune. A device under load drops a few milliseconds now
and then, as a run of exact silence or as a skip, which shifts all that
follows: the sound is therefore followed in pieces of 100 ms, each expected
exactly where the last one ended, or near it after a dropout, and pieces that
match nowhere there are set aside as dropouts. Every whole second must then
correlate with the reference at 0.95 or more over its pieces, half of the
sound at least must match in place, and the sound must last as long as the
show: from the show's length to the run's length.
"""
import struct
import sys

import numpy as np

RATE = 44100
AUDIBLE = 1e-4           # above the null sink's exact zeros
GAP_FRAMES = 64          # 1.5 ms of exact silence inside the tune is a dropout
MIN_CORRELATION = 0.95
PIECE = RATE // 10       # the sound is matched in pieces of 100 ms
MIN_PIECE = RATE // 50   # shorter stretches between dropouts are not judged
TIGHT = 2                # a piece starts where the last one ended (2 frames)
# The device opens on the audio thread while the main thread goes on to the
# engine build, whose show clock starts at once: the first sample may leave
# that long after the clock started, and the sound end that much before the
# show's time does.
DEVICE_START = 0.5       # seconds (Wine has taken up to 0.42 s on a busy machine)
LOOSE = RATE // 20       # and within 50 ms after a dropout
MIN_MATCHED = 0.5        # of the recorded sound: a busy machine starves the device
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


def aligned_pieces(recording, reference, at, shift, reach):
    """The pieces of recording[at:at+RATE] that match the tune, each paired
    with its stretch of the reference, plus the shift (reference frame minus
    recording frame) and search reach for what follows. Runs of exact
    silence are cut out; what lies between is taken in pieces of PIECE
    frames, each expected where the last one left off (within TIGHT), or
    within LOOSE of it after a dropout. A piece that matches nowhere there
    holds a dropout without silence (the device skipped ahead) and is set
    aside like a silent run."""
    window = recording[at:at + RATE]
    cuts = [(0, 0)] + silences(window) + [(len(window), 0)]
    pieces = []
    for (gap_at, gap_len), (next_at, _) in zip(cuts, cuts[1:]):
        if gap_len:
            reach = LOOSE
        for lo in range(gap_at + gap_len, next_at, PIECE):
            piece = window[lo:min(lo + PIECE, next_at)]
            if len(piece) < MIN_PIECE:
                continue
            guess = at + lo + shift
            if guess + reach < 0:
                # Before the tune's first frame (silence before the anchor
                # put it there): nothing to match, the piece is set aside.
                reach = LOOSE
                continue
            found, r = best_offset(piece, reference, guess - reach, guess + reach)
            if found is None:
                sys.exit("FAIL: the reference is shorter than the recording")
            if r < MIN_CORRELATION:
                reach = LOOSE
                continue
            pieces.append((piece, reference[found:found + len(piece)]))
            shift, reach = found - (at + lo), TIGHT
    return pieces, shift, reach


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    denominator = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / denominator) if denominator > 0 else 0.0


def clear_windows(recording, start, end):
    """(frame, length) of the candidate stretches that can fix the start, in
    order: the first whole second without a silent dropout; then, for a
    device that skipped ahead inside that second without a silence, half
    seconds every quarter second through the tune's opening, each free of
    silent dropouts."""
    anchor = start
    for gap_at, gap_len in silences(recording[start:end + 1]):
        if start + gap_at - anchor >= ANCHOR_FRAMES:
            break
        anchor = start + gap_at + gap_len
    if anchor + ANCHOR_FRAMES <= end:
        yield anchor, ANCHOR_FRAMES
    half, step = ANCHOR_FRAMES // 2, ANCHOR_FRAMES // 4
    for at in range(start, min(end + 1 - half, start + ALIGN_SEARCH) + 1, step):
        if not silences(recording[at:at + half]):
            yield at, half


def find_anchor(recording, reference, start, end):
    """The recording frame of the first clear stretch that matches the
    tune's opening, and the reference frame it matches."""
    best = 0.0
    for at, frames in clear_windows(recording, start, end):
        found, r = best_offset(recording[at:at + frames], reference, 0, at + ALIGN_SEARCH)
        if found is not None and r >= MIN_CORRELATION:
            return at, found
        best = max(best, r)
    sys.exit(f"FAIL: no clear stretch of the recording is the tune's opening ({best:.3f})")


def main():
    recording = stereo_of_raw(sys.argv[1])
    reference = stereo_of_wav(sys.argv[2])
    show_seconds, run_seconds = float(sys.argv[3]), float(sys.argv[4])

    start, end = first_audible(recording), last_audible(recording)
    if start is None:
        sys.exit("FAIL: the recording is silent")

    # The recorder may join a moment after the device started, and the first
    # seconds, played while the show starts up, hold the most dropouts: the
    # first clear stretch is found in the tune's opening seconds, and what
    # the recorder missed still counts to the sound's length.
    anchor, found = find_anchor(recording, reference, start, end)
    # The tune missed before the recording began: the anchor's place in the
    # tune less the tune recorded before it. Runs of silence before the
    # anchor are dropouts, not tune, so they do not count as recorded.
    silent = sum(length for _, length in silences(recording[start:anchor]))
    lead = max(found - (anchor - start - silent), 0)
    length = (end + 1 - start) / RATE
    played = length + lead / RATE
    print(f"recording: {length:.2f} s of sound from {lead / RATE:.3f} s of quenzel-tool "
          f"audio on: {played:.2f} s played")
    if not show_seconds - DEVICE_START <= played <= run_seconds + 1.0:
        sys.exit(f"FAIL: the sound lasted {played:.2f} s; the show is {show_seconds} s "
                 f"and the run took {run_seconds} s")

    # Each second is judged on the pieces that match the tune where the
    # previous piece left off; dropouts (silent or not) are set aside.
    shift, reach = found - anchor, TIGHT
    judged, matched, worst = 0, 0, 1.0
    seconds = int(length)
    for second in range((anchor - start) // RATE, seconds):
        pieces, shift, reach = aligned_pieces(recording, reference, start + second * RATE,
                                              shift, reach)
        frames = sum(len(p) for p, _ in pieces)
        matched += frames
        if frames < RATE // 2:
            continue
        r = correlation(np.concatenate([p for p, _ in pieces]).ravel(),
                        np.concatenate([q for _, q in pieces]).ravel())
        if r < MIN_CORRELATION:
            sys.exit(f"FAIL: second {second} correlates with quenzel-tool audio at {r:.3f} only")
        judged += 1
        worst = min(worst, r)
    share = matched / (seconds * RATE)
    print(f"recording: {judged} of {seconds} seconds correlate at {worst:.3f} or more, "
          f"dropouts aside; {share:.0%} of the sound matches the tune in place")
    if share < MIN_MATCHED:
        sys.exit(f"FAIL: only {share:.0%} of the recorded sound is the tune in its place")


main()
