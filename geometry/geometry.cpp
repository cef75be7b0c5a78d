// All floating-point work of the geometry lives in this one file so that the flags of the
// geometry target alone decide how it is compiled: no fused multiply-add, no fast math,
// whatever the consumer's own flags are.
#include <cmath>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "geometry/segment.h"

namespace geometry {

namespace {

// sqrt(a^2 + b^2) in double, with the squares taken by pow.
double hypotenuse(double a, double b) {
  return std::sqrt(std::pow(a, 2.0) + std::pow(b, 2.0));
}

}  // namespace

float Point::distance(Point other) const {
  const double dx = static_cast<double>(x_) - static_cast<double>(other.x_);
  const double dy = static_cast<double>(y_) - static_cast<double>(other.y_);
  return static_cast<float>(hypotenuse(dx, dy));
}

float Rectangle::perimeter() const {
  double sum = 0.0;
  for (const Segment& side : sides_) {
    sum += side.length();
  }
  return static_cast<float>(sum);
}

float Rectangle::area() const {
  // The product of two floats is exact in double, so this is the one rounding.
  return static_cast<float>(static_cast<double>(sides_[0].length()) * sides_[1].length());
}

float Rectangle::diagonal() const {
  return static_cast<float>(hypotenuse(sides_[0].length(), sides_[1].length()));
}

}  // namespace geometry
