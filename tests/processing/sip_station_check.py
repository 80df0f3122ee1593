#!/usr/bin/env python3
"""Independent computation of the SIP result points of a synthetic station.

The station: 3 harmonics of a spread-spectrum wave (0.25, 0.5 and 0.75 Hz), 12 stack blocks, K = 12.5,
an earth of 100 ohm-m with the phase shifts below, a current of 5 A / (h + 1) that drifts a little
from block to block, a voltage with a few per cent of scatter, and the current block 7 lost. The
blocks are weighted by their spectral coherence with the current; block 7 of the voltage is not rated
(weight 0) and stays out of every statistic.

Written from the definitions of the processing (coherence, weight curve, composition, weighted
statistics with their four sub-series), in the single-precision steps the program takes. Standard
library only. Prints the rows that test_sip_spect2res.cpp holds in its table; run it again after a
change of the definitions or of the station:

    python3 tests/processing/sip_station_check.py
"""
import math
import struct

HARMS = 3
BLOCKS = 12
LOST_CURRENT_BLOCK = 7
K = 12.5
RHO = 100.0
PHASE = [-0.010, -0.016, -0.022]
FREQ = [0.25, 0.5, 0.75]
CURRENT = 5.0


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


# ---------------------------------------------------------------- the station (as the test builds it)

def current(h, k):
    amp = CURRENT / (h + 1) * (1.0 + 0.01 * math.sin(0.9 * k + h))
    ph = 0.3 * h + 0.02 * k
    return complex(amp * math.cos(ph), amp * math.sin(ph))


def voltage(h, k):
    z = RHO / K
    zc = complex(z * math.cos(PHASE[h]), z * math.sin(PHASE[h]))
    eps = complex(0.03 * math.sin(1.7 * k + 2.3 * h + 0.4), 0.03 * math.cos(1.1 * k + 0.7 * h))
    i = current(h, k)
    zi = complex(zc.real * i.real - zc.imag * i.imag, zc.real * i.imag + zc.imag * i.real)
    f = 1.0 + eps
    return complex(zi.real * f.real - zi.imag * f.imag, zi.real * f.imag + zi.imag * f.real)


# ---------------------------------------------------------------- numeric helpers

PI = math.pi


def unwrap(refer, ph):
    while f32(ph - refer) > PI:
        ph = f32(ph - 2 * PI)
    while f32(ph - refer) <= -PI:
        ph = f32(ph + 2 * PI)
    return ph


def mean(x):
    return f32(sum(x) / len(x))


def weighted_mean(x, w):
    return f32(sum(wi * xi for wi, xi in zip(w, x)) / sum(w))


def phase_mean(x):
    return unwrap(0.0, f32(sum(unwrap(x[0], v) for v in x) / len(x)))


def phase_weighted_mean(x, w):
    m = sum(wi * unwrap(x[0], xi) for wi, xi in zip(w, x)) / sum(w)
    return unwrap(0.0, f32(m))


def std_dev(x):
    m = mean(x)
    return f32(math.sqrt(sum((v - m) ** 2 for v in x) / len(x)))


def phase_std_dev(x):
    m = phase_mean(x)
    return f32(math.sqrt(sum((unwrap(m, v) - m) ** 2 for v in x) / len(x)))


def res_mean(x, phase, w):
    if w is None:
        return phase_mean(x) if phase else mean(x)
    return phase_weighted_mean(x, w) if phase else weighted_mean(x, w)


def cal_stat(x, phase, w=None):
    n = len(x)
    if n == 0:
        return (1.0, 0.0, 0.0, 0)
    value = res_mean(x, phase, w)
    if n == 1:
        return (value, 0.0, 0.0, 1)
    subs = [[i for i in range(n) if i % 2 == 0], [i for i in range(n) if i % 2 == 1],
            [i for i in range(n) if i < n // 2], [i for i in range(n) if i >= n // 2]]
    means = [res_mean([x[i] for i in s], phase, None if w is None else [w[i] for i in s]) for s in subs]
    dev = phase_std_dev if phase else std_dev
    return (value, dev(x), f32(dev(means) / 1.4142135623730951), n)


def amp_of(z):
    return f32(math.sqrt(z.real * z.real + z.imag * z.imag))


def ph_of(z):
    return f32(math.atan2(z.imag, z.real))


def divide(a, b):
    d = b.real * b.real + b.imag * b.imag
    return complex((a.real * b.real + a.imag * b.imag) / d, (a.imag * b.real - a.real * b.imag) / d)


def coherence(x, y):
    x = [complex(f32(v.real), f32(v.imag)) for v in x]
    y = [complex(f32(v.real), f32(v.imag)) for v in y]
    cr = sum(a.real * b.real + a.imag * b.imag for a, b in zip(x, y))
    ci = sum(a.imag * b.real - a.real * b.imag for a, b in zip(x, y))
    px = sum(a.real * a.real + a.imag * a.imag for a in x)
    py = sum(b.real * b.real + b.imag * b.imag for b in y)
    return f32((cr * cr + ci * ci) / (px * py))


def weight_of(c):
    if c != c:
        return f32(1e-8)
    if c <= 0.01:
        return f32(2e-10)
    if c <= 0.5:
        return f32(2e-8 * c)
    if c <= 0.9:
        return f32(10 ** (7.5 * c - 11.75))
    return f32(10 ** (50 * c - 50))


def compose(items):
    """items: one (value, weight) per harmonic of a block; the composed (value, weight)."""
    amps = [amp_of(v) for v, _ in items]
    phs = [ph_of(v) for v, _ in items]
    a = mean(amps)
    p = phase_mean(phs)
    return complex(a * math.cos(p), a * math.sin(p)), items[0][1]


def series_ph(values):
    phs = [ph_of(v) for v in values]
    return [phs[0]] + [unwrap(phs[0], p) for p in phs[1:]]


def rel_diff(a, b):
    return f32(f32(a - b) / a)


def h2l(low, high, r):
    lu = unwrap(high, low)
    return unwrap(0.0, f32(f32(high - f32(r * lu)) / f32(r - 1.0)))


# ---------------------------------------------------------------- processing

def main():
    have_current = [k != LOST_CURRENT_BLOCK for k in range(BLOCKS)]
    weight = []
    for k in range(BLOCKS):
        if have_current[k]:
            c = coherence([voltage(h, k) for h in range(HARMS)], [current(h, k) for h in range(HARMS)])
            weight.append(weight_of(c))
        else:
            weight.append(0.0)
    rated = [k for k in range(BLOCKS) if weight[k] > 0]

    def point(harms):
        u = [compose([(voltage(h, k), weight[k]) for h in harms]) for k in rated]
        i = [compose([(current(h, k), 1.0) for h in harms])[0] for k in range(BLOCKS) if have_current[k]]
        z = [compose([(divide(voltage(h, k), current(h, k)), weight[k]) for h in harms]) for k in rated]
        return u, i, z

    def stats(harms):
        u, i, z = point(harms)
        uw = [w for _, w in u]
        zw = [w for _, w in z]
        return {
            0: cal_stat([amp_of(v) for v, _ in u], False, uw),
            1: cal_stat(series_ph([v for v, _ in u]), True, uw),
            6: cal_stat([amp_of(v) for v in i], False),
            7: cal_stat(series_ph(i), True),
            2: cal_stat([f32(K * amp_of(v)) for v, _ in z], False, zw),
            3: cal_stat(series_ph([v for v, _ in z]), True, zw),
        }

    def relation(high, low, r):
        zh = point(high)[2]
        zl = point(low)[2]
        ph_h = series_ph([v for v, _ in zh])
        ph_l = series_ph([v for v, _ in zl])
        w = [wt for _, wt in zl]
        cp = [h2l(l, h, r) for l, h in zip(ph_l, ph_h)]
        fs = [rel_diff(amp_of(l), amp_of(h)) for (l, _), (h, _) in zip(zl, zh)]
        return {8: cal_stat(cp, True, w), 9: cal_stat(fs, False, w)}

    rows = []
    for p in range(HARMS):
        s = stats([p])
        if p + 1 < HARMS:
            s.update(relation([p + 1], [p], f32(FREQ[p + 1] / FREQ[p])))
        else:
            s.update(relation([p], [0], f32(FREQ[p] / FREQ[0])))
        rows.append(('point %d' % p, s))
    rows.append(('composed 0-2', stats(list(range(HARMS)))))

    print('// weights of the blocks:', ', '.join('%.7g' % w for w in weight))
    for name, s in rows:
        for t in sorted(s):
            v, e, e2, n = s[t]
            print('{"%s", %d, {%.9gf, %.9gf, %.9gf, %d}},' % (name, t, v, e, e2, n))


if __name__ == '__main__':
    main()
