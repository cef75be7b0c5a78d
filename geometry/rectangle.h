#pragma once

#include <array>

#include "geometry/point.h"
#include "geometry/segment.h"

namespace geometry {

// An axis-parallel rectangle built from two opposite corners, held as its four sides:
// first -> b -> opposite -> d -> first, where b = (opposite.x, first.y) and
// d = (first.x, opposite.y). Sides 0 and 1 are its width and height.
class Rectangle {
 public:
  constexpr Rectangle(Point first, Point opposite)
      : sides_(makeSides(first, Point(opposite.getX(), first.getY()), opposite,
                         Point(first.getX(), opposite.getY()))) {}

  constexpr const std::array<Segment, 4>& getSides() const { return sides_; }

  // Each measure recomputes the side lengths it needs and rounds to float once.
  // A measure past the largest float is +inf; a NaN coordinate makes all three NaN,
  // and so does an infinite side times a zero one in the area.
  float perimeter() const;
  float area() const;
  float diagonal() const;

 private:
  static constexpr std::array<Segment, 4> makeSides(Point first, Point b, Point opposite, Point d) {
    return {Segment(first, b), Segment(b, opposite), Segment(opposite, d), Segment(d, first)};
  }

  std::array<Segment, 4> sides_;
};

}  // namespace geometry
