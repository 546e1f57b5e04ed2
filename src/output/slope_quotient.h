#pragma once
// The slope of a vector as the merge store keeps it, minor x 16384 / major truncated, for eight
// vectors at once with the wide vector instructions: one single-precision division of eight lanes
// and one integer correction step in place of two double divisions of four lanes.
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace tracery {

// Eight quotients trunc(minor x 16384 / major), each lane with 0 <= minor <= 65535,
// 1 <= major <= 65535 and minor x 16384 / major < 2^15 (the store's classing keeps minor below
// 4/3 of major).
//
// Exact: n = minor x 2^14 has at most 16 significant bits and major at most 16, so both convert
// to single precision exactly, and the division rounds the true quotient Q = n / major to
// q = Q (1 + e) with |e| <= 2^-24. With T = trunc(Q): rounding keeps order and T (below 2^15) is
// a single-precision value, so q >= T; and q - Q <= Q 2^-24 < 2^15 2^-24 = 2^-9, so q < T + 2.
// The truncated q is T or T + 1, and the remainder r = n - trunc(q) x major, exact in 32 bits
// (trunc(q) x major <= n + major < 2^31), is negative just when it is T + 1.
__attribute__((target("avx2"))) inline __m256i slope_quotient_wide(__m256i minor, __m256i major) {
  const __m256i n = _mm256_slli_epi32(minor, 14);
  const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(major)));
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, major));
  // A negative remainder takes one off: its sign word is -1.
  return _mm256_add_epi32(q, _mm256_srai_epi32(r, 31));
}

}  // namespace tracery
#endif
