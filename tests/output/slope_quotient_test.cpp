// The wide slope quotient against the integer division, over its whole domain for the sizes at
// its ends and at every power of two, and over sampled sizes for every divisor.
#include "output/slope_quotient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tracery {
namespace {

#if defined(__x86_64__)
struct Pair {
  std::int32_t minor, major;
};

// The quotients of the pairs, eight a step (the last step padded with 0 / 1), against
// minor x 16384 / major; the number of pairs that differ.
__attribute__((target("avx2"))) std::size_t wrong_quotients(const std::vector<Pair>& pairs, Pair* first_wrong) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < pairs.size(); i += 8) {
    alignas(32) std::int32_t minor[8] = {}, major[8] = {1, 1, 1, 1, 1, 1, 1, 1}, quotient[8];
    for (std::size_t k = 0; k < 8 && i + k < pairs.size(); ++k) {
      minor[k] = pairs[i + k].minor;
      major[k] = pairs[i + k].major;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(quotient),
                       slope_quotient_wide(_mm256_load_si256(reinterpret_cast<const __m256i*>(minor)),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(major))));
    for (std::size_t k = 0; k < 8; ++k) {
      if (quotient[k] != minor[k] * 16384 / major[k]) {
        if (wrong++ == 0) *first_wrong = {minor[k], major[k]};
      }
    }
  }
  return wrong;
}

// The largest minor size the quotient takes with the divisor: below twice it, at most 65535.
std::int32_t largest_minor(std::int32_t major) { return std::min(65535, 2 * major - 1); }

bool wide_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

TEST(SlopeQuotientTest, EveryMinorSizeOfTheDivisorsAtTheEndsAndPowersOfTwo) {
  if (!wide_available()) GTEST_SKIP() << "no wide vector instructions";
  std::vector<std::int32_t> majors;
  for (std::int32_t m = 1; m <= 48; ++m) majors.push_back(m);
  for (std::int32_t m = 65535 - 47; m <= 65535; ++m) majors.push_back(m);
  for (std::int32_t p = 64; p <= 32768; p *= 2) {
    for (const std::int32_t m : {p - 1, p, p + 1, 3 * p / 2}) majors.push_back(m);
  }
  majors.push_back(12289);
  std::vector<Pair> pairs;
  for (const std::int32_t major : majors) {
    for (std::int32_t minor = 0; minor <= largest_minor(major); ++minor) pairs.push_back({minor, major});
  }
  Pair first{};
  EXPECT_EQ(wrong_quotients(pairs, &first), 0u) << first.minor << " / " << first.major;
}

TEST(SlopeQuotientTest, SampledMinorSizesOfEveryDivisor) {
  if (!wide_available()) GTEST_SKIP() << "no wide vector instructions";
  std::mt19937 draw(20270101);
  std::vector<Pair> pairs;
  for (std::int32_t major = 1; major <= 65535; ++major) {
    const std::int32_t top = largest_minor(major);
    // The ends, the sizes that give a whole quotient (the divisor itself and its multiples of a
    // power of two) and either side of them, then some drawn.
    for (const std::int32_t minor : {0, 1, top, top - 1, major - 1, major, major + 1, major / 2, major / 2 + 1}) {
      if (minor >= 0 && minor <= top) pairs.push_back({minor, major});
    }
    std::uniform_int_distribution<std::int32_t> size(0, top);
    for (int k = 0; k < 16; ++k) pairs.push_back({size(draw), major});
  }
  Pair first{};
  EXPECT_EQ(wrong_quotients(pairs, &first), 0u) << first.minor << " / " << first.major;
}
#endif

}  // namespace
}  // namespace tracery
