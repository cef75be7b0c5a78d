#pragma once

namespace geometry {

// A point of the plane. Any coordinates are allowed.
class Point {
 public:
  constexpr Point(float x, float y) : x_(x), y_(y) {}

  constexpr float getX() const { return x_; }
  constexpr float getY() const { return y_; }

  // Euclidean distance, squared and rooted in double and rounded to float once.
  // Past the largest float it is +inf; a NaN coordinate gives NaN.
  float distance(Point other) const;

 private:
  float x_;
  float y_;
};

}  // namespace geometry
