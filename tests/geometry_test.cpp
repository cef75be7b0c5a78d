/*
 * Checks the distances, lengths and rectangle measures of the geometry types against expected
 * floats, with exact equality and no tolerance. Tables of cases run from small whole numbers to
 * the ends of the float range, and each expected value is the exact result rounded to float,
 * infinite when it is too large. NaN results go through isNaN, since a NaN equals nothing, and the
 * subnormal table is compared by bit pattern. The remaining tests pin down copying, the order of
 * the sides and where rounding happens.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "geometry/segment.h"

namespace {

using geometry::Point;
using geometry::Rectangle;
using geometry::Segment;

// The root is taken in double and rounded to float once, as the tests expect of a distance.
const float kRoot2 = static_cast<float>(std::sqrt(2.0));
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kMax = std::numeric_limits<float>::max();

// Read from the bits, not by float operations: those are open to the flags of the test's own
// build, and -ffast-math assumes there are no NaNs or infinities (std::isnan folds to false).
std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}
// The mask drops the sign, so a NaN of either sign counts. Infinity is exactly 0x7f800000, and a
// pattern above it has all exponent bits set and a nonzero fraction: 0x7fc00000 is a NaN,
// 0x7f800000 is not.
bool isNaN(float value) {
  return (bits(value) & 0x7fffffffU) > 0x7f800000U;
}

// expected holds for both directions, a to b and b to a.
struct DistanceCase {
  Point a;
  Point b;
  float expected;
};

TEST(Point, DistanceIsExactSymmetricAndNeverNegative) {
  const DistanceCase cases[] = {
      {{2, 3}, {5, 3}, 3},
      {{5, 3}, {5, 7}, 4},
      {{2, 3}, {5, 7}, 5},
      {{2, 3}, {2, 3}, 0},
      {{-1, -1}, {2, 3}, 5},
      {{-4, -3}, {-1, -7}, 5},
      {{0, 0}, {1, 1}, kRoot2},
      {{0.1F, 0.2F}, {0.1F, 0.2F}, 0},
      // Past the largest float the distance is infinite, never an error.
      {{-kMax, 0}, {kMax, 0}, kInf},
      {{0, -kMax}, {0, kMax}, kInf},
      {{kMax, kMax}, {0, 0}, kInf},
      // Just inside: the exact result rounds to the largest float.
      {{0, 0}, {kMax, 0}, kMax},
      {{kInf, 0}, {0, 0}, kInf},
  };
  // Every case goes through four calls: the distance both ways round, and the length of a segment
  // built both ways round. The trace names the points, because a failure inside the loop would
  // otherwise show only the values.
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.a.getX() << ", " << c.a.getY() << ") to ("
                                    << c.b.getX() << ", " << c.b.getY() << ")");
    EXPECT_EQ(c.a.distance(c.b), c.expected);
    EXPECT_EQ(c.b.distance(c.a), c.expected);
    EXPECT_EQ(Segment(c.a, c.b).length(), c.expected);
    EXPECT_EQ(Segment(c.b, c.a).length(), c.expected);
  }
}

// A NaN in one coordinate must reach the result even when the other coordinate is ordinary. In the
// last case both points are the same, yet the distance is not zero: infinity minus infinity is
// NaN.
TEST(Point, NotANumberGivesNotANumber) {
  const Point cases[][2] = {{{kNaN, 0}, {1, 1}},
                            {{0, kNaN}, {1, 1}},
                            {{kNaN, kNaN}, {kNaN, kNaN}},
                            // an infinite coordinate minus itself
                            {{kInf, 0}, {kInf, 0}}};
  for (const auto& points : cases) {
    EXPECT_TRUE(isNaN(points[0].distance(points[1])));
    EXPECT_TRUE(isNaN(points[1].distance(points[0])));
  }
}

// The first pair is a 3-4-5 triangle scaled by 1e-23. Its squares, 9e-46 and 16e-46, are ordinary
// values in double, and the root of their sum is 5e-23. The table after it holds pairs whose last
// bit depends on how the intermediate steps are rounded.
TEST(Point, SquaresAndSumsInDoubleAndRoundsOnce) {
  // Squared in float these would underflow to nothing.
  EXPECT_EQ(Point(3e-23F, 0).distance(Point(0, 4e-23F)), static_cast<float>(5e-23));
  // Here the differences carry more bits than a double square keeps, so a fused
  // multiply-add (one rounding for a*b + c) lands one float step away from the separate
  // square, square, sum and root.
  struct Case {
    Point a;
    Point b;
    float expected;
  };
  const Case cases[] = {
      {{0x1.a2cf8cp+19F, 0x1.81909ap+19F}, {-0x1.2aca7ap-7F, -0x1.2d82ccp-6F}, 0x1.1ca1eep+20F},
      {{0x1.d47a9ap+17F, 0x1.c4fa2p+17F}, {0x1.227bb2p-8F, 0x1.9465acp-8F}, 0x1.45d47ap+18F},
      {{0x1.81159ep+20F, 0x1.3572a2p+20F}, {0x1.33ba12p-9F, 0x1.612decp-6F}, 0x1.ee0318p+20F},
      {{0x1.8e4d2ep+16F, 0x1.b35d04p+16F}, {-0x1.468ep-9F, 0x1.50844ap-10F}, 0x1.270942p+17F},
  };
  for (const Case& c : cases) {
    // The first x is printed in hexadecimal, so that a failure can be matched to its row in the
    // table digit for digit.
    EXPECT_EQ(c.a.distance(c.b), c.expected) << std::hexfloat << c.a.getX();
    EXPECT_EQ(c.b.distance(c.a), c.expected) << std::hexfloat << c.a.getX();
  }
}

// Both points are reassigned after the segment is built. A segment that held references would see
// (100, 100) and (-100, 42); one that holds copies still measures 3 across and 4 up, so 5.
TEST(Segment, KeepsCopiesOfItsPoints) {
  Point a(2, 3);
  Point b(5, 7);
  const Segment segment(a, b);
  a = Point(100, 100);
  b = Point(-100, 42);
  EXPECT_EQ(segment.length(), 5);
  EXPECT_EQ(segment.getStart().getX(), 2);
  EXPECT_EQ(segment.getEnd().getY(), 7);
}

// The sides are listed in the order of getSides(): along x from the first corner, then along y,
// then the two opposite ones. Corners (-1, -2) and (3, 1) therefore give 4, 3, 4, 3.
struct RectangleCase {
  Point first;
  Point opposite;
  float sides[4];
  float perimeter;
  float area;
  float diagonal;
};

// The first four rows are one 3 by 4 rectangle, given by each of its corners in turn, so no
// measure may depend on which corner comes first or turn negative. Rows with a zero side keep a
// perimeter and a diagonal: 4 by 0 gives 8 and 4. In the last row the sides still fit a float, but
// their sum does not.
TEST(Rectangle, MeasuresForEveryPairOfOppositeCorners) {
  const RectangleCase cases[] = {
      {{2, 3}, {5, 7}, {3, 4, 3, 4}, 14, 12, 5},
      {{5, 7}, {2, 3}, {3, 4, 3, 4}, 14, 12, 5},
      {{2, 7}, {5, 3}, {3, 4, 3, 4}, 14, 12, 5},
      {{5, 3}, {2, 7}, {3, 4, 3, 4}, 14, 12, 5},
      {{-1, -2}, {3, 1}, {4, 3, 4, 3}, 14, 12, 5},
      {{2, 3}, {2, 7}, {0, 4, 0, 4}, 8, 0, 4},
      {{2, 3}, {6, 3}, {4, 0, 4, 0}, 8, 0, 4},
      {{2, 3}, {2, 3}, {0, 0, 0, 0}, 0, 0, 0},
      {{0, 0}, {1, 1}, {1, 1, 1, 1}, 4, 1, kRoot2},
      // Past the largest float every measure is infinite, and an infinite width times a
      // zero height has no area.
      {{-kMax, -kMax}, {kMax, kMax}, {kInf, kInf, kInf, kInf}, kInf, kInf, kInf},
      {{0, 0}, {kMax, kMax}, {kMax, kMax, kMax, kMax}, kInf, kInf, kInf},
  };
  for (const RectangleCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "corners (" << c.first.getX() << ", " << c.first.getY() << ") and ("
                 << c.opposite.getX() << ", " << c.opposite.getY() << ")");
    const Rectangle rectangle(c.first, c.opposite);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rectangle.getSides()[i].length(), c.sides[i]) << "side " << i;
    }
    // The measures are taken twice from the same object, so a call that disturbed its state would
    // show in the second round.
    for (int repeat = 0; repeat < 2; ++repeat) {
      EXPECT_EQ(rectangle.perimeter(), c.perimeter);
      EXPECT_EQ(rectangle.area(), c.area);
      EXPECT_EQ(rectangle.diagonal(), c.diagonal);
    }
  }
}

// Worked out with exact rational arithmetic by tests/exact_measures.py, which prints this
// table. Subnormal corners and measures are where a program started with flush-to-zero (as
// -Ofast and -ffast-math start it) gets zero instead.
// clang-format off
const RectangleCase kExactCases[] = {
    {{0x1.2baa9p-127F, 0x1.ec8p-140F}, {0x1.fc78p-136F, -0x1.8a72p-132F}, {0x1.2aac54p-127F, 0x1.8c5e8p-132F, 0x1.2aac54p-127F, 0x1.8c5e8p-132F}, 0x1.370f48p-126F, 0, 0x1.2aee0cp-127F},
    {{0, 0}, {0x1p-149F, 0x1p-149F}, {0x1p-149F, 0x1p-149F, 0x1p-149F, 0x1p-149F}, 0x1p-147F, 0, 0x1p-149F},
    {{-0x1p-149F, 0}, {0x1p-149F, -0x1p-148F}, {0x1p-148F, 0x1p-148F, 0x1p-148F, 0x1p-148F}, 0x1p-146F, 0, 0x1.8p-148F},
    {{-0x1.16c2p-133F, 0x1.05564p-128F}, {0x1.5c73p-129F, -0x1.16c2p-134F}, {0x1.6ddf2p-129F, 0x1.09b148p-128F, 0x1.6ddf2p-129F, 0x1.09b148p-128F}, 0x1.c0a0d8p-127F, 0, 0x1.429488p-128F},
    {{0x1p-126F, 0}, {-0x1p-126F, 0x1.00fb34p-127F}, {0x1p-125F, 0x1.00fb34p-127F, 0x1p-125F, 0x1.00fb34p-127F}, 0x1.403eccp-124F, 0, 0x1.07f038p-125F},
    {{0, 0}, {0x1.79ca1p-67F, 0x1.79ca1p-67F}, {0x1.79ca1p-67F, 0x1.79ca1p-67F, 0x1.79ca1p-67F, 0x1.79ca1p-67F}, 0x1.79ca1p-65F, 0x1.16c2p-133F, 0x1.0b232cp-66F},
    {{0x1.e6c72p-99F, -0x1.b1476ep-81F}, {-0x1.4484cp-98F, 0x1.357c2ap-79F}, {0x1.1bf428p-97F, 0x1.a1ce06p-79F, 0x1.1bf428p-97F, 0x1.a1ce06p-79F}, 0x1.a1ce4cp-78F, 0, 0x1.a1ce06p-79F},
    {{0x1.46abccp-126F, -0x1.5c73p-129F}, {-0x1.b38fb8p-127F, 0x1.df1e18p-127F}, {0x1.1039d4p-125F, 0x1.1b1d6cp-126F, 0x1.1039d4p-125F, 0x1.1b1d6cp-126F}, 0x1.9dc88ap-124F, 0, 0x1.32d4dp-125F},
    {{0x1.93e594p+99F, 0x1.4484cp-100F}, {-0x1.4484cp-100F, 0x1.93e594p+99F}, {0x1.93e594p+99F, 0x1.93e594p+99F, 0x1.93e594p+99F, 0x1.93e594p+99F}, 0x1.93e594p+101F, kInf, 0x1.1d992p+100F},
    {{0x1.e240cap+16F, -0x1p-149F}, {-0x1.0624dep-10F, 0x1.81cd66p+16F}, {0x1.e240cap+16F, 0x1.81cd66p+16F, 0x1.e240cap+16F, 0x1.81cd66p+16F}, 0x1.b20718p+18F, 0x1.6b632ep+33F, 0x1.34cae8p+17F},
    {{0x1.ff933cp+126F, -0x1.2ced32p+126F}, {-0x1.ff933cp+126F, 0x1.2ced32p+126F}, {0x1.ff933cp+127F, 0x1.2ced32p+127F, 0x1.ff933cp+127F, 0x1.2ced32p+127F}, kInf, kInf, kInf},
    {{0x1.2ced32p+126F, 0x1.2ced32p+127F}, {-0x1.2ced32p+126F, -0x1.2ced32p+126F}, {0x1.2ced32p+127F, 0x1.c363ccp+127F, 0x1.2ced32p+127F, 0x1.c363ccp+127F}, kInf, kInf, kInf},
    {{-0x1.c363ccp+127F, -0x1.2ced32p+126F}, {0x1.c363ccp+127F, 0x1.2ced32p+127F}, {kInf, 0x1.c363ccp+127F, kInf, 0x1.c363ccp+127F}, kInf, kInf, kInf},
    {{0x1.ff933cp+127F, 0x1p-149F}, {0, -0x1p-149F}, {0x1.ff933cp+127F, 0x1p-148F, 0x1.ff933cp+127F, 0x1p-148F}, kInf, 0x1.ff933cp-21F, 0x1.ff933cp+127F},
    {{0x1.f399b2p+63F, -0x1.f399b2p+63F}, {-0x1.07ad9p+64F, 0x1.07ad9p+64F}, {0x1.00bd34p+65F, 0x1.00bd34p+65F, 0x1.00bd34p+65F, 0x1.00bd34p+65F}, 0x1.00bd34p+67F, kInf, 0x1.6b157ap+65F},
};
// clang-format on

TEST(Rectangle, SubnormalTinyHugeAndMixedSignMeasuresAreTheExactOnesRounded) {
  // The smallest square shows the rounding. With sides of 2^-149, the smallest positive float, the
  // perimeter is 2^-147, the area 2^-298 rounds to zero, and the diagonal, about 1.41 times
  // 2^-149, rounds back to 2^-149.
  for (const RectangleCase& c : kExactCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hexfloat << "corners (" << c.first.getX() << ", " << c.first.getY()
                 << ") and (" << c.opposite.getX() << ", " << c.opposite.getY() << ")");
    const Rectangle rectangle(c.first, c.opposite);
    for (int i = 0; i < 4; ++i) {
      const float length = rectangle.getSides()[i].length();
      // Integers are compared here because a processor set to treat subnormals as zero would find
      // a subnormal float equal to 0. It is also stricter: a negative zero does not match the
      // expected zero.
      EXPECT_EQ(bits(length), bits(c.sides[i])) << "side " << i << ": " << std::hexfloat << length;
    }
    const float perimeter = rectangle.perimeter();
    const float area = rectangle.area();
    const float diagonal = rectangle.diagonal();
    EXPECT_EQ(bits(perimeter), bits(c.perimeter)) << "perimeter " << std::hexfloat << perimeter;
    EXPECT_EQ(bits(area), bits(c.area)) << "area " << std::hexfloat << area;
    EXPECT_EQ(bits(diagonal), bits(c.diagonal)) << "diagonal " << std::hexfloat << diagonal;
  }
}

// Side i must run from corners[i] to corners[i + 1]. The first corner is repeated as the fifth
// entry, so the last side is checked to close the outline without a special case.
TEST(Rectangle, SidesRunAroundFromTheFirstCorner) {
  const Rectangle rectangle(Point(2, 3), Point(5, 7));
  const float corners[5][2] = {{2, 3}, {5, 3}, {5, 7}, {2, 7}, {2, 3}};
  for (int i = 0; i < 4; ++i) {
    const Segment& side = rectangle.getSides()[i];
    EXPECT_EQ(side.getStart().getX(), corners[i][0]) << "side " << i;
    EXPECT_EQ(side.getStart().getY(), corners[i][1]) << "side " << i;
    EXPECT_EQ(side.getEnd().getX(), corners[i + 1][0]) << "side " << i;
    EXPECT_EQ(side.getEnd().getY(), corners[i + 1][1]) << "side " << i;
  }
}

TEST(Rectangle, PerimeterSumsInDouble) {
  // Four sides of 2^24 + 2 and 1 each: a float running sum would lose the odd units.
  const Rectangle rectangle(Point(0, 0), Point(16777218.0F, 1));
  EXPECT_EQ(rectangle.perimeter(), static_cast<float>(2.0 * 16777218.0 + 2.0));
  // 0.1F and 0.3F are widened to double before they are doubled, so the expected value starts from
  // the floats that the corner really holds, not from the decimals 0.1 and 0.3, and is rounded
  // once at the end.
  EXPECT_EQ(Rectangle(Point(0, 0), Point(0.1F, 0.3F)).perimeter(),
            static_cast<float>(2.0 * 0.1F + 2.0 * 0.3F));
}

// The width, twice the largest float, would be finite in double, and times zero would give an area
// of 0. NaN is expected because the side is already rounded to an infinite float before it is
// multiplied. A finite width with zero height does have area 0, as in the table of corners.
TEST(Rectangle, InfiniteWidthAndZeroHeightHasNoArea) {
  const Rectangle rectangle(Point(-kMax, 1), Point(kMax, 1));
  EXPECT_EQ(rectangle.perimeter(), kInf);
  EXPECT_TRUE(isNaN(rectangle.area()));
  EXPECT_EQ(rectangle.diagonal(), kInf);
}

// Each of the four coordinates is NaN in turn. With the first x NaN, the side from (5, 3) to (5,
// 7) still has length 4, so the perimeter is NaN only if the other sides are added in and not
// skipped.
TEST(Rectangle, ANotANumberCornerMakesEveryMeasureNotANumber) {
  const Point cases[][2] = {
      {{kNaN, 3}, {5, 7}}, {{2, kNaN}, {5, 7}}, {{2, 3}, {kNaN, 7}}, {{2, 3}, {5, kNaN}}};
  for (const auto& corners : cases) {
    const Rectangle rectangle(corners[0], corners[1]);
    EXPECT_TRUE(isNaN(rectangle.perimeter()));
    EXPECT_TRUE(isNaN(rectangle.area()));
    EXPECT_TRUE(isNaN(rectangle.diagonal()));
  }
}

}  // namespace
