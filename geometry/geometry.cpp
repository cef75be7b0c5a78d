// All floating-point work of the geometry lives in this one file so that the flags of the
// geometry target alone decide how it is compiled: no fused multiply-add, no fast math,
// whatever the consumer's own flags are. What the flags cannot reach, the floating-point
// state the program runs in, each measure sets for itself.
#include <cmath>

#include "geometry/platform/ieee_arithmetic.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "geometry/segment.h"

namespace geometry {

using platform::IeeeArithmetic;

namespace {

// sqrt(a^2 + b^2) in double, with the squares taken by pow.
double hypotenuse(double a, double b) {
  return std::sqrt(std::pow(a, 2.0) + std::pow(b, 2.0));
}

float distanceBetween(Point a, Point b) {
  const double dx = static_cast<double>(a.getX()) - static_cast<double>(b.getX());
  const double dy = static_cast<double>(a.getY()) - static_cast<double>(b.getY());
  // Fenced so that an x87 unit rounds it to float here, and not later or never.
  return IeeeArithmetic::fenced(static_cast<float>(hypotenuse(dx, dy)));
}

// Segment::length without a guard of its own, for the measures that already hold one.
float lengthOf(const Segment& side) {
  return distanceBetween(side.getStart(), side.getEnd());
}

}  // namespace

float Point::distance(Point other) const {
  const IeeeArithmetic ieee;
  return ieee.fenced(distanceBetween(ieee.fenced(*this), ieee.fenced(other)));
}

float Rectangle::perimeter() const {
  const IeeeArithmetic ieee;
  double sum = 0.0;
  for (const Segment& side : ieee.fenced(this)->sides_) {
    sum += lengthOf(side);
  }
  return ieee.fenced(static_cast<float>(sum));
}

float Rectangle::area() const {
  const IeeeArithmetic ieee;
  const auto& sides = ieee.fenced(this)->sides_;
  const float width = lengthOf(sides[0]);
  const float height = lengthOf(sides[1]);
  // The product of two floats is exact in double, so this is the one rounding.
  return ieee.fenced(static_cast<float>(static_cast<double>(width) * height));
}

float Rectangle::diagonal() const {
  const IeeeArithmetic ieee;
  const auto& sides = ieee.fenced(this)->sides_;
  const float width = lengthOf(sides[0]);
  const float height = lengthOf(sides[1]);
  return ieee.fenced(static_cast<float>(hypotenuse(width, height)));
}

}  // namespace geometry
