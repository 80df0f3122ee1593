#!/usr/bin/env python3
"""Expected values of the CSAMT computation tests in test_geo_meas_csamt.cpp, worked out apart from
the C++ code (standard library only): the Cagniard resistivity and impedance phase of electric and
magnetic spectra, the spectra a half-space and a two-layer ground give, and the means of two stack
blocks. Run it to see the numbers the tests hold."""
import cmath
import math

MU0 = 4e-7 * math.pi
MN = 20.0      # m
H_AMP = 0.002  # V, the magnetic spectrum of every case
H_PH = 0.3     # rad


def wrap(a):
    """a brought into (-pi, pi]."""
    while a > math.pi:
        a -= 2 * math.pi
    while a <= -math.pi:
        a += 2 * math.pi
    return a


def cagniard(e_amp, e_ph, h_amp, h_ph, f, mn=MN, cal_amp=1.0, cal_ph=0.0):
    """Resistivity (ohm m) and phase (rad) of one pair: E in mV/km, H corrected by the coil."""
    e = e_amp * 1000 / (mn / 1000)
    h = h_amp * 1000 / cal_amp
    return (e / h) ** 2 / (5 * f), wrap(e_ph - wrap(h_ph - cal_ph))


def ground(rhos, thicknesses, f):
    """Apparent resistivity and phase (rad) of a layered ground, e^{+i w t}: k = sqrt(i w mu0 / rho)."""
    w = 2 * math.pi * f

    def k(r):
        return cmath.sqrt(1j * w * MU0 / r)

    z = 1j * w * MU0 / k(rhos[-1])
    for r, d in zip(reversed(rhos[:-1]), reversed(thicknesses)):
        z0 = 1j * w * MU0 / k(r)
        t = cmath.tanh(k(r) * d)
        z = z0 * (z + z0 * t) / (z0 + z * t)
    return abs(z) ** 2 / (w * MU0), cmath.phase(z)


def e_of(rho, phi, f, cal_amp=1.0, cal_ph=0.0):
    """The electric spectrum that gives rho and phi with the magnetic spectrum above."""
    ratio = math.sqrt(5 * f * rho)
    return ratio * H_AMP * 1000 / cal_amp * (MN / 1000) / 1000, H_PH - cal_ph + phi


def mean_phase(a, b):
    b = a + wrap(b - a)
    return wrap((a + b) / 2)


print("hand, no calibration:", cagniard(2.529822e-3, 0.3 + math.pi / 4, H_AMP, H_PH, 8.0))
print("hand, A 0.5 phi_c 0.1: e", e_of(100.0, math.pi / 4, 8.0, 0.5, 0.1),
      cagniard(5.059644e-3, 0.985398, H_AMP, H_PH, 8.0, cal_amp=0.5, cal_ph=0.1))
for f in (1.0, 3.0, 8.0, 24.0):
    r1, p1 = ground([100.0], [], f)
    r2, p2 = ground([100.0, 10.0], [200.0], f)
    e1, e2 = e_of(r1, p1, f), e_of(r2, p2, f)
    print("%4g Hz half-space |e| %.7g ph %.7g -> %.6g %.5f deg; two-layer |e| %.7g ph %.7g -> %.6g %.5f deg"
          % (f, e1[0], e1[1], r1, math.degrees(p1), e2[0], e2[1], r2, math.degrees(p2)))

m = mean_phase(3.1, -3.1)
print("phases 3.1, -3.1: mean %.7f err %.7f err2 %.7f" % (m, abs(wrap(3.1 - m)), abs(wrap(3.1 - m)) / math.sqrt(2)))
m = mean_phase(-3.1, 3.1)
print("phases -3.1, 3.1: mean %.7f err %.7f" % (m, abs(wrap(-3.1 - m))))

# Two stack blocks at 8 Hz: |e| 2.529822e-3 then 5.059644e-3, the same phases, no calibration.
rho = [cagniard(a, 0.3 + math.pi / 4, H_AMP, H_PH, 8.0)[0] for a in (2.529822e-3, 5.059644e-3)]
amp = [2.529822e-3, 5.059644e-3]
for name, x in (("rho", rho), ("|e|", amp)):
    v = sum(x) / 2
    print("two blocks %s: value %.7g err %.7g err2 %.7g" % (name, v, abs(x[0] - v), abs(x[0] - v) / math.sqrt(2)))
print("one block of |e| 5.059644e-3:", cagniard(5.059644e-3, 0.3 + math.pi / 4, H_AMP, H_PH, 8.0))
print("the same with A 0.5, phi_c 0.1: rho %.6g phase - pi/4 = %.6f"
      % (cagniard(5.059644e-3, 0.3 + math.pi / 4, H_AMP, H_PH, 8.0, cal_amp=0.5, cal_ph=0.1)[0],
         cagniard(5.059644e-3, 0.3 + math.pi / 4, H_AMP, H_PH, 8.0, cal_amp=0.5, cal_ph=0.1)[1] - math.pi / 4))
