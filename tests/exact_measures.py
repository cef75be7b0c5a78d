#!/usr/bin/env python3
"""Prints the geometry test's table of exact measures: exact_measures.py > table

Each measure is worked out here with exact rational arithmetic and rounded by hand to
double or float, nearest with ties to even, subnormals and overflow included: the same
steps as the geometry (differences, squares, sums and roots in double, one rounding to
float at the end) but by a different road, so the table is a check and not a copy.
"""
from fractions import Fraction
from math import isqrt
import re
import struct

DOUBLE = (53, -1022, 1023)  # precision, smallest and largest exponent of a normal number
FLOAT = (24, -126, 127)
INF = None  # past the largest finite number


def round_to(value, fmt):
    """value rounded to nearest, ties to even, in the format; INF past its largest number."""
    precision, emin, emax = fmt
    if value == 0:
        return Fraction(0)
    sign = -1 if value < 0 else 1
    magnitude = abs(value)
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** exponent > magnitude:
        exponent -= 1
    # Subnormals have the step of the smallest normal exponent.
    step = Fraction(2) ** (max(exponent, emin) - precision + 1)
    units, rest = divmod(magnitude, step)
    if rest * 2 > step or (rest * 2 == step and units % 2 == 1):
        units += 1
    result = units * step
    if result >= Fraction(2) ** (emax + 1):
        return INF
    return sign * result


def sqrt_to_double(value):
    """The square root of value >= 0, rounded once to double."""
    if value == 0:
        return Fraction(0)
    scale = 4 ** 200  # far more bits than a double holds, so one rounding stays one
    scaled = value * scale
    root = isqrt(scaled.numerator // scaled.denominator)
    exact = root * root * scaled.denominator == scaled.numerator
    # Inside (root, root + 1): no rounding boundary of a double lies strictly within it.
    approx = Fraction(root) if exact else Fraction(2 * root + 1, 2)
    return round_to(approx / 2 ** 200, DOUBLE)


def d(value):
    return round_to(value, DOUBLE)


def length(a, b):
    dx = d(a[0] - b[0])
    dy = d(a[1] - b[1])
    return round_to(sqrt_to_double(d(d(dx * dx) + d(dy * dy))), FLOAT)


def measures(first, opposite):
    b = (opposite[0], first[1])
    dd = (first[0], opposite[1])
    sides = [length(first, b), length(b, opposite), length(opposite, dd), length(dd, first)]
    if INF in sides:
        width, height = sides[0], sides[1]
        # none of the cases has a zero side beside an infinite one
        return sides, INF, INF, INF
    total = Fraction(0)
    for side in sides:
        total = d(total + side)
    width, height = sides[0], sides[1]
    area = round_to(d(width * height), FLOAT)
    diagonal = round_to(sqrt_to_double(d(d(width * width) + d(height * height))), FLOAT)
    return sides, round_to(total, FLOAT), area, diagonal


def as_float(text):
    """A decimal coordinate as the float the C++ literal with an F suffix gives."""
    return Fraction(struct.unpack("<f", struct.pack("<f", float(text)))[0])


def literal(value):
    if value is INF:
        return "kInf"
    if value == 0:
        return "0"
    return re.sub(r"\.?0*p", "p", float(value).hex()) + "F"


# Subnormal, tiny, huge and mixed-sign corners.
CORNERS = [
    (("6.88e-39", "1.38e-42"), ("2.28e-41", "-2.83e-40")),
    (("0", "0"), ("1.401298464e-45", "1.401298464e-45")),
    (("-1.401298464e-45", "0"), ("1.401298464e-45", "-2.8e-45")),
    (("-1e-40", "3e-39"), ("2e-39", "-5e-41")),
    (("1.17549435e-38", "0"), ("-1.17549435e-38", "5.9e-39")),
    (("0", "0"), ("1e-20", "1e-20")),
    (("3e-30", "-7e-25"), ("-4e-30", "2e-24")),
    (("1.5e-38", "-2e-39"), ("-1e-38", "1.1e-38")),
    (("1e30", "1e-30"), ("-1e-30", "1e30")),
    (("123456.789", "-1.401298464e-45"), ("-0.001", "98765.4")),
    (("1.7e38", "-1e38"), ("-1.7e38", "1e38")),
    (("1e38", "2e38"), ("-1e38", "-1e38")),
    (("-3e38", "-1e38"), ("3e38", "2e38")),
    (("3.4e38", "1e-45"), ("0", "-1e-45")),
    (("1.8e19", "-1.8e19"), ("-1.9e19", "1.9e19")),
]


def main():
    for first, opposite in CORNERS:
        a = tuple(as_float(v) for v in first)
        b = tuple(as_float(v) for v in opposite)
        sides, perimeter, area, diagonal = measures(a, b)
        print(f"    {{{{{literal(a[0])}, {literal(a[1])}}}, {{{literal(b[0])}, {literal(b[1])}}},"
              f" {{{', '.join(literal(s) for s in sides)}}},"
              f" {literal(perimeter)}, {literal(area)}, {literal(diagonal)}}},")


if __name__ == "__main__":
    main()
