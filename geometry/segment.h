#pragma once

#include "geometry/point.h"

namespace geometry {

// A straight segment that owns copies of its two end points.
class Segment {
 public:
  constexpr Segment(Point a, Point b) : start_(a.getX(), a.getY()), end_(b.getX(), b.getY()) {}

  constexpr Point getStart() const { return start_; }
  constexpr Point getEnd() const { return end_; }

  float length() const { return start_.distance(end_); }

 private:
  Point start_;
  Point end_;
};

}  // namespace geometry
