#!/usr/bin/env python3
"""Reference quotients for tests/blocks/complex_test.cpp.

The complex division of the block library is the textbook formula with
d = |b|^2 formed once:
    re = (a.re b.re + a.im b.im) / d,  im = (a.im b.re - a.re b.im) / d
Python floats are IEEE doubles with each operation rounded once (no fused
multiply-add), so evaluating the formula here gives the bits the routine must
give. Each case is kept only where the textbook result differs from Smith's
scaled algorithm and from the correctly rounded quotient (Fractions), so
that the stored values tell the textbook formula from the other usual ways.

Run: python3 tests/reference/complex_division.py   (prints the C++ table)
"""
from fractions import Fraction

# A small real part below a large imaginary one, then three ordinary cases.
CASES = [((0.3, -1.7), (2.5e-3, 7.0)), ((0.74, 1.45), (1.771, 2.655)), ((1.44, 2.53), (-2.826, -0.206)),
         ((-0.19, -1.52), (0.263, 0.444))]


def textbook(a, b):
    d = b[0] * b[0] + b[1] * b[1]
    return ((a[0] * b[0] + a[1] * b[1]) / d, (a[1] * b[0] - a[0] * b[1]) / d)


def smith(a, b):
    if abs(b[0]) >= abs(b[1]):
        r = b[1] / b[0]
        den = b[0] + b[1] * r
        return ((a[0] + a[1] * r) / den, (a[1] - a[0] * r) / den)
    r = b[0] / b[1]
    den = b[0] * r + b[1]
    return ((a[0] * r + a[1]) / den, (a[1] * r - a[0]) / den)


def exact(a, b):
    ar, ai, br, bi = (Fraction(x) for x in (*a, *b))
    d = br * br + bi * bi
    return (float((ar * br + ai * bi) / d), float((ai * br - ar * bi) / d))


for a, b in CASES:
    t = textbook(a, b)
    assert t != smith(a, b) and t != exact(a, b), (a, b)
    print(f"    {{{{{a[0]!r}, {a[1]!r}}}, {{{b[0]!r}, {b[1]!r}}}, {{{t[0].hex()}, {t[1].hex()}}}}},")
