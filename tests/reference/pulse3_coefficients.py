#!/usr/bin/env python3
"""Reference coefficients for tests/blocks/pulse3_test.cpp.

The third-order pulse section with w = (u / 0.431) / v and
k = (1 - e^(-w/2)) (gain 2.71828) / 2 has
    b0 = e^(-w/2) k
    b1 = (e^(-w) - e^(-w/2) - e^(-3w/2)) k
    b2 = (e^(-3w/2) - e^(-w) - e^(-2w)) k
    b3 = e^(-2w) k
    a1 = 3 e^(-w),  a2 = -3 e^(-2w),  a3 = e^(-3w)
each exponential taken on its own argument. Python floats are IEEE doubles
rounded once per operation (no fused multiply-add) and math.exp is the C
library's exp, so these are the bits the section must hold. The script also
checks that forming e^(-2w) and e^(-3w) as powers of e^(-w) gives other bits
for these cases, so the stored values tell the two ways apart.

Run: python3 tests/reference/pulse3_coefficients.py   (prints the C++ table)
"""
import math

CASES = [(0.2, 1.0, 1.3), (0.2, 0.3, 1.3)]  # u, gain, v

for u, gain, v in CASES:
    w = (u / 0.431) / v
    k = (1.0 - math.exp(-w / 2.0)) * (gain * 2.71828) / 2.0
    e1, e2, e3, eh, e32 = (math.exp(-w), math.exp(-2.0 * w), math.exp(-3.0 * w), math.exp(-w / 2.0),
                           math.exp(-3.0 * w / 2.0))
    coeffs = [eh * k, (e1 - eh - e32) * k, (e32 - e1 - e2) * k, e2 * k, 3.0 * e1, -3.0 * e2, e3]
    powers = [eh * k, (e1 - eh - eh * e1) * k, (eh * e1 - e1 - e1 * e1) * k, e1 * e1 * k, 3.0 * e1,
              -3.0 * e1 * e1, e1 * e1 * e1]
    assert coeffs != powers, (u, gain, v)
    print(f"    {{{gain!r}, {{{', '.join(c.hex() for c in coeffs)}}}}},")
