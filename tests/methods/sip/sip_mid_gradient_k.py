#!/usr/bin/env python3
"""Geometric factors of the array SIP survey road in the dialog test, computed apart from the program.

Mid-gradient array on one line: A at -1000 m, B at +1000 m, electrodes 20 m apart from 0 m, site s
has M at 20 s and N at 20 (s + 1). K = 2 pi / (1/AM - 1/AN - 1/BM + 1/BN). Prints one line per site.
"""
import math

A, B, MN, FIRST = -1000.0, 1000.0, 20.0, 0.0

for s in range(18):
    m = FIRST + MN * s
    n = m + MN
    k = 2 * math.pi / (1 / abs(m - A) - 1 / abs(n - A) - 1 / abs(m - B) + 1 / abs(n - B))
    print(f"{s} {k:.1f}")
