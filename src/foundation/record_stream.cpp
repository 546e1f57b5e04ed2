#include "foundation/record_stream.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "platform/state_reset.h"
#define TRACERY_CRC_FOLDING 1
#else
#define TRACERY_CRC_FOLDING 0
#endif

namespace tracery {

namespace {

// The check polynomial in reflected form. Changing it changes every check value stored in
// drawing files, so it is fixed for good.
constexpr uint16_t kCrcPolynomial = 0xA001;

// The base table and seven derived tables. Slice k gives the effect of a byte followed by k
// zero bytes, which lets the update take eight bytes per step with the same result as eight
// single-byte steps through the base table.
struct CrcTables {
  uint16_t slice[8][256];
};

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t v = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      v = static_cast<uint16_t>((v & 1) ? (v >> 1) ^ kCrcPolynomial : v >> 1);
    t.slice[0][i] = v;
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t prev = t.slice[k - 1][i];
      t.slice[k][i] = static_cast<uint16_t>((prev >> 8) ^ t.slice[0][prev & 0xFF]);
    }
  return t;
}

constexpr CrcTables kTables = make_crc_tables();

constexpr std::array<uint8_t, 256> table_bytes(bool high) {
  std::array<uint8_t, 256> bytes{};
  for (unsigned i = 0; i < 256; ++i)
    bytes[i] = static_cast<uint8_t>(high ? kTables.slice[0][i] >> 8 : kTables.slice[0][i] & 0xFF);
  return bytes;
}

// Eight bytes a step through the slices, then single bytes.
uint16_t crc16_tables(uint16_t value, const uint8_t* p, size_t length) {
  const auto& s = kTables.slice;
  uint32_t v = value;
  while (length >= 8) {
    v ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    v = s[7][v & 0xFF] ^ s[6][v >> 8] ^ s[5][p[2]] ^ s[4][p[3]] ^ s[3][p[4]] ^ s[2][p[5]] ^
        s[1][p[6]] ^ s[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length--) v = s[0][(v ^ *p++) & 0xFF] ^ (v >> 8);
  return static_cast<uint16_t>(v);
}

#if TRACERY_CRC_FOLDING
// Long blocks are folded with carry-less multiplication, which gives the same value as the
// tables several times faster. The message is taken 16 bytes at a time in the reflected bit
// order of the check value (the first byte's bit 0 is the highest power). Folding replaces a
// 16-byte piece A that lies d bits before the piece it is added to by a piece F with
// F = A * x^d (mod P); the last 16-byte remainder and the tail then go through the tables.
//
// In the reflected order a 64-bit word w stands for sum w_i x^(63-i), and the carry-less
// product of two words stands for their product times x. Hence the two fold constants for a
// distance d are x^(d+63) mod P (for the first half of A) and x^(d-1) mod P (for the second).

// P = x^16 + x^15 + x^2 + 1, the check polynomial in its natural order.
constexpr uint32_t kCrcPolynomialNatural = 0x18005;

constexpr uint16_t x_power_mod(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kCrcPolynomialNatural;
  }
  return static_cast<uint16_t>(r);
}

// A polynomial of degree below 16 as a reflected 64-bit word.
constexpr uint64_t reflected_word(uint16_t poly) {
  uint64_t w = 0;
  for (int e = 0; e < 16; ++e)
    if (poly >> e & 1) w |= uint64_t{1} << (63 - e);
  return w;
}

struct FoldConstants {
  uint64_t first, second;
};
constexpr FoldConstants fold_constants(unsigned distance) {
  return {reflected_word(x_power_mod(distance + 63)), reflected_word(x_power_mod(distance - 1))};
}

constexpr FoldConstants kFold128 = fold_constants(128);
constexpr FoldConstants kFold512 = fold_constants(512);

// Blocks shorter than this go through the tables only (folding needs at least 64 bytes).
constexpr size_t kFoldMinimum = 256;

const bool g_fold_available =
    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) uint16_t crc16_fold(uint16_t value, const uint8_t* p,
                                                              size_t length) {
  auto constants = [](const FoldConstants& k) {
    return _mm_set_epi64x(static_cast<long long>(k.second), static_cast<long long>(k.first));
  };
  const __m128i k512 = constants(kFold512), k128 = constants(kFold128);
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  // The running value enters as the first two message bytes xor-ed with it.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(value));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  while (length >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(p));
    x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    p += 64;
    length -= 64;
  }
  x1 = _mm_xor_si128(fold(x0, k128), x1);
  x2 = _mm_xor_si128(fold(x1, k128), x2);
  __m128i r = _mm_xor_si128(fold(x2, k128), x3);
  while (length >= 16) {
    r = _mm_xor_si128(fold(r, k128), load(p));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), r);
  return crc16_tables(crc16_tables(0, rest, 16), p, length);
}

// Blocks of this length and more (up to kFoldMinimum) take the short folding below.
constexpr size_t kShortFoldMinimum = 16;

// Folding for short blocks such as object records. The first length % 16 bytes go in front of
// the first whole piece, behind zero bytes, which leave a value from 0 unchanged (the running
// value enters xor-ed into the first two message bytes, so the fold starts from 0). With M the
// block's polynomial, the check value is M x^16 mod P: every 16-byte piece is multiplied
// straight to a remainder of that, and the 80-bit sum is reduced once.

// Byte shuffles for the head of a short block, one row per head length h (0..15): row h moves
// byte i of a 16-byte piece to place 16 - h + i (zeros in front), and row 16 + h moves byte
// i + h to place i (zeros behind). A shuffle control byte with its top bit set gives zero.
struct HeadShuffles {
  alignas(16) uint8_t rows[32][16];
};

constexpr HeadShuffles make_head_shuffles() {
  HeadShuffles t{};
  for (int h = 0; h < 16; ++h)
    for (int i = 0; i < 16; ++i) {
      t.rows[h][i] = static_cast<uint8_t>(i >= 16 - h ? i - (16 - h) : 0x80);
      t.rows[16 + h][i] = static_cast<uint8_t>(i + h < 16 ? i + h : 0x80);
    }
  return t;
}

constexpr HeadShuffles kHeadShuffles = make_head_shuffles();

// The 80-bit sum X = W x^16 + L (W its 64 high coefficients, L its 16 low ones) is reduced by
// Barrett's method: X mod P = (W x^16 mod P) + L, and W x^16 mod P is found from the quotient
// estimate q = floor(W mu / x^64), mu = floor(x^80 / P), as the low 16 coefficients of q P. In
// the reflected order both are carry-less products: W by mu's 64 reflected coefficients below
// x^64, then the low half of that by P's 17 (bits 64..79 of the second product hold the
// value). The reduction is linear in X, so its agreement with the table steps on every
// single-bit block (the check value's tests) shows it for every block.
constexpr uint64_t barrett_quotient_reflected() {
  // The quotient bits of x^80 / P for the powers 64 down to 0, by long division.
  bool bit[65] = {};
  uint32_t remainder = 0;
  for (int degree = 80; degree >= 0; --degree) {
    remainder = (remainder << 1) | (degree == 80 ? 1u : 0u);
    if (degree <= 64) {
      bit[degree] = (remainder >> 16) & 1;
      if (bit[degree]) remainder ^= kCrcPolynomialNatural;
    }
  }
  uint64_t reflected = 0;
  for (int j = 0; j < 64; ++j)
    if (bit[64 - j]) reflected |= uint64_t{1} << j;
  return reflected;
}

constexpr uint64_t polynomial_reflected17() {
  uint64_t reflected = 0;
  for (int e = 0; e <= 16; ++e)
    if (kCrcPolynomialNatural >> e & 1) reflected |= uint64_t{1} << (16 - e);
  return reflected;
}

constexpr uint64_t kBarrettQuotient = barrett_quotient_reflected();
constexpr uint64_t kBarrettPolynomial = polynomial_reflected17();
static_assert(kBarrettPolynomial == 0x14003 && kBarrettQuotient == 0xF0FFEBFFCFFFBFFFull);

// The multipliers of a piece lying 128 k bits before the last (k = 0..15, 0 for the last piece
// itself): a piece A|B of two 64-bit halves stands for (A x^(64 + 128 k) + B x^(128 k)) x^16,
// which is A * x^(128 k + 79) * x + B * x^(128 k + 15) * x (mod P), two products of at most 80
// bits, as fold_constants(128 k + 16) gives them.
struct PieceFolds {
  FoldConstants by[16];
};

constexpr PieceFolds make_piece_folds() {
  PieceFolds t{};
  for (unsigned k = 0; k < 16; ++k) t.by[k] = fold_constants(128 * k + 16);
  return t;
}

constexpr PieceFolds kPieceFolds = make_piece_folds();

__attribute__((target("pclmul,sse4.1"))) uint16_t crc16_fold_short(uint16_t value, const uint8_t* p,
                                                                    size_t length) {
  auto fold_by = [](size_t k) {
    return _mm_set_epi64x(static_cast<long long>(kPieceFolds.by[k].second), static_cast<long long>(kPieceFolds.by[k].first));
  };
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  auto row = [](size_t index) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kHeadShuffles.rows[index])); };
  const size_t head = length % 16;
  // The head and the first whole piece behind 16 - head zero bytes, shuffled into place from
  // two loads that stay inside the block. The running value goes into the first two message
  // bytes: into the head for as much of it as the head holds, the rest into the piece.
  const __m128i running = _mm_cvtsi32_si128(value);
  const __m128i first = _mm_shuffle_epi8(_mm_xor_si128(load(p), running), row(head));
  const __m128i second = _mm_xor_si128(load(p + head), _mm_shuffle_epi8(running, row(16 + head)));
  // Piece i of n lies 128 (n - 1 - i) bits before the last; the products do not wait for each
  // other. X lies in bits 48..127 (the reflected order: bit b stands for x^(127 - b)).
  const size_t pieces = 1 + (length - head) / 16;
  const uint8_t* next = p + head + 16;
  __m128i r = _mm_xor_si128(fold(first, fold_by(pieces - 1)), fold(second, fold_by(pieces - 2)));
  for (size_t i = 2; i < pieces; ++i, next += 16) r = _mm_xor_si128(r, fold(load(next), fold_by(pieces - 1 - i)));
  // W is bits 48..111, moved to the second half; L is bits 112..127, moved to 64..79 where the
  // second product leaves W x^16 mod P.
  const __m128i w = _mm_slli_si128(r, 2);
  const __m128i low = _mm_srli_si128(r, 6);
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPolynomial), static_cast<long long>(kBarrettQuotient));
  const __m128i quotient = _mm_clmulepi64_si128(w, barrett, 0x01);
  const __m128i product = _mm_clmulepi64_si128(quotient, barrett, 0x10);
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_xor_si128(product, low), 4));
}

// The same folding with 256-bit registers, each holding two 16-byte pieces that fold with the
// same constants: 128 bytes a step, twice the multiplications per instruction. The four
// registers are folded into one, its two halves into one piece, and the rest goes as above.
constexpr FoldConstants kFold256 = fold_constants(256);
constexpr FoldConstants kFold1024 = fold_constants(1024);

// Blocks shorter than this take the 128-bit folding (the wide one needs at least 128 bytes).
constexpr size_t kWideFoldMinimum = 1024;

const bool g_wide_fold_available = g_fold_available && __builtin_cpu_supports("avx2") &&
                                   __builtin_cpu_supports("vpclmulqdq");

// A macro rather than a function: a function returning a 256-bit value would change the calling
// convention of code built without AVX.
#define TRACERY_FOLD_WIDE(a, k) \
  _mm256_xor_si256(_mm256_clmulepi64_epi128((a), (k), 0x00), _mm256_clmulepi64_epi128((a), (k), 0x11))
#define TRACERY_LOAD_WIDE(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) uint16_t crc16_fold_wide(uint16_t value,
                                                                                   const uint8_t* p,
                                                                                   size_t length) {
  const __m256i k1024 = _mm256_set_epi64x(static_cast<long long>(kFold1024.second), static_cast<long long>(kFold1024.first),
                                          static_cast<long long>(kFold1024.second), static_cast<long long>(kFold1024.first));
  const __m256i k256 = _mm256_set_epi64x(static_cast<long long>(kFold256.second), static_cast<long long>(kFold256.first),
                                         static_cast<long long>(kFold256.second), static_cast<long long>(kFold256.first));
  // The running value enters as the first two message bytes xor-ed with it.
  __m256i y0 = _mm256_xor_si256(TRACERY_LOAD_WIDE(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(value)));
  __m256i y1 = TRACERY_LOAD_WIDE(p + 32), y2 = TRACERY_LOAD_WIDE(p + 64), y3 = TRACERY_LOAD_WIDE(p + 96);
  p += 128;
  length -= 128;
  while (length >= 128) {
    y0 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y0, k1024), TRACERY_LOAD_WIDE(p));
    y1 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y1, k1024), TRACERY_LOAD_WIDE(p + 32));
    y2 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y2, k1024), TRACERY_LOAD_WIDE(p + 64));
    y3 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y3, k1024), TRACERY_LOAD_WIDE(p + 96));
    p += 128;
    length -= 128;
  }
  y1 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y0, k256), y1);
  y2 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y1, k256), y2);
  y3 = _mm256_xor_si256(TRACERY_FOLD_WIDE(y2, k256), y3);
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.second), static_cast<long long>(kFold128.first));
  __m128i r = _mm_xor_si128(fold(_mm256_castsi256_si128(y3), k128), _mm256_extracti128_si256(y3, 1));
  while (length >= 16) {
    r = _mm_xor_si128(fold(r, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), r);
  return crc16_tables(crc16_tables(0, rest, 16), p, length);
}

// Long blocks are first reduced to one period of x modulo P and folded from there. P is
// (x + 1)(x^15 + x + 1) with the second factor primitive, so x^32767 = 1 (mod P), and so is
// x^(8 * 32767): bytes that lie a multiple of 32767 bytes apart count alike. The block's bytes
// are summed (xor) into a block of one period, each byte at its distance from the end modulo
// the period, and that block is folded: xor runs on the loads' full width, several times the
// rate of the multiplier the folding is bound by. The sum holds one leading zero byte to make
// 32768 bytes, whole steps of the wide folding (a leading zero leaves a value from 0 as it is);
// the running value enters as the first two message bytes xor-ed with it.
constexpr size_t kPeriodBytes = 32767;
static_assert(x_power_mod(kPeriodBytes) == 1, "x^32767 is 1 modulo the check polynomial");

// Blocks this long and more are reduced first: below two periods the sum saves too little of
// the folding to pay for itself.
constexpr size_t kPeriodMinimum = 2 * kPeriodBytes;

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) uint16_t crc16_fold_period(uint16_t value,
                                                                                     const uint8_t* p,
                                                                                     size_t length) {
  const size_t periods = length / kPeriodBytes, head = length % kPeriodBytes;
  // Byte head + j * kPeriodBytes + k - 1 of the block (for every j below periods) goes to sum[k];
  // the bytes of the head, the first head bytes, to the last head places.
  alignas(32) uint8_t sum[kPeriodBytes + 1];
#define TRACERY_STORE_SUM(k, a) _mm256_store_si256(reinterpret_cast<__m256i*>(sum + (k)), (a))
  const uint8_t* const first = p + head;
  // sum[0] is the leading zero byte.
  for (size_t k = 0; k < 32; ++k) {
    uint8_t b = 0;
    if (k > 0)
      for (size_t j = 0; j < periods; ++j) b ^= first[j * kPeriodBytes + k - 1];
    sum[k] = b;
  }
  // The bytes of sum[k, k + 64) from every period, summed in registers and stored once; the
  // last step has 32 bytes.
  size_t k = 32;
  for (; k + 64 <= sizeof sum; k += 64) {
    const uint8_t* at = first + k - 1;
    __m256i a = TRACERY_LOAD_WIDE(at), b = TRACERY_LOAD_WIDE(at + 32);
    for (size_t j = 1; j < periods; ++j) {
      at += kPeriodBytes;
      a = _mm256_xor_si256(a, TRACERY_LOAD_WIDE(at));
      b = _mm256_xor_si256(b, TRACERY_LOAD_WIDE(at + 32));
    }
    TRACERY_STORE_SUM(k, a);
    TRACERY_STORE_SUM(k + 32, b);
  }
  const uint8_t* at = first + k - 1;
  __m256i a = TRACERY_LOAD_WIDE(at);
  for (size_t j = 1; j < periods; ++j) a = _mm256_xor_si256(a, TRACERY_LOAD_WIDE(at += kPeriodBytes));
  TRACERY_STORE_SUM(k, a);
  uint8_t* const tail = sum + sizeof sum - head;
  size_t i = 0;
  for (; i + 32 <= head; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail + i),
                        _mm256_xor_si256(TRACERY_LOAD_WIDE(tail + i), TRACERY_LOAD_WIDE(p + i)));
  for (; i < head; ++i) tail[i] ^= p[i];
  // The first two message bytes, at their places in the sum.
  sum[(kPeriodBytes - head) % kPeriodBytes + 1] ^= static_cast<uint8_t>(value & 0xFF);
  sum[(kPeriodBytes + 1 - head) % kPeriodBytes + 1] ^= static_cast<uint8_t>(value >> 8);
  return crc16_fold_wide(0, sum, sizeof sum);
}
#undef TRACERY_FOLD_WIDE
#undef TRACERY_LOAD_WIDE
#undef TRACERY_STORE_SUM
#endif

uint16_t running_value() { return static_cast<uint16_t>(((g_crc_high & 0xFF) << 8) | (g_crc_low & 0xFF)); }

void set_running_value(uint16_t v) {
  g_crc_low = v & 0xFFu;
  g_crc_high = static_cast<uint32_t>(v >> 8);
}

// Byte count of size x count records; false when it does not fit a size_t.
bool byte_count(size_t record_size, size_t record_count, size_t& bytes) {
  return !__builtin_mul_overflow(record_size, record_count, &bytes);
}

}  // namespace

constexpr std::array<uint8_t, 256> kCrcLowTable = table_bytes(false);
constexpr std::array<uint8_t, 256> kCrcHighTable = table_bytes(true);

int32_t g_crc_active = 0;
uint32_t g_crc_low = 0;
uint32_t g_crc_high = 0;

uint16_t crc16_start_value() { return static_cast<uint16_t>(kCrcHighTable[1] << 8 | kCrcLowTable[1]); }

uint16_t crc16_continue(uint16_t value, const void* data, size_t length) {
  if (!data || length == 0) return value;
  const auto* p = static_cast<const uint8_t*>(data);
#if TRACERY_CRC_FOLDING
  // Records are mostly short: their range is asked first.
  if (length < kFoldMinimum) {
    if (length >= kShortFoldMinimum && g_fold_available) return crc16_fold_short(value, p, length);
  } else if (length >= kWideFoldMinimum && g_wide_fold_available) {
    return length >= kPeriodMinimum ? crc16_fold_period(value, p, length) : crc16_fold_wide(value, p, length);
  } else if (g_fold_available) {
    return crc16_fold(value, p, length);
  }
#endif
  return crc16_tables(value, p, length);
}

uint16_t crc16_continue_short(uint16_t value, const void* data, size_t length) {
#if TRACERY_CRC_FOLDING
  if (length >= kShortFoldMinimum && length < kFoldMinimum && g_fold_available && data)
    return crc16_fold_short(value, static_cast<const uint8_t*>(data), length);
#endif
  return crc16_continue(value, data, length);
}

void crc_start() {
  g_crc_active = 1;
  g_crc_low = kCrcLowTable[1];
  g_crc_high = kCrcHighTable[1];
}

void crc_update(const void* data, size_t count) {
  TR_ASSERT(g_crc_active);
  if (count && !data) {
    TR_ASSERT(data != nullptr);
    return;
  }
  set_running_value(crc16_continue(running_value(), data, count));
}

uint16_t crc_finish() {
  TR_ASSERT(g_crc_active);
  g_crc_active = 0;
  return running_value();
}

uint16_t crc_peek() {
  TR_ASSERT(g_crc_active);
  return running_value();
}

size_t crc_read(void* buffer, size_t record_size, size_t record_count, Stream* stream) {
  TR_ASSERT(g_crc_active);
  size_t bytes = 0;
  const bool fits = byte_count(record_size, record_count, bytes);
  if (!fits) {
    TR_ASSERT(fits);
    return 0;
  }
  if (bytes == 0) return 0;
  if (!buffer) {
    TR_ASSERT(buffer != nullptr);
    return 0;
  }
  size_t read = read_records(buffer, record_size, record_count, stream);
  if (read > record_count) read = record_count;
  set_running_value(crc16_continue(running_value(), buffer, record_size * read));
  return read;
}

size_t crc_write(const void* data, size_t record_size, size_t record_count, Stream* stream) {
  TR_ASSERT(g_crc_active);
  size_t bytes = 0;
  const bool fits = byte_count(record_size, record_count, bytes);
  if (!fits) {
    TR_ASSERT(fits);
    return 0;
  }
  if (bytes && !data) {
    TR_ASSERT(data != nullptr);
    return 0;
  }
  set_running_value(crc16_continue(running_value(), data, bytes));
  return write_records(data, record_size, record_count, stream);
}

int crc_store_value(Stream* stream) {
  uint16_t value = crc_finish();
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return write_records(bytes, 1, 2, stream) == 2 ? 0 : -1;
}

int crc_verify_value(Stream* stream, uint16_t* stored) {
  uint16_t value = crc_finish();
  uint8_t bytes[2] = {0, 0};
  if (read_records(bytes, 1, 2, stream) != 2) return -1;
  uint16_t found = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  if (stored) *stored = found;
  return found == value ? 0 : 1;
}

void reset_record_stream_state() {
  g_crc_active = 0;
  g_crc_low = 0;
  g_crc_high = 0;
}
TR_REGISTER_STATE_RESET(reset_record_stream_state, kResetRankFoundation)

}  // namespace tracery
