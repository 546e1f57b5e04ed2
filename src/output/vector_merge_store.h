#pragma once
// The merge store of a pen pass: vectors are grouped by direction and position into lines of
// possibly collinear segments; overlapping or nearly touching collinear segments are merged so
// that a line drawn twice is plotted once. At the end of the pass the surviving segments are
// replayed, in the order they were first stored, into the output routine.
//
// The vectors of a pass are held as they come and merged when the store is read, with the result
// of merging them one by one: a slanted vector alone among the carriers around its own, or a
// vertical or horizontal one alone at its place, becomes its segment without a look at the index,
// and only the others merge the full way (asking for the count merges what is held and lets the
// rest of the pass merge as it comes). Vectors come one a call or in runs; either way they wait in
// a block of plain arrays and are classed a block at a time.
//
// A vertical or horizontal vector finds its line by its place. A slanted one finds it by its
// carrier, the slope and offset of the line it lies on, kept in cells of an index: the lines of
// the cells around the vector's carrier are tried, and the first made whose line, widened to the
// vector, passes within the tolerance of the vector's ends and its own takes it. Segments on one
// carrier lie on one line, however far apart. Each line keeps its segments in order along
// it, so that a vector costs the same however many lines the store holds.
//
// The store is held in memory, bounded: once it holds g_merge_store_limit segments (some tens of
// megabytes), further vectors of the pass go straight to the output routine unmerged (the plot
// stays complete). The bound stands in for a work file: the address space of the process holds
// the store, and a pass never takes more than the bound.
#include <cstddef>
#include <cstdint>

namespace tracery {

using MergeOutput = int (*)(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

inline constexpr std::size_t kMergeStoreLimit = 1u << 20;
extern std::size_t g_merge_store_limit;  // kMergeStoreLimit at start
// Whether vectors are classed, and their cells swept at the end of a pass, with the processor's
// wide vector instructions where it has them (on at start where it has them; elsewhere it has no
// effect); either way gives the same result.
extern bool g_merge_store_wide_classing;

// The fixed factor of the merge tolerance.
inline constexpr double kMergeToleranceFactor = 0.25;

// Opens the store for a device area of width x height steps (each at most 65535) at the offsets;
// merge_all 0 merges horizontal and vertical vectors only. tolerance: the largest distance from
// a line (steps); the merge gap is twice it.
void begin_vector_store(MergeOutput output, std::int32_t offset_x, std::int32_t offset_y, std::int32_t width,
                        std::int32_t height, std::int32_t tolerance, int merge_all);
// One vector of a run handed to the store: its colour and ends in device steps.
struct PlotVector {
  std::int32_t colour, x1, y1, x2, y2;
};
// Files a run of vectors in their order: 0 (a vector outside the area is reported and dropped);
// with the store full, the vectors are sent on at once: -1 when the output routine failed (the
// rest of the run is not filed).
int store_plot_vectors(const PlotVector* run, std::size_t count);
// Files one vector, as a run of one.
int store_plot_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
// Sends every surviving segment to the output routine, then empties the store. -1 when the
// output routine failed.
int replay_vector_store();
void close_vector_store();
// Segments held (for the listing of a pass).
int stored_segment_count();

void reset_vector_merge_store_state();

// For tests comparing the two roads of the classing: the vectors (inside the open store's area)
// classed as the store classes them, by the wide road (where the processor has it) or the plain
// one: each vector's key, its record's ends (each a word of x and y as the record lays them out),
// whether it takes part in the sweep (1) and its record's last word (the flags clear, then a
// slanted vector's slope, minor delta x 16384 / major delta along its merge axis, as 16 bits).
struct ClassedVector {
  std::uint32_t key, start, end, included, last;
};
void class_vectors_for_test(const PlotVector* vectors, std::size_t count, bool wide, ClassedVector* classed);
// For tests of the look for the held vectors that may meet another: the own cells (keys as the
// classing gives them) of vectors that take part, one a vector; joined[i] is set (1) where
// vector i's cell has another's within one offset cell and one row (the key less its offset
// cell). grouped: the cells are grouped by offset cell unless one is crowded (else sorted);
// wide: with the wide vector instructions where the processor has them. 1 when they were
// grouped. The open store is left as it was.
int joined_cells_for_test(const std::uint32_t* keys, std::size_t count, bool grouped, bool wide,
                          std::uint8_t* joined);

}  // namespace tracery
