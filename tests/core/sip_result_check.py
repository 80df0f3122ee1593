#!/usr/bin/env python3
"""Independent figures of the SIP result tests (test_geo_meas_sip.cpp, test_dlg_dax_main.cpp): geometric factors,
the statistic of two blocks, and the points of a Cole-Cole ground under a spread-spectrum current of
16 harmonics at 1/16 Hz, from the definitions (mean amplitude and phase of the composed harmonics,
phase relation (high - R low) / (R - 1), frequency effect (|low| - |high|) / |low|). Standard
library only:

    python3 tests/core/sip_result_check.py
"""
import cmath, math

def k_factor(a, b, m, n):
    d = lambda p, q: math.hypot(p[0] - q[0], p[1] - q[1])
    return 2 * math.pi / abs(1 / d(a, m) - 1 / d(a, n) - 1 / d(b, m) + 1 / d(b, n))

A, B = (-1000.0, 0.0), (1000.0, 0.0)
print("K 0..20   %.1f" % k_factor(A, B, (0, 0), (20, 0)))
for site in (5, 17):
    print("K site %d %.1f" % (site, k_factor(A, B, (20.0 * site, 0), (20.0 * site + 20, 0))))
print("K coords  %.1f" % k_factor(A, B, (30, 40), (75, 40)))
# One station at the point 40 with MN 10: channel 2 from 40 to 50, in dual mode channel 3 from 50 to 60.
for m in (40.0, 50.0):
    print("K point %g %.1f" % (m, k_factor(A, B, (m, 0), (m + 10, 0))))

# Two blocks 100 and 102: mean, population deviation, spread of the sub-series means / sqrt 2.
def stat(x):
    n = len(x)
    mean = sum(x) / n
    err = math.sqrt(sum((v - mean) ** 2 for v in x) / n)
    subs = [x[0::2], x[1::2], x[: n // 2], x[n // 2:]]
    means = [sum(s) / len(s) for s in subs]
    mm = sum(means) / 4
    return mean, err, math.sqrt(sum((v - mm) ** 2 for v in means) / 4) / math.sqrt(2)
print("100,102: %.4f %.4f %.4f" % stat([100.0, 102.0]))

# Cole-Cole ground, Pelton form; spread spectrum of 16 harmonics at 1/16 Hz, harmonic i at (i+1)/16.
rho0, m, tau, c = 100.0, 0.2, 1.0, 0.5
def rho(f):
    w = 2 * math.pi * f
    return rho0 * (1 - m * (1 - 1 / (1 + (1j * w * tau) ** c)))
base = 1.0 / 16
z = [rho(base * (i + 1)) for i in range(16)]
def point(zs):  # composed: mean amplitude, mean phase
    return sum(abs(v) for v in zs) / len(zs), sum(cmath.phase(v) for v in zs) / len(zs)
def cp_fs(hi, lo, r):
    return (hi[1] - r * lo[1]) / (r - 1), (lo[0] - hi[0]) / lo[0]
def row(name, p, rel, r):
    cp, fs = cp_fs(*rel, r) if r > 1 else (0, 0)
    print("%-10s rho %.4f ph %.3f cp %.3f fs %.4f" % (name, p[0], p[1] * 1e3, cp * 1e3, fs * 100))
h = [point([v]) for v in z]
row("harm 0", h[0], (h[1], h[0]), 2.0)
row("harm 15", h[15], (h[15], h[0]), 16.0)
comp = [point(z[4 * i: 4 * i + 4]) for i in range(4)]
fc = [(4 * i + 2.5) * base for i in range(4)]
for i in range(3):
    row("comp %d" % i, comp[i], (comp[i + 1], comp[i]), fc[i + 1] / fc[i])
row("comp 3", comp[3], (comp[3], comp[0]), fc[3] / fc[0])
# Constant phase -20 mrad: CP of the relation is +20 mrad as the phase relation reads it.
ph = -0.020
print("const phase cp %.3f" % (((ph - 3 * ph) / 2) * 1e3))
