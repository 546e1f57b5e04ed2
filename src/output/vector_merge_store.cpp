#include "output/vector_merge_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/base_services.h"
#include "output/slope_quotient.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// An allocator whose elements made without a value are left as they are: the held records and
// cells are written after their arrays have grown to take them.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The classes of a vector, by direction: vertical and horizontal, then the six diagonal ones
// (rising steep, flat and near flat; falling flat, near flat and steep).
enum Direction : std::uint32_t {
  kVertical = 0,
  kHorizontal = 1,
  kRisingSteep = 2,
  kRisingFlat = 3,
  kRisingNearFlat = 4,
  kFallingFlat = 5,
  kFallingNearFlat = 6,
  kFallingSteep = 7
};
// The keys of the line index, 32 bits: with the top bit set, a diagonal line's carrier cell (its
// direction, slope cell and offset cell); else a vertical or horizontal line by its place.
constexpr std::uint32_t kCarrierKeyBit = 1u << 31;
constexpr std::int64_t kCellFieldLimit = (1 << 14) - 1;  // a cell field: 14 bits, biased

constexpr std::int64_t kSlopeOne = 16384;
// The keys of vertical and horizontal places among the sorted carrier cells, past the six classes.
constexpr std::uint32_t kVerticalPlaceBits = kCarrierKeyBit | (6u << 28), kHorizontalPlaceBits = kCarrierKeyBit | (7u << 28);  // slopes are kept as minor delta x 16384 / major delta

// Coordinates are kept without the device offsets, in 0..65535.
struct Segment {
  std::int32_t colour;
  std::uint16_t x1, y1, x2, y2;
  bool released;
  // A slanted vector's slope (slope_quotient of its deltas along its merge axis, found as it is
  // classed); 0 for the others.
  std::int16_t slope;
};
static_assert(offsetof(Segment, y1) == offsetof(Segment, x1) + 2 && offsetof(Segment, x2) == offsetof(Segment, x1) + 4 &&
              offsetof(Segment, y2) == offsetof(Segment, x1) + 6);

struct Line {
  std::uint16_t ref[4];     // reference extent
  std::uint16_t second[4];  // the first segment's extent
  // The segments along the merge axis, sorted and disjoint: inline while there are one or two
  // (set kOneInline or kTwoInline), else set is the index of their ordered set.
  static constexpr int kOneInline = -1, kTwoInline = -2;
  int pair[2] = {-1, -1};
  int set = kOneInline;
  // A diagonal line: the next line of its carrier cell (negative at the end).
  int next_in_cell = -1;
  bool major_y;  // the merge axis is y
  std::uint32_t cell = 0;  // a diagonal line's carrier cell
};

// The line index: open addressing on the keys, each slot naming a line (the first line of a
// place; the most recent line of a carrier cell, whose lines chain on). Slots
// take 8 bytes and lie in groups of a cache line; a carrier cell's group is chosen by the block
// of 2 x 2 cells it lies in, so that the cells looked at around a carrier mostly share one group.
struct LineIndex {
  static constexpr int kFree = -1, kEmpty = -2;  // kEmpty: a carrier cell whose lines moved away
  static constexpr std::size_t kGroup = 8;
  struct Slot {
    std::uint32_t key;
    int line;  // kFree, kEmpty, or a line
  };
  std::vector<Slot> slots;
  std::size_t used = 0;

  static std::size_t group_hash(std::uint32_t key) {
    if (key & kCarrierKeyBit) key &= ~((1u << 14) | 1u);
    std::uint64_t k = key;
    k *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(k >> 32);
  }
  // The slot of the key: its own, or the free one where it would go.
  Slot& find(std::uint32_t key) {
    const std::size_t mask = slots.size() / kGroup - 1;
    for (std::size_t g = group_hash(key) & mask;; g = (g + 1) & mask) {
      Slot* group = &slots[g * kGroup];
      for (std::size_t i = 0; i < kGroup; ++i) {
        if (group[i].line == kFree || group[i].key == key) return group[i];
      }
    }
  }
  // A filter of the keys filed: a bit a hashed key, set when the key is taken (a bit clear says
  // the key has no slot, without a look at the table). Eight bits a slot, so that the filter
  // grows with the table and an empty store clears little.
  std::vector<std::uint64_t> filter;
  int filter_shift = 64;
  std::size_t filter_bit(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0xD6E8FEB86659FD93ull) >> filter_shift);
  }
  bool mayHold(std::uint32_t key) const {
    if (filter.empty()) return false;
    const std::size_t bit = filter_bit(key);
    return (filter[bit / 64] >> (bit % 64)) & 1u;
  }
  void mark(std::uint32_t key) {
    const std::size_t bit = filter_bit(key);
    filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  void prefetch(std::uint32_t key) const {
    if (!slots.empty()) __builtin_prefetch(&slots[(group_hash(key) & (slots.size() / kGroup - 1)) * kGroup]);
  }
  int lookup(std::uint32_t key) {
    if (slots.empty()) return -1;
    const Slot& slot = find(key);
    return slot.line >= 0 ? slot.line : -1;
  }
  // The slot of the key, made when missing (with no line), growing the table at three quarters.
  Slot& take(std::uint32_t key) {
    if (4 * (used + 1) > 3 * slots.size()) grow();
    Slot& slot = find(key);
    if (slot.line == kFree) {
      slot.key = key;
      slot.line = kEmpty;
      ++used;
      mark(key);
    }
    return slot;
  }
  // Empties the index; its table stays for the next pass.
  void clear() {
    if (used == 0) return;
    // All ones: every slot's line kFree (a free slot's key is never read).
    static_assert(kFree == -1 && std::is_trivially_copyable_v<Slot>);
    std::memset(static_cast<void*>(slots.data()), 0xFF, slots.size() * sizeof(Slot));
    std::fill(filter.begin(), filter.end(), 0);
    used = 0;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(1024, 2 * old.size()), Slot{0, kFree});
    // 8 x slots bits: the slot count is a power of two of at least 2^10.
    filter.assign(slots.size() / 8, 0);
    filter_shift = 64 - std::countr_zero(slots.size() * 8);
    for (const Slot& s : old) {
      if (s.line != kFree) {
        find(s.key) = s;
        mark(s.key);
      }
    }
  }
};

// The own carrier cells of the vectors held that take part in the sweep (and the places of the
// vertical and horizontal ones), for their merge at the end of a pass. An entry holds the cell
// offset first (high word: the key's offset field in bits 18 and up, its row, the key less its
// offset field, in bits 0 to 16, bit 17 clear) and the vector's place among the held ones (low
// word). The entries are grouped by their offset field, in the order they came within a group,
// so that the cells within one offset field of an entry lie from its own group to the end of the
// next; a pass whose two groups side by side hold more than kWindowBound entries (many vectors in
// one offset cell) has its entries sorted instead, so that its test never grows as the square
// of a group.
constexpr std::size_t kOffsetFields = 16384;
constexpr std::size_t kWindowBound = 64;
// Below this many entries the sort costs less than going over every offset field's count.
constexpr std::size_t kGroupedFrom = 2048;
constexpr std::uint32_t kOffsetStep = 1u << 18, kRowMask = (1u << 18) - 1;
// A key's cell, offset first.
constexpr std::uint32_t offset_first(std::uint32_t key) { return (key << 18) | ((key >> 14) & 0x1FFFFu); }
// Whether the cell b, at or after a in offset order, lies within one offset field and one row of
// a: their difference plus one is 0 to 2, or that past one offset step (a row below a's borrows
// from the offset and leaves bit 17 set, which the test keeps).
constexpr bool cells_meet(std::uint32_t a, std::uint32_t b) { return ((b - a + 1u) & ~kOffsetStep) < 3u; }
constexpr std::uint32_t offset_field_of(std::uint32_t cell) { return cell >> 18; }

// The entries of each offset field are counted in a byte (a table the first-level cache holds):
// a field of 256 or more wraps its count, which the total of the counts then shows, and is
// crowded all the same.
using FieldCount = std::uint8_t;
// Whether the n entries counted lie in no two offset fields side by side of more than
// kWindowBound entries; the start of each field's group goes to starts and the counts are cleared
// (tables of kOffsetFields + 32, the last 32 clear), in one pass.
bool group_starts_plain(FieldCount* counts, std::uint32_t* starts, std::size_t n) {
  std::uint32_t widest = 0, start = 0;
  for (std::size_t o = 0; o < kOffsetFields; ++o) {
    widest = std::max<std::uint32_t>(widest, std::uint32_t{counts[o]} + counts[o + 1]);
    starts[o] = start;
    start += counts[o];
    counts[o] = 0;
  }
  return widest <= kWindowBound && start == n;
}
#if defined(__x86_64__)
// Eight fields a step with the wide vector instructions.
__attribute__((target("avx2"))) bool group_starts_wide(FieldCount* counts, std::uint32_t* starts, std::size_t n) {
  __m256i widest = _mm256_setzero_si256(), carried = _mm256_setzero_si256();
  for (std::size_t o = 0; o < kOffsetFields; o += 8) {
    const __m256i count = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + o)));
    const __m256i next = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + o + 1)));
    widest = _mm256_max_epi32(widest, _mm256_add_epi32(count, next));
    // The sums within each half by shifts, the first half's total carried to the second, and the
    // total before the step added.
    __m256i sum = _mm256_add_epi32(count, _mm256_slli_si256(count, 4));
    sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
    // The first half's total into every lane of the second.
    sum = _mm256_add_epi32(sum, _mm256_permute2x128_si256(_mm256_shuffle_epi32(sum, 0xFF), sum, 0x08));
    const __m256i start = _mm256_add_epi32(_mm256_sub_epi32(sum, count), carried);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts + o), start);
    carried = _mm256_add_epi32(carried, _mm256_permutevar8x32_epi32(sum, _mm256_set1_epi32(7)));
    if (o % 32 == 24) _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + o - 24), _mm256_setzero_si256());
  }
  const __m256i bound = _mm256_set1_epi32(static_cast<int>(kWindowBound));
  return _mm256_movemask_epi8(_mm256_cmpgt_epi32(widest, bound)) == 0 &&
         static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carried)) == n;
}
#endif
bool group_starts(FieldCount* counts, std::uint32_t* starts, std::size_t n, bool wide) {
#if defined(__x86_64__)
  if (wide) return group_starts_wide(counts, starts, n);
#endif
  (void)wide;
  return group_starts_plain(counts, starts, n);
}

// The cells (high words) of n entries.
void cells_of_entries_plain(const std::uint64_t* entries, std::size_t n, std::uint32_t* cells) {
  for (std::size_t k = 0; k < n; ++k) cells[k] = static_cast<std::uint32_t>(entries[k] >> 32);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void cells_of_entries_wide(const std::uint64_t* entries, std::size_t n,
                                                             std::uint32_t* cells) {
  const __m256i high_words = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i low = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k)), high_words);
    const __m256i high = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k + 4)), high_words);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + k), _mm256_permute2x128_si256(low, high, 0x20));
  }
  cells_of_entries_plain(entries + k, n - k, cells + k);
}
#endif
void cells_of_entries(const std::uint64_t* entries, std::size_t n, std::uint32_t* cells, bool wide) {
#if defined(__x86_64__)
  if (wide) {
    cells_of_entries_wide(entries, n, cells);
    return;
  }
#endif
  (void)wide;
  cells_of_entries_plain(entries, n, cells);
}

// Places n entries each at the place its digit names (the place moves past it), in their order.
// Four entries a step: their places are read together and those of equal digits told apart by
// the entries before them in the step, so that no place is read back just after it was written
// (a processor that reads ahead of such a write starts over).
template <typename Digit>
[[gnu::always_inline]] inline void place_by_digit(const std::uint64_t* __restrict from, std::size_t n,
                                                  std::uint64_t* __restrict to, std::uint32_t* __restrict at,
                                                  Digit digit) {
  const std::uint64_t* const end = from + (n & ~std::size_t{3});
  for (; from != end; from += 4) {
    const std::uint64_t e0 = from[0], e1 = from[1], e2 = from[2], e3 = from[3];
    const std::uint32_t d0 = digit(e0), d1 = digit(e1), d2 = digit(e2), d3 = digit(e3);
    const std::uint32_t p0 = at[d0];
    const std::uint32_t p1 = at[d1] + (d1 == d0);
    const std::uint32_t p2 = at[d2] + (d2 == d0) + (d2 == d1);
    const std::uint32_t p3 = at[d3] + (d3 == d0) + (d3 == d1) + (d3 == d2);
    // Of equal digits the later place is the larger and is written last.
    at[d0] = p0 + 1;
    at[d1] = p1 + 1;
    at[d2] = p2 + 1;
    at[d3] = p3 + 1;
    to[p0] = e0;
    to[p1] = e1;
    to[p2] = e2;
    to[p3] = e3;
  }
  for (std::size_t rest = n & 3; rest > 0; --rest, ++from) to[at[digit(*from)]++] = *from;
}

// The entries placed by their offset fields at the starts given (each start moves past its
// field's entries).
[[gnu::noinline]] void scatter_by_field(const std::uint64_t* from, std::size_t n, std::uint64_t* to,
                                        std::uint32_t* at) {
  place_by_digit(from, n, to, at, [](std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 50); });
}

struct HeldCells {
  using Entries = std::vector<std::uint64_t, UnclearedAllocator<std::uint64_t>>;
  using Words = std::vector<std::uint32_t, UnclearedAllocator<std::uint32_t>>;
  Entries entries, spare;
  // The grouped entries' cells, and room for the lists of the wide test.
  Words cells, lists;
  // The entries of each offset field, counted while held (cleared as they are grouped); once
  // grouped, the end of each field's group.
  std::vector<FieldCount> counts;
  std::vector<std::uint32_t> ends;
  bool counted = false;  // counts may be other than zero
  bool sorted = false;   // the entries are sorted, not grouped
  std::uint32_t digits[3][2049];

  void clearCounts() {
    if (counts.size() != kOffsetFields + 32) {
      counts.assign(kOffsetFields + 32, 0);
      ends.assign(kOffsetFields, 0);
    }
    else if (counted) std::fill(counts.begin(), counts.end(), FieldCount{0});
    counted = false;
  }
  // Where the group of field first starts, and where that of field last ends.
  std::size_t groupStart(std::uint32_t first) const { return first == 0 ? 0 : ends[first - 1]; }
  std::size_t groupEnd(std::uint32_t last) const { return ends[last]; }
  // Groups the entries by offset field in one pass, unless two groups side by side hold more
  // than kWindowBound entries (false: the entries stay as held, the counts cleared).
  bool group(bool wide) {
    std::uint32_t* const at = ends.data();
    counted = false;
    if (!group_starts(counts.data(), at, entries.size(), wide)) return false;
    const std::size_t n = entries.size();
    spare.resize(n);
    scatter_by_field(entries.data(), n, spare.data(), at);
    entries.swap(spare);
    cells.resize(n);
    cells_of_entries(entries.data(), n, cells.data(), wide);
    sorted = false;
    return true;
  }
  // Sorts the entries by their cells (then places) in three passes of eleven bits (the cells take
  // 32), their digits counted first.
  void sort() {
    const std::size_t n = entries.size();
    std::fill(&digits[0][0], &digits[0][0] + 3 * 2049, 0u);
    for (const std::uint64_t entry : entries) {
      ++digits[0][((entry >> 32) & 2047u) + 1];
      ++digits[1][((entry >> 43) & 2047u) + 1];
      ++digits[2][(entry >> 54) + 1];
    }
    spare.resize(n);
    for (int pass = 0; pass < 3; ++pass) {
      std::uint32_t* const at = digits[pass];
      for (std::size_t i = 1; i < 2049; ++i) at[i] += at[i - 1];
      const int shift = 32 + 11 * pass;
      place_by_digit(entries.data(), n, spare.data(), at,
                     [shift](std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> shift) & 2047u; });
      entries.swap(spare);
    }
    sorted = true;
  }
  // Once the merge has used them: the counts clear for the next pass, the entries dropped.
  void release() {
    // Grouped entries have left their counts clear.
    if (sorted) {
      for (const std::uint64_t entry : entries) counts[entry >> 50] = 0;
    }
    counted = false;
    entries.clear();
    cells.clear();
  }
};

// The vectors held are classed in blocks, their ends kept in plain arrays as they come, so that
// the classing runs over whole blocks without a branch, several vectors at a step.
constexpr std::size_t kClassBlock = 64;

struct ClassBlock {
  // The vectors as they came (inside the area), less the offsets of the area.
  std::int32_t x1[kClassBlock], y1[kClassBlock], x2[kClassBlock], y2[kClassBlock], colour[kClassBlock];
  // The ends of the record, each a word laid out as the record lays out its x and y, the key and
  // whether the vector takes part in the sweep (1).
  std::uint32_t start[kClassBlock], end[kClassBlock], key[kClassBlock], included[kClassBlock];
  // The record's last word: its flags clear and the slope.
  std::uint32_t last[kClassBlock];
};
static_assert(sizeof(Segment) == 16 && offsetof(Segment, colour) == 0 && offsetof(Segment, x1) == 4 &&
              offsetof(Segment, x2) == 8 && offsetof(Segment, released) == 12 && offsetof(Segment, slope) == 14 &&
              std::is_trivially_copyable_v<Segment>);
// Two coordinates as a word laid out in memory as two consecutive 16-bit ones, the first first.
constexpr std::uint32_t packed_pair(std::uint32_t first, std::uint32_t second) {
  return std::endian::native == std::endian::little ? first | (second << 16) : (first << 16) | second;
}

constexpr std::size_t kNoPlace = ~std::size_t{0};

bool wide_classing_available() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the constructors that would make it
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

struct Store {
  MergeOutput output = nullptr;
  std::int32_t ox = 0, oy = 0, w = 0, h = 0;
  std::int32_t d = 0;
  std::int32_t tolerance = 0;
  // The carrier cells: a slope step of 2^slope_shift and an offset step of 2^offset_shift, the
  // offset measured at the middle of the area's major axis.
  int slope_shift = 0, offset_shift = 0;
  std::int64_t middle = 0;
  int merge_all = 0;
  bool open = false;
  std::vector<Segment, UnclearedAllocator<Segment>> segments;
  std::vector<Line> lines;
  std::vector<std::vector<int>> sets;
  LineIndex index;
  // Until the store is read (held_merged false) the records are the vectors of the pass as they
  // came, record i vector i. Their merge files each vector in its turn and gives it the record
  // of its own place (in_place) for the one record a vector may make; a vector that makes none
  // leaves its record released. Once merged, further vectors of the pass merge as they come.
  bool held_merged = false;
  std::size_t in_place = kNoPlace;
  // The merge of the held vectors: each diagonal one's own carrier cell (0 for the others), the
  // filter of their cells, whether the merge passes over the index for vectors alone in their
  // cells (sparing) and whether every diagonal vector from here on takes the index all the same.
  HeldCells held_cells;
  // The vectors held last, not yet classed.
  ClassBlock pending;
  std::size_t pending_count = 0;
  bool held_since_empty = true;  // a block may have been held since the records were last emptied
  // The held vectors that merge the full way: a bit each, by place, so that they are taken in
  // their order without a sort, and a vector that joins on the way is taken in its turn.
  std::vector<std::uint64_t> joined;
  bool sparing = false;
  std::size_t sparing_at = 0;  // the held vector being merged

  // Empties the records, keeping the memory of the arrays for the next pass.
  void empty() {
    segments.clear();
    lines.clear();
    sets.clear();
    index.clear();
    held_cells.entries.clear();
    // Only a held block counts: an empty store's counts are clear already.
    if (held_since_empty || held_cells.counts.empty()) held_cells.clearCounts();
    held_since_empty = false;
    pending_count = 0;
    joined.clear();
    in_place = kNoPlace;
    held_merged = false;
    sparing = false;
  }
  std::size_t heldBytes() const {
    return segments.capacity() * sizeof(Segment) + lines.capacity() * sizeof(Line) +
           index.slots.capacity() * sizeof(LineIndex::Slot) +
           (held_cells.entries.capacity() + held_cells.spare.capacity()) * sizeof(std::uint64_t) +
           (held_cells.cells.capacity() + held_cells.lists.capacity() + held_cells.ends.capacity()) *
               sizeof(std::uint32_t) +
           held_cells.counts.capacity() * sizeof(FieldCount) +
           index.filter.capacity() * sizeof(std::uint64_t) + joined.capacity() * sizeof(std::uint64_t);
  }
};

// The memory a closed store keeps for the next plot: the arrays of a pass of some tens of
// thousands of vectors (a plot runs a store after another, and memory taken anew costs a page
// fault a page). A larger store gives its memory back when it closes.
constexpr std::size_t kKeptStoreBytes = std::size_t{4} << 20;

Store s_store;

void hold_pending();

std::uint32_t place_key(Direction direction, std::int32_t place) {
  return (static_cast<std::uint32_t>(direction) << 16) | static_cast<std::uint32_t>(place);
}
// A cell as a 14-bit field of a carrier key: cells beyond the field's range share its end cells
// (the index then holds more lines a cell there, never fewer).
std::uint32_t cell_field(std::int64_t cell) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(cell + (kCellFieldLimit + 1) / 2, 0, kCellFieldLimit));
}
std::uint32_t carrier_key(Direction direction, std::uint32_t slope_field, std::uint32_t offset_field) {
  return kCarrierKeyBit | (static_cast<std::uint32_t>(direction - kRisingSteep) << 28) | (slope_field << 14) |
         offset_field;
}

std::int32_t axis_start(const Segment& s, bool major_y) { return major_y ? s.y1 : s.x1; }
std::int32_t axis_end(const Segment& s, bool major_y) { return major_y ? s.y2 : s.x2; }

// Keeps the ends of a segment ordered along the axis.
void order_along(Segment& s, bool major_y) {
  if (axis_start(s, major_y) > axis_end(s, major_y)) {
    std::swap(s.x1, s.x2);
    std::swap(s.y1, s.y2);
  }
}

int new_segment(Segment seg) {
  if (s_store.in_place != kNoPlace) {
    s_store.segments[s_store.in_place] = seg;
    return static_cast<int>(s_store.in_place);
  }
  s_store.segments.push_back(seg);
  return static_cast<int>(s_store.segments.size() - 1);
}

// A line made of its first segment (both extents are the segment); its index.
int new_line(Segment seg, bool major_y) {
  Line line;
  line.ref[0] = line.second[0] = seg.x1;
  line.ref[1] = line.second[1] = seg.y1;
  line.ref[2] = line.second[2] = seg.x2;
  line.ref[3] = line.second[3] = seg.y2;
  line.major_y = major_y;
  line.pair[0] = new_segment(seg);
  s_store.lines.push_back(line);
  return static_cast<int>(s_store.lines.size() - 1);
}

// Merges a segment onto its line. Walking the line's sorted segments: those ending more than the
// gap before the new one are passed; the first starting more than the gap after it stops the walk
// (the new one goes before it); one containing the new segment ends the call without change;
// every other overlaps or lies within the gap: the new segment widens to cover it and absorbs it
// (the first absorbed record is reused for the merged segment, the others are released).
void merge_collinear_segment(Line& line, Segment seg) {
  const bool y = line.major_y;
  order_along(seg, y);
  const std::int32_t gap = 2 * s_store.tolerance;
  const auto absorb = [&](const Segment& cur) {
    if (axis_start(cur, y) < axis_start(seg, y)) {
      seg.x1 = cur.x1;
      seg.y1 = cur.y1;
    }
    if (axis_end(cur, y) > axis_end(seg, y)) {
      seg.x2 = cur.x2;
      seg.y2 = cur.y2;
    }
  };
  // The line's segments: inline, or its ordered set.
  const bool in_line = line.set < 0;
  int* const list = in_line ? line.pair : s_store.sets[static_cast<std::size_t>(line.set)].data();
  const std::size_t n = in_line ? static_cast<std::size_t>(-line.set)
                                : s_store.sets[static_cast<std::size_t>(line.set)].size();
  // The segments wholly before the new one and its gap: the list is sorted and disjoint, so
  // their ends rise along it.
  int* const first = std::partition_point(list, list + n, [&](int index) {
    return axis_end(s_store.segments[static_cast<std::size_t>(index)], y) + gap < axis_start(seg, y);
  });
  // The run of segments the new one touches follows.
  int* last = first;
  while (last != list + n) {
    const Segment& cur = s_store.segments[static_cast<std::size_t>(*last)];
    if (axis_start(cur, y) > axis_end(seg, y) + gap) break;
    if (last == first && axis_start(cur, y) <= axis_start(seg, y) && axis_end(cur, y) >= axis_end(seg, y)) return;
    absorb(cur);
    ++last;
  }
  const std::size_t at = static_cast<std::size_t>(first - list);
  if (first == last) {
    const int added = new_segment(seg);
    if (!in_line) {
      std::vector<int>& set = s_store.sets[static_cast<std::size_t>(line.set)];
      set.insert(set.begin() + static_cast<std::ptrdiff_t>(at), added);
    } else if (n == 1) {
      line.pair[1] = line.pair[0];
      line.pair[at] = added;
      line.set = Line::kTwoInline;
    } else {
      // A third apart: the line's segments move to an ordered set of their own.
      std::vector<int> set{line.pair[0], line.pair[1]};
      set.insert(set.begin() + static_cast<std::ptrdiff_t>(at), added);
      line.set = static_cast<int>(s_store.sets.size());
      s_store.sets.push_back(std::move(set));
    }
    return;
  }
  s_store.segments[static_cast<std::size_t>(*first)] = seg;
  for (int* it = first + 1; it != last; ++it) s_store.segments[static_cast<std::size_t>(*it)].released = true;
  if (!in_line) {
    std::vector<int>& set = s_store.sets[static_cast<std::size_t>(line.set)];
    set.erase(set.begin() + static_cast<std::ptrdiff_t>(at) + 1, set.begin() + (last - list));
  } else if (last - first == 2) {
    // Both inline segments merged into the first.
    line.set = Line::kOneInline;
  }
}

bool within_line(std::int64_t v, std::int64_t c, bool major_y, std::int32_t x, std::int32_t y, std::int32_t t) {
  const std::int64_t major = major_y ? y : x, minor = major_y ? x : y;
  const std::int64_t expect = c + v * major / kSlopeOne;
  return std::llabs(minor - expect) <= t;
}

// A diagonal segment's carrier in the frame of its class: the slope and the offset of its line at
// the middle of the major axis, both as they fall into the cells of the store.
struct Carrier {
  std::int64_t slope, offset;  // slope x 16384; offset on the minor axis
};

// Selections by masks: all ones where the condition holds.
constexpr std::int32_t pick_by_mask(std::int32_t mask, std::int32_t if_set, std::int32_t if_clear) {
  return if_clear ^ ((if_clear ^ if_set) & mask);
}

// The ends are picked by a mask, not a branch: the axes of the vectors of a plot follow no pattern.
[[gnu::always_inline]] inline Carrier carrier_of(const std::uint16_t* extent, bool major_y, std::int64_t slope) {
  const std::int32_t mask = -static_cast<std::int32_t>(major_y);
  const std::int64_t major1 = pick_by_mask(mask, extent[1], extent[0]);
  const std::int64_t minor1 = pick_by_mask(mask, extent[0], extent[1]);
  return Carrier{slope, minor1 + slope * (s_store.middle - major1) / kSlopeOne};
}

[[gnu::always_inline]] inline std::uint32_t cell_of(Direction direction, const Carrier& carrier) {
  return carrier_key(direction, cell_field(carrier.slope >> s_store.slope_shift),
                     cell_field(carrier.offset >> s_store.offset_shift));
}

// minor_d x 16384 / major_d for deltas of two places (each at most 65535 either way, major_d
// not 0), truncated: the product stays below 2^31, so the quotient is taken in 32 bits, which
// the processor divides in fewer steps than 64.
std::int64_t slope_quotient(std::int64_t minor_d, std::int64_t major_d) {
  return static_cast<std::int32_t>(minor_d * kSlopeOne) / static_cast<std::int32_t>(major_d);
}

void file_in_cell(int index, std::uint32_t cell) {
  Line& line = s_store.lines[static_cast<std::size_t>(index)];
  LineIndex::Slot& slot = s_store.index.take(cell);
  line.cell = cell;
  line.next_in_cell = slot.line;
  slot.line = index;
}

void unfile_from_cell(int index) {
  Line& line = s_store.lines[static_cast<std::size_t>(index)];
  LineIndex::Slot& slot = s_store.index.find(line.cell);
  int* link = &slot.line;
  while (*link >= 0 && *link != index) link = &s_store.lines[static_cast<std::size_t>(*link)].next_in_cell;
  if (*link == index) *link = line.next_in_cell;
  // An emptied cell keeps its slot (kEmpty): the index never removes a key.
  if (slot.line < 0) slot.line = LineIndex::kEmpty;
}

// The line takes the segment when the line through the reference extent widened to the segment
// has the segment's ends, the reference extent's and the second extent's all within the
// tolerance; the widened extent is answered in wide, its slope (by slope_quotient) in slope.
bool line_takes(const Line& line, const Segment& seg, bool major_y, std::uint16_t* wide, std::int64_t& slope) {
  for (int i = 0; i < 4; ++i) wide[i] = line.ref[i];
  if ((major_y ? seg.y1 : seg.x1) < (major_y ? wide[1] : wide[0])) {
    wide[0] = seg.x1;
    wide[1] = seg.y1;
  }
  if ((major_y ? seg.y2 : seg.x2) > (major_y ? wide[3] : wide[2])) {
    wide[2] = seg.x2;
    wide[3] = seg.y2;
  }
  const std::int64_t wmaj1 = major_y ? wide[1] : wide[0], wmin1 = major_y ? wide[0] : wide[1];
  const std::int64_t wmaj2 = major_y ? wide[3] : wide[2], wmin2 = major_y ? wide[2] : wide[3];
  if (wmaj2 == wmaj1) return false;
  const std::int64_t vv = slope_quotient(wmin2 - wmin1, wmaj2 - wmaj1);
  slope = vv;
  const std::int64_t c = wmin1 - vv * wmaj1 / kSlopeOne;
  const std::int32_t t = s_store.tolerance;
  return within_line(vv, c, major_y, seg.x1, seg.y1, t) && within_line(vv, c, major_y, seg.x2, seg.y2, t) &&
         within_line(vv, c, major_y, line.ref[0], line.ref[1], t) &&
         within_line(vv, c, major_y, line.ref[2], line.ref[3], t) &&
         within_line(vv, c, major_y, line.second[0], line.second[1], t) &&
         within_line(vv, c, major_y, line.second[2], line.second[3], t);
}

// The cell of a value and the neighbouring cell on its nearer side, as key fields: together they
// hold every value within half a cell of it.
struct NearCells {
  std::uint32_t own, near;
};
[[gnu::always_inline]] inline NearCells near_cells(std::int64_t value, int shift) {
  const std::int64_t cell = value >> shift, step = std::int64_t{1} << shift;
  // The place within the cell, against half a cell (none for a cell of one).
  const bool lower = (value & (step - 1)) < (step >> 1);
  return NearCells{cell_field(cell), cell_field(cell + 1 - 2 * static_cast<std::int64_t>(lower))};
}

// The place of the first sorted entry not below the value in [first, last): the range is halved
// with a selection rather than a branch, as the comparisons follow no pattern.
std::size_t lower_place(const std::uint64_t* sorted, std::size_t first, std::size_t last, std::uint64_t value) {
  if (first >= last) return first;
  const std::uint64_t* base = sorted + first;
  for (std::size_t n = last - first; n > 1;) {
    const std::size_t half = n / 2;
    base = base[half] < value ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - sorted) + (*base < value ? 1 : 0);
}

// The held vector of the entry, still to come and taken for alone, joins.
void join_to_come(std::uint64_t entry) {
  const std::size_t at = static_cast<std::uint32_t>(entry);
  if (at <= s_store.sparing_at) return;
  s_store.joined[at / 64] |= std::uint64_t{1} << (at % 64);
  __builtin_prefetch(&s_store.segments[at]);
}

// While the held vectors merge at the end of a pass: a line moved to the cell, where vectors
// taken for alone that are still to come may find it, makes them merge the full way: those whose
// own cells lie within one offset field and one row of the cell.
void join_vectors_near(std::uint32_t cell) {
  const HeldCells& held = s_store.held_cells;
  const std::uint32_t offset = cell & 0x3FFFu, row = (cell >> 14) & 0x1FFFFu;
  const std::uint32_t first = offset > 0 ? offset - 1 : 0;
  const std::uint32_t last = std::min<std::uint32_t>(offset + 1, kOffsetFields - 1);
  const std::uint64_t* const entries = held.entries.data();
  if (!held.sorted) {
    // The groups of the three fields: at most twice kWindowBound entries.
    for (std::size_t i = held.groupStart(first), end = held.groupEnd(last); i < end; ++i) {
      if ((held.cells[i] & kRowMask) + 1u - row <= 2u) join_to_come(entries[i]);
    }
    return;
  }
  const std::size_t n = held.entries.size();
  for (std::uint32_t o = first; o <= last; ++o) {
    const std::uint64_t low = std::uint64_t{(o << 18) | (row > 0 ? row - 1 : 0)} << 32;
    const std::uint64_t high = (std::uint64_t{(o << 18) | (row + 1)} << 32) | 0xFFFFFFFFu;
    for (std::size_t i = lower_place(entries, 0, n, low); i < n && entries[i] <= high; ++i) join_to_come(entries[i]);
  }
}

// A diagonal segment's class, merge axis and carrier.
struct DiagonalPlace {
  Direction direction;
  bool major_y;
  Carrier carrier;
};

// A slanted segment's axis from its deltas (either order of its ends): whether it falls, is nearly
// flat and takes the y axis (masks), and the sizes of its minor and major deltas along that axis.
// Without branches: the classes of vectors in a plot follow no pattern a predictor could learn.
// A vector turns to the nearly flat class when its minor delta is above 0.75 of its major one
// (a slope above 12288 / 16384 as the quotient is truncated); it then takes the x axis.
struct DiagonalAxis {
  std::int32_t falling, near_flat, major_y, minor_size, major_size;
};
[[gnu::always_inline]] inline DiagonalAxis axis_of_diagonal(const Segment& seg) {
  const auto pick = pick_by_mask;
  const std::int32_t ddx = seg.x2 - seg.x1, ddy = seg.y2 - seg.y1;
  const std::int32_t falling = (ddx ^ ddy) >> 31;
  const std::int32_t adx = ddx < 0 ? -ddx : ddx, ady = ddy < 0 ? -ddy : ddy;
  const std::int32_t steeper = -static_cast<std::int32_t>(ady > adx);
  const std::int32_t low = pick(steeper, adx, ady), high = pick(steeper, ady, adx);
  // Both products stay below 2^31.
  const std::int32_t near_flat = -static_cast<std::int32_t>(low * static_cast<std::int32_t>(kSlopeOne) >= 12289 * high);
  const std::int32_t major_y = steeper & ~near_flat;
  return DiagonalAxis{falling, near_flat, major_y, pick(major_y, adx, ady), pick(major_y, ady, adx)};
}
// Gives a slanted segment with its ends ordered by x the form the classing gives a held one: its
// slope found (the minor delta signed by the fall) and its ends turned to the order of its merge
// axis.
void class_diagonal(Segment& seg) {
  const DiagonalAxis axis = axis_of_diagonal(seg);
  const std::int32_t minor_d = (axis.minor_size ^ axis.falling) - axis.falling;
  seg.slope = static_cast<std::int16_t>(slope_quotient(minor_d, axis.major_size));
  if (axis.major_y & axis.falling) {
    std::swap(seg.x1, seg.x2);
    std::swap(seg.y1, seg.y2);
  }
}
// The place of a slanted segment in the form class_diagonal gives it.
[[gnu::always_inline]] inline DiagonalPlace place_of_diagonal(const Segment& seg) {
  const DiagonalAxis axis = axis_of_diagonal(seg);
  static constexpr Direction kClasses[2][3] = {{kRisingFlat, kRisingSteep, kRisingNearFlat},
                                               {kFallingFlat, kFallingSteep, kFallingNearFlat}};
  const Direction direction = kClasses[axis.falling & 1][(axis.near_flat & 2) | (axis.major_y & 1)];
  const std::uint16_t extent[4] = {seg.x1, seg.y1, seg.x2, seg.y2};
  return DiagonalPlace{direction, axis.major_y != 0, carrier_of(extent, axis.major_y != 0, seg.slope)};
}

// Files a slanted segment in the form class_diagonal gives it.
void store_diagonal(Segment seg) {
  const DiagonalPlace place = place_of_diagonal(seg);
  const Direction direction = place.direction;
  const bool major_y = place.major_y;
  const Carrier carrier = place.carrier;
  // The lines of the cells around the segment's carrier: the first made that takes it wins. The
  // cells are looked at one by one, their keys kept in registers.
  const NearCells slopes = near_cells(carrier.slope, s_store.slope_shift);
  const NearCells offsets = near_cells(carrier.offset, s_store.offset_shift);
  const std::uint32_t own = carrier_key(direction, slopes.own, offsets.own);
  // The segment's own cell is where a new line is filed: its group is fetched while the cells are
  // looked at.
  s_store.index.prefetch(own);
  int taker = -1;
  std::uint16_t taken_wide[4] = {};
  std::int64_t taken_slope = 0;
  const auto look = [&](std::uint32_t cell) {
    if (!s_store.index.mayHold(cell)) return;
    for (int index = s_store.index.lookup(cell); index >= 0;
         index = s_store.lines[static_cast<std::size_t>(index)].next_in_cell) {
      if (taker >= 0 && index > taker) continue;
      std::uint16_t wide[4];
      std::int64_t slope;
      if (line_takes(s_store.lines[static_cast<std::size_t>(index)], seg, major_y, wide, slope)) {
        taker = index;
        std::copy(wide, wide + 4, taken_wide);
        taken_slope = slope;
      }
    }
  };
  look(own);
  look(carrier_key(direction, slopes.own, offsets.near));
  look(carrier_key(direction, slopes.near, offsets.own));
  look(carrier_key(direction, slopes.near, offsets.near));
  if (taker < 0) {
    file_in_cell(new_line(seg, major_y), own);
    return;
  }
  Line& line = s_store.lines[static_cast<std::size_t>(taker)];
  const bool widened = !std::equal(taken_wide, taken_wide + 4, line.ref);
  std::copy(taken_wide, taken_wide + 4, line.ref);
  merge_collinear_segment(line, seg);
  if (widened) {
    // The widened line may lie in another cell now: it moves there. Its extent's slope is the one
    // its taking found.
    const std::uint32_t cell = cell_of(direction, carrier_of(line.ref, major_y, taken_slope));
    if (cell != line.cell) {
      unfile_from_cell(taker);
      file_in_cell(taker, cell);
      // A vector still to come that was taken for alone may find the line there.
      if (s_store.sparing) join_vectors_near(cell);
    }
  }
}

// A vertical or horizontal vector goes on the first line made at its place (its x, its y); a
// point is filed as vertical, by its x.
void store_vertical_or_horizontal(const Segment& seg) {
  const bool vertical = seg.x1 == seg.x2;
  const std::uint32_t key = place_key(vertical ? kVertical : kHorizontal, vertical ? seg.x1 : seg.y1);
  const int found = s_store.index.lookup(key);
  if (found >= 0) {
    merge_collinear_segment(s_store.lines[static_cast<std::size_t>(found)], seg);
    return;
  }
  const int made = new_line(seg, vertical);
  s_store.index.take(key).line = made;
}

// Files a vector as it comes: on its line, or as a segment of its own.
void file_vector(Segment seg) {
  if (seg.x1 == seg.x2 || seg.y1 == seg.y2) {
    store_vertical_or_horizontal(seg);
  } else if (s_store.merge_all) {
    store_diagonal(seg);
  } else {
    new_segment(seg);
  }
}

// Files held vector i in its turn: its record is the segment as the classing made it (a slanted
// one's ends turned to the order of its merge axis, its slope found).
[[gnu::noinline]] void file_held_vector(std::size_t i) {
  Segment& record = s_store.segments[i];
  // Handed on in registers, as two words read before the record changes (a part of a copy in
  // memory read back just after the copy waits for it).
  std::uint64_t words[2];
  std::memcpy(words, &record, sizeof words);
  Segment seg;
  std::memcpy(static_cast<void*>(&seg), words, sizeof seg);
  record.released = true;
  s_store.in_place = i;
  file_vector(seg);
  s_store.in_place = kNoPlace;
}

// Merges the held vectors as they would have merged one by one, and lets the rest of the pass
// merge as it comes.
void merge_held_as_they_came() {
  if (s_store.held_merged) return;
  hold_pending();
  s_store.held_merged = true;
  for (std::size_t i = 0; i < s_store.segments.size(); ++i) file_held_vector(i);
}

// The records and keys of a block of vectors inside the area: each vector has its ends ordered
// by x, then y, and its key: a vertical or horizontal vector's place (a point is filed as
// vertical, by its x), a slanted one's own carrier cell as cell_of gives it, its ends turned to
// the order of its merge axis and its slope found as class_diagonal finds them (and its class and
// carrier as place_of_diagonal then finds them). A slanted vector takes part in the sweep only
// when every direction merges.
[[gnu::always_inline]] inline void class_block_body(ClassBlock& b, std::int32_t merge_all, int slope_shift,
                                                    int offset_shift, std::int32_t middle) {
  const auto pick = pick_by_mask;
  constexpr std::int32_t kFieldLimit = static_cast<std::int32_t>(kCellFieldLimit), kBias = (kFieldLimit + 1) / 2;
  constexpr std::int32_t kOne = static_cast<std::int32_t>(kSlopeOne);
  // Shifts of 31 or more leave the sign alone, as the shift of a wider value would.
  slope_shift = std::min(slope_shift, 31);
  offset_shift = std::min(offset_shift, 31);
  for (std::size_t i = 0; i < kClassBlock; ++i) {
    const std::int32_t ax = b.x1[i], ay = b.y1[i], bx = b.x2[i], by = b.y2[i];
    // Ordered by x, then y: the deltas of the ordered ends (the ends themselves are picked once,
    // with the turn below).
    const std::int32_t ddx = bx - ax, ddy = by - ay;
    const std::int32_t order = (ddx >> 31) | (-static_cast<std::int32_t>(ddx == 0) & (ddy >> 31));
    const std::int32_t dx = (ddx ^ order) - order, dy = (ddy ^ order) - order;
    const std::int32_t vertical = -static_cast<std::int32_t>(dx == 0);
    const std::int32_t axis = vertical | -static_cast<std::int32_t>(dy == 0);
    const std::int32_t falling = dy >> 31;
    const std::int32_t ady = (dy ^ falling) - falling;
    const std::int32_t steeper = -static_cast<std::int32_t>(ady > dx);
    const std::int32_t low = pick(steeper, dx, ady), high = pick(steeper, ady, dx);
    // Both products stay below 2^31.
    const std::int32_t near_flat = -static_cast<std::int32_t>(low * kOne >= 12289 * high);
    const std::int32_t major_y = steeper & ~near_flat;
    const std::int32_t minor_d = pick(major_y, dx, dy);
    // A vertical or horizontal vector's quotient is not used: its divisor is kept from zero.
    const std::int32_t major_d = pick(axis, 1, pick(major_y, dy, dx));
    // The quotient in doubles is exact once truncated: both terms are below 2^31, so the rounding
    // stays far below the distance 1 / major_d of an inexact quotient from a whole number.
    const std::int32_t v =
        static_cast<std::int32_t>(static_cast<double>(minor_d * kOne) / static_cast<double>(major_d));
    const std::int32_t turn = major_y & falling & ~axis & merge_all;
    // The record's ends: ordered, then turned.
    const std::int32_t flip = order ^ turn;
    const std::int32_t sx1 = pick(flip, bx, ax), sy1 = pick(flip, by, ay);
    // The offset at the middle of the major axis: |v| < 2^15, so the product stays below 2^31;
    // its quotient by 16384 is truncated as a division truncates.
    const std::int32_t major1 = pick(major_y, sy1, sx1), minor1 = pick(major_y, sx1, sy1);
    const std::int32_t product = v * (middle - major1);
    const std::int32_t offset = minor1 + ((product + ((product >> 31) & (kOne - 1))) >> 14);
    // The class less kRisingSteep: rising steep 0, flat 1, nearly flat 2; falling flat 3, nearly
    // flat 4, steep 5 (the nearly flat class never takes the y axis).
    const std::int32_t class_field = (near_flat & 1) + 1 - (major_y & 1) + (falling & (2 + (major_y & 3)));
    const std::int32_t slope_field = std::clamp((v >> slope_shift) + kBias, 0, kFieldLimit);
    const std::int32_t offset_field = std::clamp((offset >> offset_shift) + kBias, 0, kFieldLimit);
    const std::int32_t carrier =
        static_cast<std::int32_t>(kCarrierKeyBit) | (class_field << 28) | (slope_field << 14) | offset_field;
    // A vertical vector's x, a horizontal one's y, is the same at both ends.
    const std::int32_t place = pick(vertical, static_cast<std::int32_t>(kVerticalPlaceBits) | ax,
                                    static_cast<std::int32_t>(kHorizontalPlaceBits) | ay);
    b.key[i] = static_cast<std::uint32_t>(pick(axis, place, carrier));
    b.start[i] = packed_pair(static_cast<std::uint32_t>(sx1), static_cast<std::uint32_t>(sy1));
    b.end[i] =
        packed_pair(static_cast<std::uint32_t>(pick(flip, ax, bx)), static_cast<std::uint32_t>(pick(flip, ay, by)));
    b.included[i] = static_cast<std::uint32_t>(axis | merge_all) & 1u;
    b.last[i] = packed_pair(0, static_cast<std::uint32_t>(v) & 0xFFFFu);
  }
}

// The classing built for the processor's wide vector instructions where it has them (eight
// vectors a step, as class_block_body classes one), else for the plain ones.
#if defined(__x86_64__)
static_assert(std::endian::native == std::endian::little);
// A carrier key's top bit and class field (the class less kRisingSteep, as the plain classing
// finds it: 1 + near_flat - major_y, and for a falling vector 2 + 3 major_y more) by the number
// falling x 4 + major_y x 2 + not_near_flat, each 0 or 1, at the lane of that number negated.
constexpr std::array<std::uint32_t, 8> kWideClassBits = [] {
  std::array<std::uint32_t, 8> bits{};
  for (std::uint32_t n = 0; n < 8; ++n) {
    const std::uint32_t falling = n >> 2, major_y = (n >> 1) & 1, not_near_flat = n & 1;
    const std::uint32_t class_field = 2 - not_near_flat - major_y + falling * (2 + 3 * major_y);
    bits[(8 - n) % 8] = kCarrierKeyBit | (class_field << 28);
  }
  return bits;
}();
// pick(mask, if_set, if_clear) of the plain classing, eight lanes.
__attribute__((target("avx2"))) inline __m256i wide_pick(__m256i mask, __m256i if_set, __m256i if_clear) {
  // Each mask lane is all ones or all zeros: its sign picks as well as its bytes.
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(if_clear), _mm256_castsi256_ps(if_set), _mm256_castsi256_ps(mask)));
}
// A cell field of eight values: shifted, biased and clamped to the field.
__attribute__((target("avx2"))) inline __m256i wide_field(__m256i value, __m128i count, __m256i bias, __m256i limit) {
  const __m256i biased = _mm256_add_epi32(_mm256_sra_epi32(value, count), bias);
  return _mm256_min_epi32(_mm256_max_epi32(biased, _mm256_setzero_si256()), limit);
}
__attribute__((target("avx2"))) inline __m256i wide_load(const std::int32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline void wide_store(std::uint32_t* at, __m256i words) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
}
__attribute__((target("avx2"))) void class_block_wide(ClassBlock& b, std::int32_t merge_all, int slope_shift,
                                                      int offset_shift, std::int32_t middle) {
  constexpr std::int32_t kFieldLimit = static_cast<std::int32_t>(kCellFieldLimit), kBias = (kFieldLimit + 1) / 2;
  const __m128i slope_count = _mm_cvtsi32_si128(std::min(slope_shift, 31));
  const __m128i offset_count = _mm_cvtsi32_si128(std::min(offset_shift, 31));
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i merge = _mm256_set1_epi32(merge_all), mid = _mm256_set1_epi32(middle);
  const __m256i bias = _mm256_set1_epi32(kBias), limit = _mm256_set1_epi32(kFieldLimit);
  const __m256i below_one = _mm256_set1_epi32(kSlopeOne - 1);
  // The factor is hidden from the compiler, which would multiply by it in four shifts and adds.
  __m256i near_flat_factor = _mm256_set1_epi32(12289);
  asm("" : "+x"(near_flat_factor));
  const __m256i class_bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWideClassBits.data()));
  const __m256i vertical_bits = _mm256_set1_epi32(static_cast<std::int32_t>(kVerticalPlaceBits));
  const __m256i horizontal_bits = _mm256_set1_epi32(static_cast<std::int32_t>(kHorizontalPlaceBits));
  static_assert(kClassBlock % 8 == 0);
  for (std::size_t i = 0; i < kClassBlock; i += 8) {
    const __m256i ax = wide_load(b.x1 + i), ay = wide_load(b.y1 + i);
    const __m256i bx = wide_load(b.x2 + i), by = wide_load(b.y2 + i);
    const __m256i ddx = _mm256_sub_epi32(bx, ax), ddy = _mm256_sub_epi32(by, ay);
    // The ends ordered by x, then y (order -1 where they turn); dx and ady the sizes of the deltas;
    // the delta in y of the ordered ends signed_dy, but zero for a vertical vector (whose ordered
    // delta is not negative), so that its sign is the vector's falling.
    const __m256i vertical = _mm256_cmpeq_epi32(ddx, zero);
    const __m256i order =
        _mm256_or_si256(_mm256_srai_epi32(ddx, 31), _mm256_and_si256(vertical, _mm256_srai_epi32(ddy, 31)));
    const __m256i dx = _mm256_abs_epi32(ddx);
    const __m256i signed_dy = _mm256_sign_epi32(ddy, ddx);
    const __m256i falling = _mm256_srai_epi32(signed_dy, 31);
    const __m256i ady = _mm256_abs_epi32(ddy);
    const __m256i steeper = _mm256_cmpgt_epi32(ady, dx);
    const __m256i low = _mm256_min_epi32(dx, ady), high = _mm256_max_epi32(dx, ady);
    // Vertical or horizontal (or a point): one of the deltas is zero.
    const __m256i axis = _mm256_cmpeq_epi32(low, zero);
    // Not nearly flat: 12289 x high > low x 16384, both below 2^31.
    const __m256i not_near_flat =
        _mm256_cmpgt_epi32(_mm256_mullo_epi32(high, near_flat_factor), _mm256_slli_epi32(low, 14));
    const __m256i major_y = _mm256_and_si256(steeper, not_near_flat);
    // The quotient's sign is the sign of dy on either axis: it is taken of the sizes, then signed
    // (a vertical or horizontal vector's, unused, may be zeroed).
    const __m256i minor_size = wide_pick(major_y, dx, ady);
    const __m256i major_size = wide_pick(axis, one, wide_pick(major_y, ady, dx));
    const __m256i v = _mm256_sign_epi32(slope_quotient_wide(minor_size, major_size), signed_dy);
    // A vertical vector does not fall, a horizontal one or a point does not take the y axis: a
    // vector that turns is slanted.
    const __m256i turn = _mm256_and_si256(_mm256_and_si256(major_y, falling), merge);
    const __m256i flip = _mm256_xor_si256(order, turn);
    const __m256i sx1 = wide_pick(flip, bx, ax), sy1 = wide_pick(flip, by, ay);
    const __m256i major1 = wide_pick(major_y, sy1, sx1), minor1 = wide_pick(major_y, sx1, sy1);
    const __m256i product = _mm256_mullo_epi32(v, _mm256_sub_epi32(mid, major1));
    const __m256i offset = _mm256_add_epi32(
        minor1,
        _mm256_srai_epi32(_mm256_add_epi32(product, _mm256_and_si256(_mm256_srai_epi32(product, 31), below_one)), 14));
    // The class's key bits from a table, by falling x 4 + major_y x 2 + not_near_flat: their masks
    // (0 or -1) so added give that number negated, whose low three bits pick the table's lane.
    const __m256i class_index = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(falling, 2), major_y),
                                                 _mm256_add_epi32(major_y, not_near_flat));
    const __m256i carrier = _mm256_or_si256(
        _mm256_permutevar8x32_epi32(class_bits, class_index),
        _mm256_or_si256(_mm256_slli_epi32(wide_field(v, slope_count, bias, limit), 14),
                        wide_field(offset, offset_count, bias, limit)));
    const __m256i place =
        wide_pick(vertical, _mm256_or_si256(vertical_bits, ax), _mm256_or_si256(horizontal_bits, ay));
    wide_store(b.key + i, wide_pick(axis, place, carrier));
    wide_store(b.start + i, _mm256_or_si256(sx1, _mm256_slli_epi32(sy1, 16)));
    wide_store(b.end + i,
               _mm256_or_si256(wide_pick(flip, ax, bx), _mm256_slli_epi32(wide_pick(flip, ay, by), 16)));
    wide_store(b.included + i, _mm256_and_si256(_mm256_or_si256(axis, merge), one));
    wide_store(b.last + i, _mm256_slli_epi32(v, 16));
  }
}
#endif
[[gnu::noinline]] void class_block_plain(ClassBlock& b, std::int32_t merge_all, int slope_shift, int offset_shift,
                                         std::int32_t middle) {
  class_block_body(b, merge_all, slope_shift, offset_shift, middle);
}
void class_block(ClassBlock& b, std::int32_t merge_all, int slope_shift, int offset_shift, std::int32_t middle) {
#if defined(__x86_64__)
  static const bool available = wide_classing_available();
  if (g_merge_store_wide_classing && available) {
    class_block_wide(b, merge_all, slope_shift, offset_shift, middle);
    return;
  }
#endif
  class_block_plain(b, merge_all, slope_shift, offset_shift, middle);
}

// The vector of the entry joins. Its record is fetched now, while the test goes on: the merge
// reads the records that joined in their order, one a vector after a chain of steps the
// processor cannot run ahead of.
void join_held(std::uint64_t entry) {
  const std::uint32_t at = static_cast<std::uint32_t>(entry);
  s_store.joined[at / 64] |= std::uint64_t{1} << (at % 64);
  __builtin_prefetch(&s_store.segments[at]);
}

// The test of the grouped cells: each cell against those after it in its own group and the
// next (the groups after those are more than one offset field away); a pair within one row
// joins both vectors. Cell i against the cells from place from on within one offset field:
void join_after(const HeldCells& held, std::size_t i, std::size_t from) {
  const std::uint32_t* const cells = held.cells.data();
  const std::size_t n = held.cells.size();
  const std::uint32_t cell = cells[i];
  for (std::size_t m = from; m < n && offset_field_of(cells[m]) - offset_field_of(cell) <= 1; ++m) {
    if (cells_meet(cell, cells[m])) {
      join_held(held.entries[i]);
      join_held(held.entries[m]);
    }
  }
}
void test_grouped_plain(const HeldCells& held) {
  for (std::size_t i = 0; i < held.cells.size(); ++i) join_after(held, i, i + 1);
}
// The cells of the lanes set, each from its own place plus shift on, looked at one by one.
void join_lanes(const HeldCells& held, std::size_t first, unsigned lanes, std::size_t shift) {
  for (; lanes != 0; lanes &= lanes - 1) {
    const std::size_t i = first + static_cast<std::size_t>(std::countr_zero(lanes));
    join_after(held, i, i + shift);
  }
}
#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i eight_cells(const std::uint32_t* cells, std::size_t at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + at));
}
// The lanes of the eight cells from place first that may meet one of the eight cells from their
// own place plus (from - first) on: cells_meet, signed (with the top bit of the difference
// cleared too, so that a cell 8192 offset fields on may pass: join_after sets it aside).
__attribute__((target("avx2"), always_inline)) inline unsigned may_meet_lanes(const std::uint32_t* cells,
                                                                              std::size_t first, std::size_t from) {
  const __m256i before = _mm256_sub_epi32(eight_cells(cells, first), _mm256_set1_epi32(1));
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(~kOffsetStep & 0x7FFFFFFFu)), three = _mm256_set1_epi32(3);
  __m256i meet = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (std::size_t step = 0; step < 8; ++step) {
    const __m256i apart = _mm256_and_si256(_mm256_sub_epi32(eight_cells(cells, from + step), before), keep);
    meet = _mm256_or_si256(meet, _mm256_cmpgt_epi32(three, apart));
  }
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(meet)));
}
// The lanes of the eight cells from place first whose cell at their own place plus (at - first)
// lies in their offset field or the next.
__attribute__((target("avx2"), always_inline)) inline unsigned going_on_lanes(const std::uint32_t* cells,
                                                                              std::size_t first, std::size_t at) {
  const __m256i fields = _mm256_sub_epi32(_mm256_srli_epi32(eight_cells(cells, at), 18),
                                          _mm256_srli_epi32(eight_cells(cells, first), 18));
  return static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(2), fields))));
}
// Eight cells at a time with the wide vector instructions, each against the eight after it (any
// past the next group fail the test): eight steps of eight lanes, one a distance. Only the cells
// that may meet one are looked at one by one, over all the cells after them; the blocks of eight
// with cells whose next group goes on past the eight are listed, with those cells, and taken
// eight further in a pass of their own, and so on. The cells near the end are looked at one by
// one.
__attribute__((target("avx2"))) void test_grouped_wide(HeldCells& held) {
  const std::size_t n = held.cells.size();
  const std::uint32_t* const cells = held.cells.data();
  const std::size_t blocks = n / 8 + 1;
  held.lists.resize(6 * blocks);
  // A listed block: its first place and its lanes going on, or those that may meet.
  std::uint32_t* going = held.lists.data();
  std::uint32_t* further = going + 2 * blocks;
  std::uint32_t* met = further + 2 * blocks;
  std::size_t listed = 0, meeting = 0, first = 0;
  // The blocks with cells that may meet are listed too and looked at after each pass, which then
  // takes no branch it cannot foresee.
  const auto list_meeting = [&](std::size_t block, unsigned meet) {
    met[2 * meeting] = static_cast<std::uint32_t>(block);
    met[2 * meeting + 1] = meet;
    meeting += meet != 0;
  };
  const auto join_listed = [&] {
    for (std::size_t k = 0; k < meeting; ++k) join_lanes(held, met[2 * k], met[2 * k + 1], 1);
    meeting = 0;
  };
  // The lanes are read up to place first + 16 (the look at whether a cell's group goes on).
  for (; first + 17 <= n; first += 8) {
    const unsigned meet = may_meet_lanes(cells, first, first + 1);
    const unsigned on = going_on_lanes(cells, first, first + 9) & ~meet;
    list_meeting(first, meet);
    going[2 * listed] = static_cast<std::uint32_t>(first);
    going[2 * listed + 1] = on;
    listed += on != 0;
  }
  join_listed();
  for (std::size_t i = first; i < n; ++i) join_after(held, i, i + 1);
  // The lanes looked at from each cell's place plus shift on.
  for (std::size_t shift = 9; listed != 0; shift += 8) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < listed; ++k) {
      const std::size_t block = going[2 * k];
      const unsigned lanes = going[2 * k + 1];
      if (block + shift + 16 > n) {
        join_lanes(held, block, lanes, shift);
        continue;
      }
      const unsigned meet = may_meet_lanes(cells, block, block + shift) & lanes;
      const unsigned on = going_on_lanes(cells, block, block + shift + 8) & lanes & ~meet;
      list_meeting(block, meet);
      further[2 * kept] = static_cast<std::uint32_t>(block);
      further[2 * kept + 1] = on;
      kept += on != 0;
    }
    join_listed();
    std::swap(going, further);
    listed = kept;
  }
}
#endif

// The sweep over the sorted cells (the road of a pass with a crowded offset field): each cell
// against the one before it in the same offset field, and a field followed by the next field
// against it; cells within one row of each other make both vectors merge the full way. A field
// followed by the next finds its start only then (the look at the next field goes over the whole
// field all the same).
std::uint64_t field_of(std::uint64_t entry) { return entry >> 50; }
std::int64_t row_of(std::uint64_t entry) { return static_cast<std::int64_t>((entry >> 32) & kRowMask); }
// Whether cell i may meet the one before it or the field before its own (i > 0): a cell at most
// one row above the one before it, or a field one above.
[[gnu::always_inline]] inline bool may_meet_before(const std::uint64_t* cells, std::size_t i) {
  const std::uint64_t cell = cells[i] >> 32, before = cells[i - 1] >> 32;
  return (cell - before <= 1) | ((cell >> 18) == (before >> 18) + 1);
}
// Cell i against the one before it and, at the start of a field that follows the field before
// it, that field against its own.
[[gnu::noinline]] void sweep_at(const std::uint64_t* cells, std::size_t n, std::size_t i) {
  const std::uint64_t cell = cells[i] >> 32, before = cells[i - 1] >> 32;
  const std::uint64_t field_before = before >> 18, field = cell >> 18;
  if (field == field_before) {
    if (cell - before <= 1) {
      join_held(cells[i]);
      join_held(cells[i - 1]);
    }
    return;
  }
  if (field != field_before + 1) return;
  // The field ending before i against the field starting at i.
  std::size_t field_start = i - 1;
  while (field_start > 0 && field_of(cells[field_start - 1]) == field_before) --field_start;
  std::size_t end_of_next = i;
  while (end_of_next < n && field_of(cells[end_of_next]) == field) ++end_of_next;
  std::size_t j = i;
  for (std::size_t k = field_start; k < i; ++k) {
    const std::int64_t row = row_of(cells[k]);
    while (j < end_of_next && row_of(cells[j]) < row - 1) ++j;
    for (std::size_t m = j; m < end_of_next && row_of(cells[m]) <= row + 1; ++m) {
      join_held(cells[k]);
      join_held(cells[m]);
    }
  }
}
// The loop goes once over the cells from place from (at least 1) with no branch it cannot
// foresee.
void sweep_plain(const std::uint64_t* cells, std::size_t n, std::size_t from = 1) {
  for (std::size_t i = from; i < n; ++i) {
    if (may_meet_before(cells, i)) [[unlikely]] sweep_at(cells, n, i);
  }
}
#if defined(__x86_64__)
// Four cells a step with the wide vector instructions: the cells that may meet the one before them
// or the field before their own are found together, and only those are looked at one by one. The
// cells are sorted, so each is at least the one before it and their difference compares signed.
__attribute__((target("avx2"))) void sweep_wide(const std::uint64_t* cells, std::size_t n) {
  std::size_t i = 1;
  const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
  for (; i + 4 <= n; i += 4) {
    const __m256i cell = _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i)), 32);
    const __m256i before =
        _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i - 1)), 32);
    const __m256i near = _mm256_cmpgt_epi64(two, _mm256_sub_epi64(cell, before));
    const __m256i next_field =
        _mm256_cmpeq_epi64(_mm256_sub_epi64(_mm256_srli_epi64(cell, 18), _mm256_srli_epi64(before, 18)), one);
    unsigned mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(near, next_field))));
    while (mask != 0) [[unlikely]] {
      sweep_at(cells, n, i + static_cast<std::size_t>(std::countr_zero(mask)));
      mask &= mask - 1;
    }
  }
  sweep_plain(cells, n, i);
}
#endif

// Marks the held vectors whose own cells have another's within one offset field and one row:
// the entries grouped and tested when there are at least grouped_from of them and no field is
// crowded, else sorted and swept; by the wide vector instructions where the processor has them
// and wide is set.
void find_joined(std::size_t grouped_from, bool wide) {
  HeldCells& held = s_store.held_cells;
  s_store.joined.assign((s_store.segments.size() + 63) / 64, 0);
#if defined(__x86_64__)
  static const bool available = wide_classing_available();
  wide = wide && available;
#else
  wide = false;
#endif
  if (held.entries.size() >= grouped_from && held.group(wide)) {
#if defined(__x86_64__)
    if (wide) {
      test_grouped_wide(held);
      return;
    }
#endif
    test_grouped_plain(held);
    return;
  }
  held.sort();
  const std::uint64_t* const cells = held.entries.data();
  const std::size_t n = held.entries.size();
#if defined(__x86_64__)
  if (wide) {
    sweep_wide(cells, n);
    return;
  }
#endif
  sweep_plain(cells, n);
}

// Merges the held vectors at the end of the pass, with the same result as one by one. A diagonal
// vector can only meet lines filed in the cells within one cell of its own carrier cell (slope
// and offset), made by vectors whose own cells lie there, or moved there by a widening; a
// vertical or horizontal one only the vectors at its own place. A vector with no other vector's
// own cell (or place) in that neighbourhood is alone: it makes a line that no vector meets, and
// takes none, unless a line moves near it before it comes. So the own cells are grouped (or
// sorted) first, and a test over them finds the vectors that are not alone; the others keep
// their records as held (a diagonal one with its ends turned to the order of its merge axis, as
// its segment has them). Those that join merge in their turn; a line that moves near vectors
// alone still to come makes them join.
void merge_held_at_the_end() {
  if (s_store.held_merged) return;
  hold_pending();
  s_store.held_merged = true;
  find_joined(kGroupedFrom, g_merge_store_wide_classing);
  std::vector<std::uint64_t>& joined = s_store.joined;
  // The vectors that joined, in their turn, with those that join on the way (always past the
  // one being merged: its word is read again after each).
  s_store.sparing = true;
  for (std::size_t word = 0; word < joined.size(); ++word) {
    while (const std::uint64_t bits = joined[word]) {
      joined[word] = bits & (bits - 1);
      const std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      s_store.sparing_at = i;
      file_held_vector(i);
    }
  }
  s_store.sparing = false;
  s_store.held_cells.release();
  joined.clear();
}

int shift_for(std::int64_t step) {
  int shift = 0;
  while ((std::int64_t{1} << (shift + 1)) <= step) ++shift;
  return shift;
}

}  // namespace

std::size_t g_merge_store_limit = kMergeStoreLimit;
bool g_merge_store_wide_classing = wide_classing_available();

void reset_vector_merge_store_state() {
  s_store = Store{};
  g_merge_store_limit = kMergeStoreLimit;
  g_merge_store_wide_classing = wide_classing_available();
}
TR_REGISTER_STATE_RESET(reset_vector_merge_store_state, kResetRankProgram);

void begin_vector_store(MergeOutput output, std::int32_t offset_x, std::int32_t offset_y, std::int32_t width,
                        std::int32_t height, std::int32_t tolerance, int merge_all) {
  s_store.empty();
  s_store.output = output;
  s_store.ox = offset_x;
  s_store.oy = offset_y;
  s_store.w = std::clamp(width, 0, 65535);
  s_store.h = std::clamp(height, 0, 65535);
  s_store.d = std::max(s_store.w, s_store.h);
  s_store.tolerance = tolerance < 0 ? 0 : tolerance;
  // An offset cell of some four tolerances (at least 16 steps); a slope cell whose slope turns a
  // line by about one offset cell over the area. Collinear segments, however far apart, have
  // carriers within half a cell of each other once they are long enough to give their direction
  // to that precision; shorter ones find their lines when they lie close to them.
  s_store.offset_shift = shift_for(std::max<std::int64_t>(16, 4 * (std::int64_t{s_store.tolerance} + 1)));
  const std::int64_t offset_cell = std::int64_t{1} << s_store.offset_shift;
  s_store.slope_shift = shift_for(std::max<std::int64_t>(1, offset_cell * kSlopeOne / std::max(1, s_store.d)));
  s_store.middle = s_store.d / 2;
  s_store.merge_all = merge_all;
  s_store.open = true;
}

int stored_segment_count() {
  merge_held_as_they_came();
  int n = 0;
  for (const Segment& s : s_store.segments) n += s.released ? 0 : 1;
  return n;
}

namespace {

// Whether the vector, less the area's offsets, lies inside the area (a negative place compares
// above it as unsigned).
bool inside_area(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const std::uint32_t w = static_cast<std::uint32_t>(s_store.w), h = static_cast<std::uint32_t>(s_store.h);
  return (static_cast<std::uint32_t>(x1) <= w) & (static_cast<std::uint32_t>(x2) <= w) &
         (static_cast<std::uint32_t>(y1) <= h) & (static_cast<std::uint32_t>(y2) <= h);
}

// Puts a vector inside the area (less its offsets) at the place of the pending block.
inline void put_pending(std::size_t at, int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  ClassBlock& b = s_store.pending;
  b.x1[at] = x1;
  b.y1[at] = y1;
  b.x2[at] = x2;
  b.y2[at] = y2;
  b.colour[at] = colour;
}

// Files one vector past the held ones: merged as it comes, or with the store full sent on.
int store_one_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  x1 -= s_store.ox;
  x2 -= s_store.ox;
  y1 -= s_store.oy;
  y2 -= s_store.oy;
  const bool inside = inside_area(x1, y1, x2, y2);
  TR_ASSERT(inside);
  if (!inside) return 0;
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  Segment seg{colour, static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1),
              static_cast<std::uint16_t>(x2), static_cast<std::uint16_t>(y2), false, 0};
  // A pass that reaches the bound merges what it holds (never more segments than vectors, and no
  // later vector looks at them) and sends the rest on unmerged.
  merge_held_at_the_end();
  if (s_store.segments.size() >= g_merge_store_limit) {
    if (!s_store.output) return 0;
    return s_store.output(colour, seg.x1 + s_store.ox, seg.y1 + s_store.oy, seg.x2 + s_store.ox, seg.y2 + s_store.oy) ==
                   -1
               ? -1
               : 0;
  }
  if (s_store.merge_all && x1 != x2 && y1 != y2) class_diagonal(seg);
  file_vector(seg);
  return 0;
}

// Writes the records of a classed block at records (room for the whole block): colour, ends,
// flags clear and slope. Four records are four words each of four vectors, interleaved.
void write_records(const ClassBlock& b, Segment* const records) {
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(kClassBlock % 4 == 0);
  for (; i < kClassBlock; i += 4) {
    const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.colour + i));
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.start + i));
    const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.end + i));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.last + i));
    const __m128i low = _mm_unpacklo_epi32(colour, start), high = _mm_unpackhi_epi32(colour, start);
    const __m128i low_end = _mm_unpacklo_epi32(end, last), high_end = _mm_unpackhi_epi32(end, last);
    __m128i* const at = reinterpret_cast<__m128i*>(records + i);
    _mm_storeu_si128(at, _mm_unpacklo_epi64(low, low_end));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi64(low, low_end));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi64(high, high_end));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi64(high, high_end));
  }
#endif
  for (; i < kClassBlock; ++i) {
    const std::uint32_t words[4] = {static_cast<std::uint32_t>(b.colour[i]), b.start[i], b.end[i], b.last[i]};
    std::memcpy(static_cast<void*>(records + i), words, sizeof words);
  }
}

#if defined(__x86_64__)
// The entries of a whole block whose vectors all take part in the sweep, eight a step with the
// wide vector instructions, in their order from place first on (false: some do not).
__attribute__((target("avx2"))) bool entries_of_whole_block_wide(const ClassBlock& b, std::uint32_t first,
                                                                  std::uint64_t* entries) {
  __m256i all = _mm256_set1_epi32(1);
  for (std::size_t i = 0; i < kClassBlock; i += 8) {
    all = _mm256_and_si256(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.included + i)));
  }
  if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(all, 31))) != 0xFF) return false;
  const __m256i row_bits = _mm256_set1_epi32(0x1FFFF);
  __m256i places =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  for (std::size_t i = 0; i < kClassBlock; i += 8) {
    const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.key + i));
    const __m256i cell =
        _mm256_or_si256(_mm256_slli_epi32(key, 18), _mm256_and_si256(_mm256_srli_epi32(key, 14), row_bits));
    const __m256i low = _mm256_unpacklo_epi32(places, cell), high = _mm256_unpackhi_epi32(places, cell);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + i), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + i + 4), _mm256_permute2x128_si256(low, high, 0x31));
    places = _mm256_add_epi32(places, _mm256_set1_epi32(8));
  }
  return true;
}
#endif

// The entries of a classed block of m vectors held from place first on: each vector that takes
// part in the sweep its entry, counted by its offset field for the grouping.
void hold_entries(const ClassBlock& b, std::size_t first, std::size_t m) {
  HeldCells& cells = s_store.held_cells;
  std::size_t entry_at = cells.entries.size();
  cells.entries.resize(entry_at + m);
  std::uint64_t* const entries = cells.entries.data();
  FieldCount* const counts = cells.counts.data();
  cells.counted = true;
#if defined(__x86_64__)
  static const bool available = wide_classing_available();
  if (m == kClassBlock && g_merge_store_wide_classing && available &&
      entries_of_whole_block_wide(b, static_cast<std::uint32_t>(first), entries + entry_at)) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kClassBlock; ++i) ++counts[b.key[i] & 0x3FFFu];
    return;
  }
#endif
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint32_t key = b.key[i], included = b.included[i];
    entries[entry_at] = (std::uint64_t{offset_first(key)} << 32) | (first + i);
    counts[key & 0x3FFFu] = static_cast<FieldCount>(counts[key & 0x3FFFu] + included);
    entry_at += included;
  }
  cells.entries.resize(entry_at);
}

// Classes the pending vectors and holds them for the merge at the end of the pass: each record
// has its ends ordered by x, then y (a slanted vector's turned to the order of its merge axis
// when every direction merges), and the entries of the block are held.
void hold_pending() {
  const std::size_t m = s_store.pending_count;
  if (m == 0) return;
  s_store.pending_count = 0;
  s_store.held_since_empty = true;
  ClassBlock& b = s_store.pending;
  // The rest of the block: points, never kept.
  for (std::size_t i = m; i < kClassBlock; ++i) b.x1[i] = b.y1[i] = b.x2[i] = b.y2[i] = 0;
  class_block(b, -static_cast<std::int32_t>(s_store.merge_all != 0), s_store.slope_shift, s_store.offset_shift,
              static_cast<std::int32_t>(s_store.middle));
  auto& held = s_store.segments;
  const std::size_t first = held.size();
  // Written once, where they are held: the room of a whole block is taken (its memory is not
  // cleared first) and the part past the block's vectors given back.
  held.resize(first + kClassBlock);
  write_records(b, held.data() + first);
  held.resize(first + m);
  hold_entries(b, first, m);
}

}  // namespace

int store_plot_vectors(const PlotVector* run, std::size_t count) {
  TR_ASSERT(s_store.open);
  if (!s_store.open) return 0;
  std::size_t done = 0;
  // Held until the store is read, up to the bound; a vector outside the area is reported and
  // dropped.
  const std::int32_t ox = s_store.ox, oy = s_store.oy;
  while (done < count && !s_store.held_merged) {
    const std::size_t filled = s_store.segments.size() + s_store.pending_count;
    if (filled >= g_merge_store_limit) break;
    const std::size_t take = std::min({count - done, kClassBlock - s_store.pending_count, g_merge_store_limit - filled});
    std::size_t at = s_store.pending_count;
    const auto put = [&](const PlotVector& v) {
      const std::int32_t x1 = v.x1 - ox, y1 = v.y1 - oy, x2 = v.x2 - ox, y2 = v.y2 - oy;
      if (!inside_area(x1, y1, x2, y2)) [[unlikely]] {
        TR_ASSERT(inside_area(x1, y1, x2, y2));
        return;
      }
      put_pending(at++, v.colour, x1, y1, x2, y2);
    };
    std::size_t i = done;
#if defined(__SSE2__)
    // Four vectors at a time, their ends turned from records to the block's arrays; four wholly
    // inside the area go in at once, others one by one.
    {
      ClassBlock& b = s_store.pending;
      const __m128i offsets = _mm_set_epi32(oy, ox, oy, ox);
      const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
      const __m128i limits = _mm_xor_si128(_mm_set_epi32(s_store.h, s_store.w, s_store.h, s_store.w), sign);
      for (; i + 4 <= done + take; i += 4) {
        const PlotVector* const v = run + i;
        const auto ends = [&](int k) {
          return _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&v[k].x1)), offsets);
        };
        const __m128i e[4] = {ends(0), ends(1), ends(2), ends(3)};
        // Unsigned above the area's width or height: outside (a negative place compares above).
        const auto above_area = [&](__m128i ends) { return _mm_cmpgt_epi32(_mm_xor_si128(ends, sign), limits); };
        const __m128i above = _mm_or_si128(_mm_or_si128(above_area(e[0]), above_area(e[1])),
                                           _mm_or_si128(above_area(e[2]), above_area(e[3])));
        if (_mm_movemask_epi8(above) != 0) [[unlikely]] {
          for (int k = 0; k < 4; ++k) put(run[i + k]);
          continue;
        }
        const __m128i t0 = _mm_unpacklo_epi32(e[0], e[1]), t1 = _mm_unpackhi_epi32(e[0], e[1]);
        const __m128i t2 = _mm_unpacklo_epi32(e[2], e[3]), t3 = _mm_unpackhi_epi32(e[2], e[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.x1 + at), _mm_unpacklo_epi64(t0, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.y1 + at), _mm_unpackhi_epi64(t0, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.x2 + at), _mm_unpacklo_epi64(t1, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b.y2 + at), _mm_unpackhi_epi64(t1, t3));
        b.colour[at] = v[0].colour;
        b.colour[at + 1] = v[1].colour;
        b.colour[at + 2] = v[2].colour;
        b.colour[at + 3] = v[3].colour;
        at += 4;
      }
    }
#endif
    for (; i < done + take; ++i) put(run[i]);
    s_store.pending_count = at;
    done += take;
    if (at == kClassBlock) hold_pending();
  }
  for (; done < count; ++done) {
    const PlotVector& v = run[done];
    if (store_one_vector(v.colour, v.x1, v.y1, v.x2, v.y2) == -1) return -1;
  }
  return 0;
}

namespace {
// The other cases, kept out of the common one's way.
[[gnu::noinline]] int store_as_run(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const PlotVector v{colour, x1, y1, x2, y2};
  return store_plot_vectors(&v, 1);
}
// The vector put at the pending place at but not counted, with the area's offsets again.
[[gnu::noinline]] int store_put_as_run(std::size_t at) {
  const ClassBlock& b = s_store.pending;
  return store_as_run(b.colour[at], b.x1[at] + s_store.ox, b.y1[at] + s_store.oy, b.x2[at] + s_store.ox,
                      b.y2[at] + s_store.oy);
}
}  // namespace

int store_plot_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // The common case, a vector inside the area while the store holds: it joins the pending block.
  // It is written to its place first and counted once found inside (a place past the count is
  // free), so that its ends need not wait in registers: one outside is read back from there.
  const std::size_t at = s_store.pending_count;
  if (!s_store.open || s_store.held_merged || s_store.segments.size() + at >= g_merge_store_limit) [[unlikely]] {
    return store_as_run(colour, x1, y1, x2, y2);
  }
  const std::int32_t ax = x1 - s_store.ox, ay = y1 - s_store.oy, bx = x2 - s_store.ox, by = y2 - s_store.oy;
  put_pending(at, colour, ax, ay, bx, by);
  if (!inside_area(ax, ay, bx, by)) [[unlikely]] return store_put_as_run(at);
  s_store.pending_count = at + 1;
  if (at + 1 == kClassBlock) hold_pending();
  return 0;
}

void class_vectors_for_test(const PlotVector* vectors, std::size_t count, bool wide, ClassedVector* classed) {
  for (std::size_t first = 0; first < count; first += kClassBlock) {
    ClassBlock b{};
    const std::size_t n = std::min(kClassBlock, count - first);
    for (std::size_t i = 0; i < n; ++i) {
      const PlotVector& v = vectors[first + i];
      b.x1[i] = v.x1 - s_store.ox;
      b.y1[i] = v.y1 - s_store.oy;
      b.x2[i] = v.x2 - s_store.ox;
      b.y2[i] = v.y2 - s_store.oy;
      b.colour[i] = v.colour;
    }
    const std::int32_t merge_all = -static_cast<std::int32_t>(s_store.merge_all != 0);
    const std::int32_t middle = static_cast<std::int32_t>(s_store.middle);
#if defined(__x86_64__)
    if (wide && wide_classing_available()) {
      class_block_wide(b, merge_all, s_store.slope_shift, s_store.offset_shift, middle);
    } else {
      class_block_plain(b, merge_all, s_store.slope_shift, s_store.offset_shift, middle);
    }
#else
    (void)wide;
    class_block_plain(b, merge_all, s_store.slope_shift, s_store.offset_shift, middle);
#endif
    for (std::size_t i = 0; i < n; ++i) classed[first + i] = {b.key[i], b.start[i], b.end[i], b.included[i], b.last[i]};
  }
}

int joined_cells_for_test(const std::uint32_t* keys, std::size_t count, bool grouped, bool wide,
                          std::uint8_t* joined) {
  Store saved = std::move(s_store);
  s_store = Store{};
  s_store.empty();
  s_store.segments.assign(count, Segment{});
  HeldCells& held = s_store.held_cells;
  held.counted = true;
  for (std::size_t i = 0; i < count; ++i) {
    held.entries.push_back((std::uint64_t{offset_first(keys[i])} << 32) | i);
    ++held.counts[keys[i] & 0x3FFFu];
  }
  find_joined(grouped ? 0 : ~std::size_t{0}, wide);
  const int was_grouped = held.sorted ? 0 : 1;
  for (std::size_t i = 0; i < count; ++i) {
    joined[i] = static_cast<std::uint8_t>((s_store.joined[i / 64] >> (i % 64)) & 1u);
  }
  s_store = std::move(saved);
  return was_grouped;
}

namespace {
// Sends the records not released to the output routine in their order, at the area's offsets: -1
// when the routine failed (the rest is not sent). The loop runs a call a record, so it starts a
// cache line of its own: its speed does not hang on where the code before it ends.
[[gnu::noinline, gnu::aligned(64)]] int send_records(MergeOutput output, const Segment* s, const Segment* end,
                                                    std::int32_t ox, std::int32_t oy) {
  for (; s != end; ++s) {
    if (s->released) continue;
    if (output(s->colour, s->x1 + ox, s->y1 + oy, s->x2 + ox, s->y2 + oy) == -1) return -1;
  }
  return 0;
}
}  // namespace

int replay_vector_store() {
  merge_held_at_the_end();
  int result = 0;
  // The output routine may not touch the store: its routine, offsets and records are read once.
  if (const MergeOutput output = s_store.output) {
    const Segment* const records = s_store.segments.data();
    result = send_records(output, records, records + s_store.segments.size(), s_store.ox, s_store.oy);
  }
  s_store.empty();
  return result;
}

void close_vector_store() {
  if (s_store.heldBytes() > kKeptStoreBytes) {
    s_store = Store{};
  } else {
    s_store.empty();
    s_store.output = nullptr;
    s_store.open = false;
  }
}

}  // namespace tracery
