#!/usr/bin/python3
"""Counts how often a wave file begins to play in what korimelta played.

usage: sound_cues.py OUTPUT FROM WAVE

OUTPUT is what SDL's disk driver wrote: raw frames of the program's output format (44.1 kHz, two
signed 16-bit samples in the machine's byte order, left and right). WAVE is one of the program's
sound files (44.1 kHz, 16-bit, mono), which the output carries on both channels. Prints the number
of places, from byte FROM of OUTPUT on, where the output is the start of WAVE: its first
MATCH_FRAMES frames (all of them when the wave is shorter) equal the wave's samples within
TOLERANCE on both channels; a start that the output does not hold whole yet is not counted. The format conversion may change a sample by one
step, so equal within a small tolerance is equal here; the two typing sounds differ far more.
A play that the next sound cut off within its first MATCH_FRAMES frames is not counted.
"""
import array
import sys
import wave

MATCH_FRAMES = 1024  # about 23 ms
TOLERANCE = 2
LOUD = 1000  # a sample this far from silence anchors the search


def read_wave(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit("%s: not a 16-bit mono wave file" % path)
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def main():
    output_path, start, wave_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sound = read_wave(wave_path)[:MATCH_FRAMES]
    anchor = next(i for i, v in enumerate(sound) if abs(v) >= LOUD)
    try:
        with open(output_path, "rb") as f:
            f.seek(start - start % 4)
            data = f.read()
    except FileNotFoundError:
        data = b""
    out = array.array("h")
    out.frombytes(data[: len(data) // 4 * 4])
    left, right = out[0::2], out[1::2]

    def matches(p):
        for i, v in enumerate(sound):
            if abs(left[p + i] - v) > TOLERANCE or abs(right[p + i] - v) > TOLERANCE:
                return False
        return True

    count = 0
    p = 0
    last = len(left) - len(sound)
    target = sound[anchor]
    while p <= last:
        if abs(left[p + anchor] - target) <= TOLERANCE and matches(p):
            count += 1
            p += len(sound)
        else:
            p += 1
    print(count)


if __name__ == "__main__":
    main()
