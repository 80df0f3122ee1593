#!/usr/bin/env python3
"""Independent spectra of the synthetic SMT recording of test_sip_ts2spect.cpp.

The recording: 15 Hz, a 0.25 Hz spread-spectrum wave, blocks of two periods (120 samples), three
harmonics (bins 2, 4 and 6). The signal holds harmonic 0 at amplitude 0.8, phase 0.3 and harmonic 2
at amplitude 0.5, phase -1.1, plus a deterministic scatter; sample 250 is pushed over the range. The
reference is the same wave with other amplitudes, every harmonic turned by 0.4 rad. Samples are
rounded to float32 as the file stores them.

Written from the definitions alone (a plain DFT at each bin scaled by 2/N, the correlation coefficient
of the block's samples, the coherence of the two harmonic spectra), standard library only. Prints
the rows the test holds in its table:

    python3 tests/processing/sip_ts2spect_check.py
"""
import cmath
import math
import struct

RATE, N, ROWS, HARM = 15, 120, 360, 3
BINS = [2, 4, 6]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def signal(k):
    if k == 250:
        return 1.5
    w = 2.0 * math.pi * k / N
    return 0.8 * math.cos(2 * w + 0.3) + 0.5 * math.cos(6 * w - 1.1) + 0.02 * math.sin(0.37 * k * k)


def reference(k):
    w = 2.0 * math.pi * k / N
    return math.cos(2 * w + 0.7) + 0.6 * math.cos(6 * w - 0.7)


def dft(x, b):
    s = sum(v * cmath.exp(-2j * math.pi * b * k / len(x)) for k, v in enumerate(x))
    return s * 2.0 / len(x)


def corr(x, y):
    mx, my = sum(x) / len(x), sum(y) / len(y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    return sxy / math.sqrt(sxx * syy)


def coherence(u, v):
    num = abs(sum(a * b.conjugate() for a, b in zip(u, v))) ** 2
    return num / (sum(abs(a) ** 2 for a in u) * sum(abs(b) ** 2 for b in v))


sig = [f32(signal(k)) for k in range(ROWS)]
ref = [f32(reference(k)) for k in range(ROWS)]
for blk in range(ROWS // N):
    xs, ys = sig[blk * N:(blk + 1) * N], ref[blk * N:(blk + 1) * N]
    hs = [dft(xs, b) for b in BINS]
    hr = [dft(ys, b) for b in BINS]
    judge = 1 if any(abs(v) >= 1.2 for v in xs) else 0
    vals = ', '.join('{%.6f, %.6f}' % (h.real, h.imag) for h in hs)
    print('{%d, {%s}, %.6f, %.6f, %d},' % (blk, vals, abs(corr(xs, ys)), coherence(hs, hr), judge))
