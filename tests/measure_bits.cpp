// Prints the bits of every measure for a fixed table of corners, one rectangle a line, so
// that builds for different targets and flags can be compared with diff. A NaN prints as
// "nan": its sign and payload follow the processor, not the geometry.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "geometry/rectangle.h"

namespace {

// xorshift32: the same table everywhere, with no library in between.
struct Sequence {
  std::uint32_t state = 2463534242U;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Exponents drawn from every region of the format: subnormal and zero, tiny, near one,
// huge, and infinity or NaN; the sign and the fraction at random.
constexpr std::uint32_t kEveryRegion[] = {0,   0,   1,   2,   3,   10,  30,  60,  90,  100,
                                          110, 115, 120, 124, 125, 126, 127, 128, 130, 135,
                                          140, 150, 160, 180, 200, 230, 250, 253, 254, 255};
// Ordinary numbers far apart, around 2^-8 and 2^18, whose differences and squares use all
// the bits a double has.
constexpr std::uint32_t kFarApart[] = {118, 119, 120, 121, 143, 144, 145, 146, 147};

template <std::size_t N>
float coordinate(Sequence& random, const std::uint32_t (&exponents)[N]) {
  const std::uint32_t r = random.next();
  const std::uint32_t exponent = exponents[(r >> 24) % N];
  return std::bit_cast<float>((r & 0x80000000U) | (exponent << 23) | (random.next() & 0x7fffffU));
}

void print(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7fffffffU) > 0x7f800000U) {
    std::printf(" nan");
  } else {
    std::printf(" %08x", static_cast<unsigned>(bits));
  }
}

}  // namespace

template <std::size_t N>
void printRectangles(Sequence& random, const std::uint32_t (&exponents)[N], int count) {
  for (int i = 0; i < count; ++i) {
    const float corners[4] = {coordinate(random, exponents), coordinate(random, exponents),
                              coordinate(random, exponents), coordinate(random, exponents)};
    const geometry::Rectangle rectangle({corners[0], corners[1]}, {corners[2], corners[3]});
    for (const float corner : corners) {
      print(corner);
    }
    std::printf(" :");
    print(rectangle.perimeter());
    print(rectangle.area());
    print(rectangle.diagonal());
    std::printf("\n");
  }
}

int main() {
  Sequence random;
  printRectangles(random, kEveryRegion, 50000);
  printRectangles(random, kFarApart, 50000);
  return 0;
}
