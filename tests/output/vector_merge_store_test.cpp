// The merge store against the plain walk of every line of a bucket it was first written as
// (kept here as the reference): random vectors, many on shared lines, give exactly the same
// vertical and horizontal segments and points, replayed in the same order. Diagonal vectors find
// their lines by their carriers: their merges are checked for what they must keep (nothing
// lost, collinear pieces near or far made one, apart lines kept apart).
#include "output/vector_merge_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

namespace reference {

using MergeOutput = ::tracery::MergeOutput;
using ::tracery::kMergeStoreLimit;

constexpr int kBuckets = 1200;
// First bucket of each class: vertical, the four rising and falling diagonal classes, horizontal.
constexpr int kVertical = 0, kRisingSteep = 300, kRisingFlat = 400, kRisingNearFlat = 500, kHorizontal = 600,
              kFallingFlat = 900, kFallingNearFlat = 1000, kFallingSteep = 1100;

struct Segment {
  std::int32_t colour;
  std::int32_t x1, y1, x2, y2;
  bool released;
};

struct Line {
  std::int32_t ref[4];     // reference extent
  std::int32_t second[4];  // the first segment's extent
  bool major_y;            // the merge axis is y
  std::vector<int> segments;  // sorted and disjoint along the merge axis
};

struct Store {
  MergeOutput output = nullptr;
  std::int32_t ox = 0, oy = 0, w = 0, h = 0;
  std::int32_t x_slice = 1, y_slice = 1, diagonal_slice = 1, d = 0;
  std::int32_t tolerance = 0;
  int merge_all = 0;
  bool open = false;
  std::vector<Segment> segments;
  std::vector<Line> lines;
  std::vector<std::vector<int>> buckets;
};

Store s_store;

std::int32_t axis_start(const Segment& s, bool major_y) { return major_y ? s.y1 : s.x1; }
std::int32_t axis_end(const Segment& s, bool major_y) { return major_y ? s.y2 : s.x2; }

// Keeps the ends of a segment ordered along the axis.
void order_along(Segment& s, bool major_y) {
  if (axis_start(s, major_y) > axis_end(s, major_y)) {
    std::swap(s.x1, s.x2);
    std::swap(s.y1, s.y2);
  }
}

void merge_collinear_segment(Line& line, Segment seg) {
  const bool y = line.major_y;
  order_along(seg, y);
  const std::int32_t gap = 2 * s_store.tolerance;
  std::vector<int>& list = line.segments;
  std::size_t i = 0;
  int reused = -1;
  while (i < list.size()) {
    Segment& cur = s_store.segments[static_cast<std::size_t>(list[i])];
    if (axis_end(cur, y) + gap < axis_start(seg, y)) {
      ++i;
      continue;
    }
    if (axis_start(cur, y) > axis_end(seg, y) + gap) break;
    if (axis_start(cur, y) <= axis_start(seg, y) && axis_end(cur, y) >= axis_end(seg, y) && reused < 0) return;
    // Overlapping or within the gap: widen and absorb.
    if (axis_start(cur, y) < axis_start(seg, y)) {
      seg.x1 = cur.x1;
      seg.y1 = cur.y1;
    }
    if (axis_end(cur, y) > axis_end(seg, y)) {
      seg.x2 = cur.x2;
      seg.y2 = cur.y2;
    }
    if (reused < 0) {
      reused = list[i];
      ++i;
    } else {
      cur.released = true;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (reused >= 0) {
    s_store.segments[static_cast<std::size_t>(reused)] = seg;
    return;
  }
  s_store.segments.push_back(seg);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), static_cast<int>(s_store.segments.size() - 1));
}

bool within_line(std::int64_t v, std::int64_t c, bool major_y, std::int32_t x, std::int32_t y, std::int32_t t) {
  const std::int64_t major = major_y ? y : x, minor = major_y ? x : y;
  const std::int64_t expect = c + v * major / 16384;
  return std::llabs(minor - expect) <= t;
}


void reference_begin(MergeOutput output, std::int32_t offset_x, std::int32_t offset_y, std::int32_t width,
                        std::int32_t height, std::int32_t tolerance, int merge_all) {
  s_store = Store{};
  s_store.output = output;
  s_store.ox = offset_x;
  s_store.oy = offset_y;
  s_store.w = std::clamp(width, 0, 65535);
  s_store.h = std::clamp(height, 0, 65535);
  s_store.x_slice = std::max(1, s_store.w / 300);
  s_store.y_slice = std::max(1, s_store.h / 300);
  s_store.d = std::max(s_store.w, s_store.h);
  s_store.diagonal_slice = std::max(1, (3 * s_store.d / 2) / 100);
  s_store.tolerance = tolerance < 0 ? 0 : tolerance;
  s_store.merge_all = merge_all;
  s_store.buckets.assign(kBuckets, {});
  s_store.open = true;
}

int reference_store(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (!s_store.open) return 0;
  x1 -= s_store.ox;
  x2 -= s_store.ox;
  y1 -= s_store.oy;
  y2 -= s_store.oy;
  const bool inside = x1 >= 0 && x2 >= 0 && y1 >= 0 && y2 >= 0 && x1 <= s_store.w && x2 <= s_store.w &&
                      y1 <= s_store.h && y2 <= s_store.h;
    if (!inside) return 0;
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (s_store.segments.size() >= kMergeStoreLimit) {
    if (!s_store.output) return 0;
    return s_store.output(colour, x1 + s_store.ox, y1 + s_store.oy, x2 + s_store.ox, y2 + s_store.oy) == -1 ? -1 : 0;
  }
  Segment seg{colour, x1, y1, x2, y2, false};
  const bool vertical = x1 == x2, horizontal = y1 == y2;
  if (!s_store.merge_all && !vertical && !horizontal) {
    s_store.segments.push_back(seg);
    return 0;
  }
  int bucket;
  bool major_y;
  std::int64_t v = 0;
  if (vertical) {
    bucket = kVertical + std::min(299, x1 / s_store.x_slice);
    major_y = true;
  } else if (horizontal) {
    bucket = kHorizontal + std::min(299, y1 / s_store.y_slice);
    major_y = false;
  } else {
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    std::int64_t u;
    int base;
    if (dy > 0) {
      major_y = dy > dx;
      base = major_y ? kRisingSteep : kRisingFlat;
      u = s_store.d / 2;
    } else {
      major_y = dx < -dy;
      base = major_y ? kFallingSteep : kFallingFlat;
      u = 0;
    }
    const std::int64_t major_d = major_y ? dy : dx, minor_d = major_y ? dx : dy;
    v = minor_d * 16384 / major_d;
    if (std::llabs(v) > 12288) {
      base = dy > 0 ? kRisingNearFlat : kFallingNearFlat;
      u = dy > 0 ? 3 * static_cast<std::int64_t>(s_store.d) / 4 : -static_cast<std::int64_t>(s_store.d) / 4;
      v = dy * 16384 / dx;
      major_y = false;
    }
    order_along(seg, major_y);
    const std::int64_t major1 = major_y ? seg.y1 : seg.x1, minor1 = major_y ? seg.x1 : seg.y1;
    std::int64_t l = (minor1 + u - v * major1 / 16384) / s_store.diagonal_slice;
    l = std::clamp<std::int64_t>(l, 0, 99);
    bucket = base + static_cast<int>(l);
  }
  std::vector<int>& lines = s_store.buckets[static_cast<std::size_t>(bucket)];
  for (int index : lines) {
    Line& line = s_store.lines[static_cast<std::size_t>(index)];
    if (line.major_y != major_y) continue;
    if (vertical || horizontal) {
      // A point is vertical: it goes on the line at its x.
      if ((vertical && line.ref[0] == x1) || (!vertical && horizontal && line.ref[1] == y1)) {
        merge_collinear_segment(line, seg);
        return 0;
      }
      continue;
    }
    // The reference extent widened to take in the segment.
    std::int32_t wide[4] = {line.ref[0], line.ref[1], line.ref[2], line.ref[3]};
    const auto start = [&](const std::int32_t* e) { return major_y ? e[1] : e[0]; };
    if ((major_y ? seg.y1 : seg.x1) < start(wide)) {
      wide[0] = seg.x1;
      wide[1] = seg.y1;
    }
    if ((major_y ? seg.y2 : seg.x2) > (major_y ? wide[3] : wide[2])) {
      wide[2] = seg.x2;
      wide[3] = seg.y2;
    }
    const std::int64_t wmaj1 = major_y ? wide[1] : wide[0], wmin1 = major_y ? wide[0] : wide[1];
    const std::int64_t wmaj2 = major_y ? wide[3] : wide[2], wmin2 = major_y ? wide[2] : wide[3];
    if (wmaj2 == wmaj1) continue;
    const std::int64_t vv = (wmin2 - wmin1) * 16384 / (wmaj2 - wmaj1);
    const std::int64_t c = wmin1 - vv * wmaj1 / 16384;
    const std::int32_t t = s_store.tolerance;
    if (within_line(vv, c, major_y, seg.x1, seg.y1, t) && within_line(vv, c, major_y, seg.x2, seg.y2, t) &&
        within_line(vv, c, major_y, line.ref[0], line.ref[1], t) &&
        within_line(vv, c, major_y, line.ref[2], line.ref[3], t) &&
        within_line(vv, c, major_y, line.second[0], line.second[1], t) &&
        within_line(vv, c, major_y, line.second[2], line.second[3], t)) {
      for (int i = 0; i < 4; ++i) line.ref[i] = wide[i];
      merge_collinear_segment(line, seg);
      return 0;
    }
  }
  Line line;
  line.ref[0] = line.second[0] = seg.x1;
  line.ref[1] = line.second[1] = seg.y1;
  line.ref[2] = line.second[2] = seg.x2;
  line.ref[3] = line.second[3] = seg.y2;
  line.major_y = major_y;
  s_store.segments.push_back(seg);
  line.segments.push_back(static_cast<int>(s_store.segments.size() - 1));
  s_store.lines.push_back(std::move(line));
  lines.push_back(static_cast<int>(s_store.lines.size() - 1));
  return 0;
}

int reference_replay() {
  int result = 0;
  if (s_store.output) {
    for (const Segment& s : s_store.segments) {
      if (s.released) continue;
      if (s_store.output(s.colour, s.x1 + s_store.ox, s.y1 + s_store.oy, s.x2 + s_store.ox, s.y2 + s_store.oy) == -1) {
        result = -1;
        break;
      }
    }
  }
  s_store.segments.clear();
  s_store.lines.clear();
  for (auto& b : s_store.buckets) b.clear();
  return result;
}


}  // namespace reference

std::vector<std::string> g_out;
int collect(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  g_out.push_back(std::to_string(colour) + ":" + std::to_string(x1) + "," + std::to_string(y1) + "-" +
                  std::to_string(x2) + "," + std::to_string(y2));
  return 0;
}

class VectorMergeStoreTest : public testing::TraceryTest {};

struct Plot {
  int colour;
  std::int32_t x1, y1, x2, y2;
};

// Vectors on a few shared lines (pieces of them, overlapping, touching or apart), points, and
// scattered ones, in an area small enough for many to share a bucket.
std::vector<Plot> random_vectors(std::mt19937& rng, std::int32_t size, int count) {
  std::uniform_int_distribution<int> kind(0, 9), at(0, size), piece(0, 60), colour(1, 3);
  struct Carrier {
    std::int32_t x, y, dx, dy;
  };
  std::vector<Carrier> carriers;
  for (int i = 0; i < 12; ++i) {
    std::uniform_int_distribution<int> step(-7, 7);
    carriers.push_back({at(rng), at(rng), step(rng), step(rng)});
  }
  auto clamp = [size](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, size)); };
  std::vector<Plot> out;
  for (int i = 0; i < count; ++i) {
    const int k = kind(rng);
    const int c = colour(rng);
    if (k < 2) {  // vertical or horizontal on a few places
      const std::int32_t fixed = (at(rng) % 8) * (size / 8);
      const std::int32_t a = at(rng) % 2 ? at(rng) : (at(rng) % 8) * (size / 8), b = clamp(a + piece(rng) - 10);
      if (k == 0) out.push_back({c, fixed, a, fixed, b});
      else out.push_back({c, a, fixed, b, fixed});
    } else if (k == 2) {  // a point, often beside a vertical line's place or at its start
      const std::int32_t x = clamp((at(rng) % 8) * (size / 8) + at(rng) % 3), y = (at(rng) % 8) * (size / 8);
      out.push_back({c, x, y, x, y});
    } else if (k < 8) {  // a piece of a shared line, a little off it now and then
      const Carrier& line = carriers[static_cast<size_t>(at(rng)) % carriers.size()];
      const int t0 = piece(rng) * 3 - 90, t1 = t0 + 1 + piece(rng) / 3;
      const int wobble = at(rng) % 4 == 0 ? at(rng) % 9 - 4 : 0;
      out.push_back({c, clamp(line.x + std::int64_t{line.dx} * t0), clamp(line.y + std::int64_t{line.dy} * t0 + wobble),
                     clamp(line.x + std::int64_t{line.dx} * t1), clamp(line.y + std::int64_t{line.dy} * t1)});
    } else {  // anywhere
      out.push_back({c, at(rng), at(rng), at(rng), at(rng)});
    }
  }
  return out;
}

// The entries of a replay in a colour other than 9.
std::vector<std::string> axis_aligned(const std::vector<std::string>& out) {
  std::vector<std::string> kept;
  for (const std::string& entry : out) {
    if (entry.rfind("9:", 0) != 0) kept.push_back(entry);
  }
  return kept;
}

struct Replayed {
  std::int32_t x1, y1, x2, y2;
};
std::vector<Replayed> parse(const std::vector<std::string>& out) {
  std::vector<Replayed> parsed;
  for (const std::string& entry : out) {
    int colour;
    Replayed r{};
    if (std::sscanf(entry.c_str(), "%d:%d,%d-%d,%d", &colour, &r.x1, &r.y1, &r.x2, &r.y2) == 5) parsed.push_back(r);
  }
  return parsed;
}

// The distance of a point from a segment.
double distance_to(const Replayed& s, double x, double y) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double length2 = dx * dx + dy * dy;
  double u = length2 > 0 ? ((x - s.x1) * dx + (y - s.y1) * dy) / length2 : 0;
  u = std::clamp(u, 0.0, 1.0);
  return std::hypot(x - (s.x1 + u * dx), y - (s.y1 + u * dy));
}

TEST_F(VectorMergeStoreTest, MergesAxisAlignedVectorsExactlyAsTheWalkOfEveryLineOfABucket) {
  std::mt19937 rng(20261229);
  const struct {
    std::int32_t size, tolerance;
    int merge_all, count;
  } kCases[] = {{1000, 5, 1, 3000}, {1000, 5, 0, 3000}, {300, 2, 1, 4000}, {65535, 40, 1, 3000}, {200, 0, 1, 2000}};
  for (const auto& c : kCases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.merge_all) + " round " + std::to_string(round));
      std::vector<Plot> plots = random_vectors(rng, c.size, c.count);
      // Diagonal vectors take colour 9: what is replayed in another colour is vertical or
      // horizontal (a merged diagonal may come out so).
      for (Plot& p : plots) {
        if (p.x1 != p.x2 && p.y1 != p.y2) p.colour = 9;
      }
      g_out.clear();
      reference::reference_begin(collect, 10, 20, c.size, c.size, c.tolerance, c.merge_all);
      for (const Plot& p : plots) reference::reference_store(p.colour, p.x1 + 10, p.y1 + 20, p.x2 + 10, p.y2 + 20);
      reference::reference_replay();
      const std::vector<std::string> expected = g_out;
      g_out.clear();
      begin_vector_store(collect, 10, 20, c.size, c.size, c.tolerance, c.merge_all);
      for (const Plot& p : plots) ASSERT_EQ(store_plot_vector(p.colour, p.x1 + 10, p.y1 + 20, p.x2 + 10, p.y2 + 20), 0);
      ASSERT_EQ(replay_vector_store(), 0);
      close_vector_store();
      EXPECT_LT(expected.size(), plots.size()) << "some vectors merged";
      EXPECT_LT(g_out.size(), plots.size()) << "some vectors merged";
      EXPECT_EQ(axis_aligned(g_out), axis_aligned(expected));
      if (!c.merge_all) {
        EXPECT_EQ(g_out, expected);
      }
      // Nothing is lost: every end of a vector (of every third) lies on or beside a replayed
      // segment.
      const std::vector<Replayed> replayed = parse(g_out);
      for (std::size_t i = 0; i < plots.size(); i += 3) {
        const Plot& p = plots[i];
        for (const auto& [x, y] : {std::pair{p.x1 + 10, p.y1 + 20}, std::pair{p.x2 + 10, p.y2 + 20}}) {
          double nearest = 1e9;
          for (const Replayed& r : replayed) nearest = std::min(nearest, distance_to(r, x, y));
          ASSERT_LE(nearest, 2.0 * c.tolerance + 2.0) << p.x1 << "," << p.y1 << "-" << p.x2 << "," << p.y2;
        }
      }
    }
  }
}

// Pieces of one slanted line, their ends rounded to the steps, merge into one segment wherever
// the line lies among the cells of the store's index: its offset and slope are swept over more
// than a cell, and for each the pieces arrive overlapping, then bridging a gap.
TEST_F(VectorMergeStoreTest, OverlappingPiecesOfASlantedLineMergeWhereverItLies) {
  const struct {
    std::int32_t size, tolerance;
    double slope_from, slope_to;
  } kCases[] = {{1000, 5, 0.05, 0.6}, {1000, 5, 1.1, 3.0}, {65535, 40, 0.2, 0.9}, {65535, 5, -0.9, -0.1}};
  for (const auto& c : kCases) {
    for (int step = 0; step <= 40; ++step) {
      const double slope = c.slope_from + (c.slope_to - c.slope_from) * step / 40.0;
      const double base = c.size * (slope < 0 ? 0.6 : 0.3) + step * (c.size / 1000.0);
      // The line x -> base + slope * (x - x0) over a stretch of the area, kept inside it.
      const double x0 = c.size * 0.1, x1 = c.size * 0.1 + c.size * 0.5 / std::max(1.0, std::abs(slope));
      auto at = [&](double x) {
        return std::pair{static_cast<std::int32_t>(std::lround(x)),
                         static_cast<std::int32_t>(std::lround(base + slope * (x - x0)))};
      };
      const double length = x1 - x0;
      SCOPED_TRACE(std::to_string(c.size) + " slope " + std::to_string(slope) + " base " + std::to_string(base));
      g_out.clear();
      begin_vector_store(collect, 0, 0, c.size, c.size, c.tolerance, 1);
      const double cuts[][2] = {{0.0, 0.4}, {0.3, 0.7}, {0.6, 1.0}, {0.2, 0.5}};
      for (const auto& cut : cuts) {
        const auto [ax, ay] = at(x0 + length * cut[0]);
        const auto [bx, by] = at(x0 + length * cut[1]);
        ASSERT_EQ(store_plot_vector(1, ax, ay, bx, by), 0);
      }
      ASSERT_EQ(replay_vector_store(), 0);
      const auto [sx, sy] = at(x0);
      const auto [ex, ey] = at(x1);
      const std::string whole = "1:" + std::to_string(std::min(sx, ex) == sx ? sx : ex) + "," +
                                std::to_string(std::min(sx, ex) == sx ? sy : ey) + "-" +
                                std::to_string(std::min(sx, ex) == sx ? ex : sx) + "," +
                                std::to_string(std::min(sx, ex) == sx ? ey : sy);
      EXPECT_EQ(g_out, (std::vector<std::string>{whole}));
    }
  }
  close_vector_store();
}

// Two pieces at the two ends of a long line lie on one line of the store, however far apart: a
// third piece bridging the gap between them makes all three one segment.
TEST_F(VectorMergeStoreTest, FarPiecesOfOneLineLieOnOneLine) {
  g_out.clear();
  begin_vector_store(collect, 0, 0, 65535, 65535, 5, 1);
  store_plot_vector(1, 0, 0, 3000, 955);           // the line y = 0.3183 x, rounded
  store_plot_vector(1, 57000, 18143, 60000, 19098);
  EXPECT_EQ(stored_segment_count(), 2);
  store_plot_vector(1, 2990, 952, 57010, 18146);
  ASSERT_EQ(replay_vector_store(), 0);
  close_vector_store();
  EXPECT_EQ(g_out, (std::vector<std::string>{"1:0,0-60000,19098"}));
}

// A store closed with segments still in it (a plot that stopped) leaves nothing behind for the
// next one, whose area and tolerance are its own: nothing of the first is replayed or merged.
TEST_F(VectorMergeStoreTest, AClosedStoreStartsTheNextPlotEmpty) {
  g_out.clear();
  begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
  store_plot_vector(1, 100, 100, 900, 500);
  store_plot_vector(1, 300, 300, 300, 800);
  close_vector_store();
  EXPECT_TRUE(g_out.empty());
  EXPECT_EQ(stored_segment_count(), 0);
  begin_vector_store(collect, 0, 0, 2000, 2000, 2, 1);
  store_plot_vector(2, 300, 200, 700, 400);   // on the first plot's slanted line
  store_plot_vector(2, 300, 500, 300, 600);   // inside the first plot's vertical one
  ASSERT_EQ(replay_vector_store(), 0);
  close_vector_store();
  EXPECT_EQ(g_out, (std::vector<std::string>{"2:300,200-700,400", "2:300,500-300,600"}));
}

// Short connected strokes in an area, a jump now and then, as a regenerated curve plots: most
// of them alone in their carrier cells, some beside one another.
std::vector<Plot> stroke_vectors(std::mt19937& rng, std::int32_t size, int count, int reach) {
  std::uniform_int_distribution<int> step(-reach, reach), jump(0, size), colour(1, 3);
  std::vector<Plot> out;
  std::int32_t x = size / 2, y = size / 2;
  for (int i = 0; i < count; ++i) {
    if (i % 16 == 0) {
      x = jump(rng);
      y = jump(rng);
    }
    const std::int32_t nx = std::clamp(x + step(rng), 0, size), ny = std::clamp(y + step(rng), 0, size);
    out.push_back({colour(rng), x, y, nx, ny});
    x = nx;
    y = ny;
  }
  return out;
}

// The store merges a pass's vectors when it is read; asked for its count after the first
// vector, it merges each vector as it comes. Both give the same segments in the same order and
// colours, whatever the mix: shared lines whose pieces widen them into other cells, vectors
// alone in their cells, points, and strokes near and apart.
TEST_F(VectorMergeStoreTest, MergingAtTheEndGivesWhatMergingOneByOneGives) {
  std::mt19937 rng(20261230);
  const struct {
    std::int32_t size, tolerance;
    int kind, count;
  } kCases[] = {{1000, 5, 0, 3000}, {300, 2, 0, 4000}, {65535, 40, 0, 3000}, {200, 0, 0, 2000},
                {65535, 5, 1, 6000}, {4000, 5, 1, 6000}, {400, 3, 1, 3000}, {20000, 12, 2, 5000}};
  for (const auto& c : kCases) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(c.size) + " kind " + std::to_string(c.kind) + " round " + std::to_string(round));
      std::vector<Plot> plots = c.kind == 0 ? random_vectors(rng, c.size, c.count)
                                            : stroke_vectors(rng, c.size, c.count, c.kind == 1 ? 40 : 400);
      if (c.kind == 2) {
        // Pieces of shared lines among the strokes.
        const std::vector<Plot> shared = random_vectors(rng, c.size, c.count / 4);
        for (std::size_t i = 0; i < shared.size(); ++i) plots.insert(plots.begin() + static_cast<long>(4 * i), shared[i]);
      }
      std::vector<std::string> outputs[2];
      for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
        g_out.clear();
        begin_vector_store(collect, 7, 3, c.size, c.size, c.tolerance, 1);
        for (std::size_t i = 0; i < plots.size(); ++i) {
          const Plot& p = plots[i];
          ASSERT_EQ(store_plot_vector(p.colour, p.x1 + 7, p.y1 + 3, p.x2 + 7, p.y2 + 3), 0);
          if (one_by_one && i == 0) {
            EXPECT_EQ(stored_segment_count(), 1);
          }
        }
        ASSERT_EQ(replay_vector_store(), 0);
        close_vector_store();
        outputs[one_by_one] = g_out;
      }
      EXPECT_LT(outputs[0].size(), plots.size()) << "some vectors merged";
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
}

// Lines that are parallel but apart by more than the tolerance stay apart, as do lines that
// cross; a piece beside a line within the tolerance joins it.
TEST_F(VectorMergeStoreTest, ParallelLinesApartStayApartAndCloseOnesJoin) {
  const struct {
    std::int32_t apart;
    std::vector<std::string> expected;
  } kCases[] = {
      {30, {"1:100,100-900,500", "1:300,230-700,430"}},
      {12, {"1:100,100-900,500", "1:300,212-700,412"}},
      {3, {"1:100,100-900,500"}},
  };
  for (const auto& c : kCases) {
    g_out.clear();
    begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
    store_plot_vector(1, 100, 100, 900, 500);
    store_plot_vector(1, 300, 200 + c.apart, 700, 400 + c.apart);
    store_plot_vector(2, 100, 500, 900, 100);  // crossing the first
    ASSERT_EQ(replay_vector_store(), 0);
    std::vector<std::string> expected = c.expected;
    expected.push_back("2:100,500-900,100");
    EXPECT_EQ(g_out, expected) << c.apart;
  }
  close_vector_store();
}

// Slanted vectors on either side of the turn to the nearly flat class (a minor delta of three
// quarters of the major one stays in its class, a little more turns), rising and falling: a
// vector and its first half (of the same slope), in either order and whether the store merges at
// the end or one by one, leave one segment with the vector's ends in the order of its merge axis
// (a steep falling one from its lower end).
TEST_F(VectorMergeStoreTest, SlantedVectorsAtTheTurnOfTheirClassMergeWithTheirPieces) {
  const struct {
    std::int32_t x1, y1, x2, y2;
    const char* expected;
  } kCases[] = {
      {100, 100, 900, 700, "1:100,100-900,700"}, {100, 100, 900, 702, "1:100,100-900,702"},
      {100, 100, 700, 900, "1:100,100-700,900"}, {100, 100, 702, 900, "1:100,100-702,900"},
      {100, 900, 900, 300, "1:100,900-900,300"}, {100, 900, 900, 298, "1:100,900-900,298"},
      {100, 900, 700, 100, "1:700,100-100,900"}, {100, 900, 702, 100, "1:100,900-702,100"},
  };
  for (const auto& c : kCases) {
    const std::int32_t mx = (c.x1 + c.x2) / 2, my = (c.y1 + c.y2) / 2;
    for (int piece_first = 0; piece_first < 2; ++piece_first) {
      for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
        SCOPED_TRACE(std::string(c.expected) + (piece_first ? " piece first" : "") + (one_by_one ? " one by one" : ""));
        g_out.clear();
        begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
        if (one_by_one) {
          EXPECT_EQ(stored_segment_count(), 0);
        }
        if (piece_first) store_plot_vector(1, mx, my, c.x1, c.y1);
        store_plot_vector(1, c.x2, c.y2, c.x1, c.y1);
        if (!piece_first) store_plot_vector(1, c.x1, c.y1, mx, my);
        ASSERT_EQ(replay_vector_store(), 0);
        EXPECT_EQ(g_out, std::vector<std::string>{c.expected});
      }
    }
  }
  close_vector_store();
}


// ---- Replays kept as references ----
//
// Varied passes, each replayed and reduced to its count and a digest of every replayed vector in
// order (colour and ends), against the figures kept in tests/fixtures/output. The store's
// structure may change; what it replays may not. Run with TRACERY_PRINT_REFERENCE=1 to print the
// figures of the current store in the fixture's form.

// Small deterministic generators of their own (no library distribution, whose mapping may differ
// between libraries).
struct Draw {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::int32_t upTo(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n + 1)); }
  std::int32_t between(std::int32_t low, std::int32_t high) { return low + upTo(high - low); }
};

std::int32_t clamp_to(std::int64_t v, std::int32_t size) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, size));
}

// Short connected strokes, a jump now and then, as a curve plots.
void add_strokes(std::vector<Plot>& out, Draw& draw, std::int32_t w, std::int32_t h, int count, int reach, int colours) {
  std::int32_t x = w / 2, y = h / 2;
  for (int i = 0; i < count; ++i) {
    if (i % 64 == 0) {
      x = draw.upTo(w);
      y = draw.upTo(h);
    }
    const std::int32_t nx = clamp_to(x + draw.between(-reach, reach), w), ny = clamp_to(y + draw.between(-reach, reach), h);
    out.push_back({1 + draw.upTo(colours - 1), x, y, nx, ny});
    x = nx;
    y = ny;
  }
}

// Pieces of a few shared lines (overlapping, touching, apart, a step off now and then), vertical
// and horizontal runs at a few places, points on and beside them, and vectors anywhere.
void add_shared(std::vector<Plot>& out, Draw& draw, std::int32_t size, int count, int colours) {
  struct Carrier {
    std::int32_t x, y, dx, dy;
  };
  std::vector<Carrier> carriers;
  for (int i = 0; i < 12; ++i) carriers.push_back({draw.upTo(size), draw.upTo(size), draw.between(-7, 7), draw.between(-7, 7)});
  for (int i = 0; i < count; ++i) {
    const int kind = draw.upTo(9), colour = 1 + draw.upTo(colours - 1);
    if (kind < 2) {
      const std::int32_t fixed = draw.upTo(7) * (size / 8);
      const std::int32_t a = draw.upTo(1) ? draw.upTo(size) : draw.upTo(7) * (size / 8);
      const std::int32_t b = clamp_to(a + draw.between(-10, 50), size);
      if (kind == 0) out.push_back({colour, fixed, a, fixed, b});
      else out.push_back({colour, a, fixed, b, fixed});
    } else if (kind == 2) {
      const std::int32_t x = clamp_to(draw.upTo(7) * (size / 8) + draw.upTo(2), size), y = draw.upTo(7) * (size / 8);
      out.push_back({colour, x, y, x, y});
    } else if (kind < 8) {
      const Carrier& c = carriers[draw.next() % carriers.size()];
      const int t0 = draw.upTo(60) * 3 - 90, t1 = t0 + 1 + draw.upTo(20);
      const int wobble = draw.upTo(3) == 0 ? draw.between(-4, 4) : 0;
      out.push_back({colour, clamp_to(c.x + std::int64_t{c.dx} * t0, size), clamp_to(c.y + std::int64_t{c.dy} * t0 + wobble, size),
                     clamp_to(c.x + std::int64_t{c.dx} * t1, size), clamp_to(c.y + std::int64_t{c.dy} * t1, size)});
    } else {
      out.push_back({colour, draw.upTo(size), draw.upTo(size), draw.upTo(size), draw.upTo(size)});
    }
  }
}

// Long slanted lines drawn as shuffled pieces (overlapping, within the gap, beyond it, in either
// direction), at slopes across the turn to the nearly flat class (minor delta 0.75 of the major
// one) and the steep one, rising and falling, and short pieces that widen a line into other cells.
void add_collinear_runs(std::vector<Plot>& out, Draw& draw, std::int32_t size, int lines, int colours) {
  const double kSlopes[] = {0.74, 0.749, 0.75, 0.751, 0.76, 1.0, 1.32, 1.333, 1.334, 1.34, 0.05, 0.3, 3.0, 20.0};
  std::vector<Plot> pieces;
  for (int l = 0; l < lines; ++l) {
    const double slope = kSlopes[static_cast<std::size_t>(l) % std::size(kSlopes)] * (l % 2 ? -1.0 : 1.0);
    const double x0 = draw.upTo(size / 4), y0 = slope > 0 ? draw.upTo(size / 4) : size - draw.upTo(size / 4);
    const double run = std::min<double>(size * 0.7, size * 0.7 / std::abs(slope));
    const int count = 4 + draw.upTo(12);
    const int colour = 1 + draw.upTo(colours - 1);
    for (int p = 0; p < count; ++p) {
      const double a = run * draw.upTo(1000) / 1000.0, b = std::min(run, a + run * (5 + draw.upTo(300)) / 1000.0);
      const auto at = [&](double t) { return std::pair{clamp_to(std::lround(x0 + t), size), clamp_to(std::lround(y0 + slope * t), size)}; };
      auto [ax, ay] = at(a);
      auto [bx, by] = at(b);
      if (draw.upTo(1)) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      pieces.push_back({colour, ax, ay, bx, by});
    }
  }
  for (std::size_t i = pieces.size(); i > 1; --i) std::swap(pieces[i - 1], pieces[draw.next() % i]);
  out.insert(out.end(), pieces.begin(), pieces.end());
}

struct ReplayCase {
  const char* name;
  std::int32_t ox, oy, w, h, tolerance;
  int merge_all;
  std::uint64_t seed;
  int strokes, reach, shared, runs, colours;
  int count_after;     // asks for the segment count after this many vectors (0: never)
  std::size_t limit;   // the store's bound (0: as at start)
};

constexpr ReplayCase kReplayCases[] = {
    {"shared-dense", 10, 20, 1000, 1000, 5, 1, 11, 0, 0, 4000, 0, 3, 0, 0},
    {"shared-dense-axis-only", 10, 20, 1000, 1000, 5, 0, 11, 0, 0, 4000, 0, 3, 0, 0},
    {"shared-small-area", 0, 0, 300, 300, 2, 1, 12, 0, 0, 4000, 0, 2, 0, 0},
    {"shared-wide-tolerance", 0, 0, 65535, 65535, 40, 1, 13, 0, 0, 3000, 60, 3, 0, 0},
    {"shared-no-tolerance", 5, 5, 200, 200, 0, 1, 14, 0, 0, 2000, 0, 1, 0, 0},
    {"strokes-like-a-plot", 0, 0, 65535, 65535, 5, 1, 7, 20000, 40, 0, 0, 1, 0, 0},
    {"strokes-crowded", 7, 3, 4000, 4000, 5, 1, 15, 6000, 40, 500, 0, 3, 0, 0},
    {"strokes-long-and-lines", 0, 0, 20000, 20000, 12, 1, 16, 5000, 400, 1200, 200, 4, 0, 0},
    {"collinear-runs", 0, 0, 10000, 10000, 5, 1, 17, 0, 0, 0, 400, 2, 0, 0},
    {"collinear-runs-wide", 0, 0, 65535, 65535, 20, 1, 18, 3000, 60, 0, 400, 2, 0, 0},
    {"flat-area-offsets", -1234, 777, 50000, 3000, 6, 1, 19, 4000, 300, 1500, 150, 3, 0, 0},
    {"tall-area", 300, 0, 2500, 40000, 3, 1, 20, 3000, 200, 1500, 150, 2, 0, 0},
    {"one-by-one-midway", 0, 0, 8000, 8000, 5, 1, 21, 2000, 100, 1500, 150, 3, 1800, 0},
    {"bound-reached", 0, 0, 3000, 3000, 5, 1, 22, 1500, 60, 1000, 100, 3, 0, 1700},
    {"bound-reached-axis-only", 0, 0, 3000, 3000, 5, 0, 23, 1500, 60, 1000, 100, 3, 0, 1700},
    {"pens-changing", 0, 0, 6000, 6000, 4, 1, 24, 3000, 80, 2000, 200, 255, 0, 0},
};

std::uint64_t fnv1a(std::uint64_t hash, const std::string& text) {
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// run: the vectors are handed in runs of that many (0: one call a vector); a run ends where the
// count is asked for.
std::string replay_figures(const ReplayCase& c, std::size_t run = 0) {
  Draw draw{c.seed};
  std::vector<Plot> plots;
  const std::int32_t size = std::min(c.w, c.h);
  add_strokes(plots, draw, c.w, c.h, c.strokes, c.reach, c.colours);
  std::vector<Plot> more;
  add_shared(more, draw, size, c.shared, c.colours);
  add_collinear_runs(more, draw, size, c.runs / 10, c.colours);
  // The other kinds interleaved with the strokes.
  for (std::size_t i = 0; i < more.size(); ++i) {
    plots.insert(plots.begin() + static_cast<long>(std::min(plots.size(), 3 * i)), more[i]);
  }
  if (c.limit) g_merge_store_limit = c.limit;
  g_out.clear();
  begin_vector_store(collect, c.ox, c.oy, c.w, c.h, c.tolerance, c.merge_all);
  int count = -1;
  if (run == 0) {
    for (std::size_t i = 0; i < plots.size(); ++i) {
      const Plot& p = plots[i];
      EXPECT_EQ(store_plot_vector(p.colour, p.x1 + c.ox, p.y1 + c.oy, p.x2 + c.ox, p.y2 + c.oy), 0);
      if (c.count_after && i + 1 == static_cast<std::size_t>(c.count_after)) count = stored_segment_count();
    }
  } else {
    std::vector<PlotVector> vectors;
    for (std::size_t i = 0; i < plots.size();) {
      std::size_t end = std::min(plots.size(), i + run);
      const std::size_t asked = static_cast<std::size_t>(c.count_after);
      if (c.count_after && i < asked && end > asked) end = asked;
      vectors.clear();
      for (; i < end; ++i) {
        const Plot& p = plots[i];
        vectors.push_back({p.colour, p.x1 + c.ox, p.y1 + c.oy, p.x2 + c.ox, p.y2 + c.oy});
      }
      EXPECT_EQ(store_plot_vectors(vectors.data(), vectors.size()), 0);
      if (c.count_after && i == asked) count = stored_segment_count();
    }
  }
  EXPECT_EQ(replay_vector_store(), 0);
  close_vector_store();
  g_merge_store_limit = kMergeStoreLimit;
  std::uint64_t digest = 0xCBF29CE484222325ull;
  for (const std::string& entry : g_out) digest = fnv1a(digest, entry + "\n");
  char line[200];
  std::snprintf(line, sizeof line, "%s vectors %zu replayed %zu count %d digest %016llx", c.name, plots.size(),
                g_out.size(), count, static_cast<unsigned long long>(digest));
  return line;
}

std::vector<std::string> kept_replays() {
  std::vector<std::string> kept;
  std::FILE* in = std::fopen(testing::source_path("tests/fixtures/output/merge_store_replays.txt").c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (!in) return kept;
  char line[256];
  while (std::fgets(line, sizeof line, in)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text[0] != '#') kept.push_back(text);
  }
  std::fclose(in);
  return kept;
}

TEST_F(VectorMergeStoreTest, ReplaysTheKeptSegmentsOfVariedPasses) {
  std::vector<std::string> figures;
  for (const ReplayCase& c : kReplayCases) figures.push_back(replay_figures(c));
  if (const char* print = std::getenv("TRACERY_PRINT_REFERENCE"); print && *print == '1') {
    for (const std::string& f : figures) std::printf("%s\n", f.c_str());
  }
  const std::vector<std::string> kept = kept_replays();
  ASSERT_EQ(kept.size(), figures.size());
  for (std::size_t i = 0; i < figures.size(); ++i) EXPECT_EQ(figures[i], kept[i]);
}

// The classing and the sweep with the plain vector instructions, and with the wide ones where the
// processor has them, keep the same segments.
TEST_F(VectorMergeStoreTest, ReplaysTheKeptSegmentsWithEitherClassing) {
  const std::vector<std::string> kept = kept_replays();
  ASSERT_EQ(kept.size(), std::size(kReplayCases));
  const bool available = g_merge_store_wide_classing;
  for (const bool wide : {false, true}) {
    if (wide && !available) continue;
    g_merge_store_wide_classing = wide;
    for (std::size_t i = 0; i < std::size(kReplayCases); ++i) {
      SCOPED_TRACE(std::string(kReplayCases[i].name) + (wide ? " wide" : " plain"));
      EXPECT_EQ(replay_figures(kReplayCases[i]), kept[i]);
      EXPECT_EQ(replay_figures(kReplayCases[i], 301), kept[i]);
    }
  }
  g_merge_store_wide_classing = available;
}

// The wide classing gives each vector the key, ends and sweep flag the plain one gives, at the
// edges of its classes: deltas either side of the nearly flat bound and of the diagonal, vertical,
// horizontal and points, every direction and order of the ends, at the area's edges, and many
// drawn vectors, in areas whose cells differ.
TEST_F(VectorMergeStoreTest, TheWideClassingClassesAsThePlainOne) {
  if (!g_merge_store_wide_classing) GTEST_SKIP() << "no wide vector instructions";
  struct Area {
    std::int32_t ox, oy, w, h, tolerance;
    int merge_all;
  };
  const Area kAreas[] = {{0, 0, 65535, 65535, 5, 1}, {0, 0, 65535, 65535, 0, 0}, {-700, 300, 1000, 60000, 40, 1},
                         {20, 10, 700, 500, 2000, 1}};
  Draw draw{20270102};
  for (const Area& area : kAreas) {
    SCOPED_TRACE(std::to_string(area.w) + " x " + std::to_string(area.h) + " tolerance " +
                 std::to_string(area.tolerance));
    const std::int32_t side = std::min(area.w, area.h);
    std::vector<std::pair<std::int32_t, std::int32_t>> deltas;
    // With a high delta of 16384 k the bound is met exactly, with 4097 + 16384 k it is missed by one.
    for (const std::int32_t high : {1, 2, 3, 4, 7, 8, 16, 17, 255, 256, 1000, 4096, 4097, 12289, 16384, 16385, 20481,
                                    32767, 32768, 36865, 49151, 49152, 53249, 65534, 65535}) {
      if (high > side) continue;
      const std::int32_t bound = static_cast<std::int32_t>(std::int64_t{12289} * high / 16384);
      for (const std::int32_t low : {0, 1, bound - 1, bound, bound + 1, bound + 2, high - 1, high}) {
        if (low < 0 || low > high) continue;
        deltas.push_back({high, low});
        deltas.push_back({low, high});
      }
    }
    std::vector<PlotVector> vectors;
    for (const auto& [mx, my] : deltas) {
      for (int signs = 0; signs < 4; ++signs) {
        const std::int32_t dx = signs & 1 ? -mx : mx, dy = signs & 2 ? -my : my;
        // The first end at the area's low edge, its high edge and between.
        for (int at = 0; at < 3; ++at) {
          const std::int32_t x = at == 0 ? 0 : at == 1 ? area.w - mx : draw.between(0, area.w - mx);
          const std::int32_t y = at == 0 ? 0 : at == 1 ? area.h - my : draw.between(0, area.h - my);
          const std::int32_t x1 = area.ox + x + (dx < 0 ? mx : 0), y1 = area.oy + y + (dy < 0 ? my : 0);
          vectors.push_back({1, x1, y1, x1 + dx, y1 + dy});
          vectors.push_back({2, x1 + dx, y1 + dy, x1, y1});
        }
      }
    }
    for (int k = 0; k < 20000; ++k) {
      const std::int32_t reach = k % 2 ? side : 64;
      const std::int32_t x1 = draw.between(0, area.w), y1 = draw.between(0, area.h);
      const std::int32_t x2 = std::clamp(x1 + draw.between(-reach, reach), 0, area.w);
      const std::int32_t y2 = std::clamp(y1 + draw.between(-reach, reach), 0, area.h);
      vectors.push_back({k, area.ox + x1, area.oy + y1, area.ox + x2, area.oy + y2});
    }
    begin_vector_store(nullptr, area.ox, area.oy, area.w, area.h, area.tolerance, area.merge_all);
    std::vector<ClassedVector> wide(vectors.size()), plain(vectors.size());
    class_vectors_for_test(vectors.data(), vectors.size(), true, wide.data());
    class_vectors_for_test(vectors.data(), vectors.size(), false, plain.data());
    close_vector_store();
    std::size_t differing = 0, diagonal = 0, wrong_slopes = 0;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      const bool same = wide[i].key == plain[i].key && wide[i].start == plain[i].start &&
                        wide[i].end == plain[i].end && wide[i].included == plain[i].included &&
                        wide[i].last == plain[i].last;
      if (!same && differing++ < 5) {
        const PlotVector& v = vectors[i];
        ADD_FAILURE() << v.x1 << "," << v.y1 << " - " << v.x2 << "," << v.y2 << ": key " << wide[i].key << " / "
                      << plain[i].key << ", ends " << wide[i].start << " " << wide[i].end << " / " << plain[i].start
                      << " " << plain[i].end << ", sweep " << wide[i].included << " / " << plain[i].included
                      << ", last word " << wide[i].last << " / " << plain[i].last;
      }
      const bool slanted = (plain[i].key >> 28) < 14;  // a carrier cell of the six diagonal classes
      diagonal += slanted;
      // A slanted vector's slope: the minor delta x 16384 over the major one of the ends as the
      // record keeps them (in the order of the merge axis), truncated.
      if (slanted && area.merge_all) {
        const auto delta = [&](int shift) {
          return static_cast<std::int32_t>((plain[i].end >> shift) & 0xFFFFu) -
                 static_cast<std::int32_t>((plain[i].start >> shift) & 0xFFFFu);
        };
        const std::int32_t dx = delta(0), dy = delta(16);
        const std::uint32_t class_field = (plain[i].key >> 28) & 7;
        const bool major_y = class_field == 0 || class_field == 5;  // rising or falling steep
        const std::int32_t major = major_y ? dy : dx, slope = (major_y ? dx : dy) * 16384 / major;
        if ((major <= 0 || static_cast<std::int16_t>(plain[i].last >> 16) != slope) && wrong_slopes++ < 5) {
          ADD_FAILURE() << vectors[i].x1 << "," << vectors[i].y1 << " - " << vectors[i].x2 << "," << vectors[i].y2
                        << ": major delta " << major << ", slope " << static_cast<std::int16_t>(plain[i].last >> 16)
                        << ", expected " << slope;
        }
      }
      EXPECT_EQ(plain[i].last & 0xFFFFu, 0u);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(wrong_slopes, 0u);
    EXPECT_GT(diagonal, vectors.size() / 2) << "most vectors are slanted";
  }
}

TEST_F(VectorMergeStoreTest, VectorsHandedInRunsReplayAsHandedOneByOne) {
  // Runs shorter than, as long as and longer than the store's blocks, across the bound and the
  // count asked for midway.
  for (const std::size_t run : {std::size_t{5}, std::size_t{64}, std::size_t{301}}) {
    for (const ReplayCase& c : kReplayCases) {
      SCOPED_TRACE(std::string(c.name) + " run " + std::to_string(run));
      EXPECT_EQ(replay_figures(c, run), replay_figures(c));
    }
  }
}

TEST_F(VectorMergeStoreTest, ARunDropsItsVectorsOutsideTheAreaWithAReport) {
  g_out.clear();
  begin_vector_store(collect, 100, 200, 1000, 1000, 5, 1);
  const PlotVector run[] = {{1, 110, 210, 150, 210},  {1, 99, 300, 200, 300},    {1, 140, 210, 170, 210},
                            {2, 500, 700, 500, 1201}, {2, 1100, 1200, 100, 200}, {2, 300, 400, 600, 800}};
  EXPECT_EQ(store_plot_vectors(run, std::size(run)), 0);
  expectReports(ReportKind::Assertion, 2);
  ASSERT_EQ(replay_vector_store(), 0);
  close_vector_store();
  EXPECT_EQ(g_out, (std::vector<std::string>{"1:110,210-170,210", "2:100,200-1100,1200", "2:300,400-600,800"}));
}

// Runs that cross the store's blocks with vectors outside the area among them (alone, together,
// at a block's edges, outside by width or by height only), with the bound falling inside a run or
// not at all: each run replays as the vectors inside handed one by one, each one outside reported.
TEST_F(VectorMergeStoreTest, RunsAcrossBlocksDropTheirVectorsOutsideAsOneByOne) {
  constexpr std::int32_t kOx = 100, kOy = 200, kW = 1000, kH = 500;
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> place(0, 40), along(0, 300), colour(1, 3);
  std::vector<PlotVector> vectors;
  for (int i = 0; i < 400; ++i) {
    // Pieces on a few shared lines of every direction, so that they merge, all within the
    // height on either axis: a width taken for the height, or the other way, leaves them inside.
    const std::int32_t x = kOx + 10 * place(rng), y = kOy + 10 * place(rng), t = along(rng);
    const auto in_x = [&](std::int32_t v) { return std::min(v, kOx + kH); };
    const auto in_y = [&](std::int32_t v) { return std::min(v, kOy + kH); };
    switch (i % 4) {
      case 0: vectors.push_back({colour(rng), x, y, in_x(x + t), y}); break;
      case 1: vectors.push_back({colour(rng), x, y, x, in_y(y + t)}); break;
      case 2: vectors.push_back({colour(rng), x, y, in_x(x + t / 2), in_y(y + t / 2)}); break;
      default: vectors.push_back({colour(rng), in_x(x + t / 3), y, x, in_y(y + t / 3)}); break;
    }
  }
  // The area's edges are inside; a step past them, or before the offsets, is outside.
  vectors[10] = {1, kOx + kW, kOy, kOx + kW, kOy + kH};
  vectors[11] = {1, kOx, kOy + kH, kOx + kW, kOy + kH};
  const std::vector<PlotVector> outside = {
      {1, kOx + kW + 1, kOy, kOx + kW + 1, kOy + 5},  // past the width
      {1, kOx, kOy + kH + 1, kOx + 5, kOy + kH + 1},  // past the height, inside the width
      {1, kOx - 1, kOy + 5, kOx + 10, kOy + 5},       // before the x offset
      {1, kOx + 5, kOy + 5, kOx + 5, kOy - 1},        // before the y offset
      {1, kOx + kW + 1, kOy + 5, kOx + kW, kOy + 5},  // its first end alone past the width
  };
  // Where the vectors outside go, each with the kind it is: alone, together, at a block's edges.
  const std::pair<std::size_t, std::size_t> outside_at[] = {{3, 0},   {62, 1},  {63, 2},  {64, 3},  {128, 0},
                                                            {129, 1}, {130, 2}, {131, 3}, {200, 0}, {250, 1},
                                                            {300, 1}, {301, 1}, {333, 1}, {399, 1},
                                                            {65, 4},  {190, 4}, {257, 4}};
  std::vector<std::size_t> dropped;
  for (const auto& [at, kind] : outside_at) {
    vectors[at] = outside[kind];
    dropped.push_back(at);
  }
  for (const std::size_t limit : {std::size_t{0}, std::size_t{190}, std::size_t{258}}) {
    std::vector<PlotVector> inside;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) inside.push_back(vectors[i]);
    }
    if (limit) g_merge_store_limit = limit;
    g_out.clear();
    begin_vector_store(collect, kOx, kOy, kW, kH, 4, 1);
    for (const PlotVector& v : inside) EXPECT_EQ(store_plot_vector(v.colour, v.x1, v.y1, v.x2, v.y2), 0);
    EXPECT_EQ(replay_vector_store(), 0);
    close_vector_store();
    const std::vector<std::string> one_by_one = g_out;
    expectReports(ReportKind::Assertion, 0);
    // Handed one by one with the vectors outside among them: the same, each one outside reported.
    g_out.clear();
    begin_vector_store(collect, kOx, kOy, kW, kH, 4, 1);
    for (const PlotVector& v : vectors) EXPECT_EQ(store_plot_vector(v.colour, v.x1, v.y1, v.x2, v.y2), 0);
    EXPECT_EQ(replay_vector_store(), 0);
    close_vector_store();
    EXPECT_EQ(g_out, one_by_one) << "limit " << limit << ", one by one";
    expectReports(ReportKind::Assertion, dropped.size());
    for (const std::size_t run : {std::size_t{7}, std::size_t{64}, std::size_t{150}, vectors.size()}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " run " + std::to_string(run));
      g_out.clear();
      begin_vector_store(collect, kOx, kOy, kW, kH, 4, 1);
      for (std::size_t at = 0; at < vectors.size(); at += run) {
        EXPECT_EQ(store_plot_vectors(vectors.data() + at, std::min(run, vectors.size() - at)), 0);
      }
      EXPECT_EQ(replay_vector_store(), 0);
      close_vector_store();
      EXPECT_EQ(g_out, one_by_one);
      // Held or, past the bound, sent on: each vector outside is reported and dropped.
      expectReports(ReportKind::Assertion, dropped.size());
    }
    g_merge_store_limit = kMergeStoreLimit;
  }
}

// With the store full, a run goes on to the output: a failed output ends the run there.
TEST_F(VectorMergeStoreTest, AFailedOutputEndsTheRestOfARun) {
  static int calls, fail_at;
  const auto output = [](int, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return ++calls == fail_at ? -1 : 0;
  };
  const PlotVector run[] = {{1, 10, 10, 20, 10}, {1, 10, 30, 20, 30}, {1, 10, 50, 20, 50}, {1, 10, 70, 20, 70}};
  for (const int fail : {0, 2}) {
    SCOPED_TRACE(fail);
    calls = 0;
    fail_at = fail;
    g_merge_store_limit = 1;
    begin_vector_store(output, 0, 0, 100, 100, 2, 1);
    EXPECT_EQ(store_plot_vectors(run, std::size(run)), fail ? -1 : 0);
    // The first is held; the others went on, up to the one that failed.
    EXPECT_EQ(calls, fail ? 2 : 3);
    close_vector_store();
    g_merge_store_limit = kMergeStoreLimit;
  }
}

// ---- The merge at the end against merging one by one, at the edges of the neighbourhoods ----

// The replay of a pass merged at the end (0) and one by one (1): asking for the count after the
// first vector makes the store merge each vector as it comes.
struct BothWays {
  std::vector<std::string> at_the_end, one_by_one;
};
BothWays merged_both_ways(const std::vector<Plot>& plots, std::int32_t w, std::int32_t h, std::int32_t tolerance,
                          int merge_all) {
  BothWays out;
  for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
    g_out.clear();
    begin_vector_store(collect, 0, 0, w, h, tolerance, merge_all);
    for (std::size_t i = 0; i < plots.size(); ++i) {
      const Plot& p = plots[i];
      EXPECT_EQ(store_plot_vector(p.colour, p.x1, p.y1, p.x2, p.y2), 0);
      if (one_by_one && i == 0) {
        EXPECT_EQ(stored_segment_count(), 1);
      }
    }
    EXPECT_EQ(replay_vector_store(), 0);
    close_vector_store();
    (one_by_one ? out.one_by_one : out.at_the_end) = g_out;
  }
  return out;
}

// Pairs of nearly the same slanted vector (the second a step or a few aside, its ends moved by a
// step), in every direction class, scattered so that a pair is mostly alone: the two of a pair
// lie in one carrier cell or in cells beside each other in slope, offset or both, on either side
// of every cell border. The second of each pair comes long after the first. Each pair that one
// by one merges must merge at the end too.
TEST_F(VectorMergeStoreTest, NearlyEqualVectorsInNeighbouringCellsMergeAsOneByOne) {
  const struct {
    std::int32_t size, tolerance;
    int pairs, apart;  // apart: the largest step aside of the second vector
  } kCases[] = {{65535, 5, 3000, 6}, {65535, 40, 2000, 30}, {3000, 2, 1500, 3}, {400, 1, 600, 1}};
  Draw draw{20270101};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " tolerance " + std::to_string(c.tolerance));
    std::vector<Plot> first, second;
    for (int i = 0; i < c.pairs; ++i) {
      const std::int32_t length = 20 + draw.upTo(c.size / 8);
      const std::int32_t dx = draw.between(-length, length), dy = draw.between(-length, length);
      const std::int32_t x1 = draw.between(std::max(0, -dx), std::min(c.size, c.size - dx));
      const std::int32_t y1 = draw.between(std::max(0, -dy), std::min(c.size, c.size - dy));
      const int colour = 1 + draw.upTo(2);
      first.push_back({colour, x1, y1, x1 + dx, y1 + dy});
      const std::int32_t aside = draw.between(-c.apart, c.apart);
      // Aside across the vector's major axis, its ends a step off now and then.
      const bool steep = std::abs(dy) > std::abs(dx);
      const auto move = [&](std::int32_t v) { return clamp_to(v + draw.between(-1, 1) * (draw.upTo(2) == 0), c.size); };
      const std::int32_t ax = steep ? aside : 0, ay = steep ? 0 : aside;
      second.push_back({colour, move(x1 + ax), move(y1 + ay), move(x1 + dx + ax), move(y1 + dy + ay)});
    }
    std::vector<Plot> plots = first;
    for (std::size_t i = second.size(); i > 1; --i) std::swap(second[i - 1], second[draw.next() % i]);
    plots.insert(plots.end(), second.begin(), second.end());
    const BothWays both = merged_both_ways(plots, c.size, c.size, c.tolerance, 1);
    EXPECT_LT(both.one_by_one.size(), plots.size() - plots.size() / 8) << "many pairs merge";
    EXPECT_EQ(both.at_the_end, both.one_by_one);
  }
}

// Short passes, of every length around the four cells the wide sweep takes at a step, of pieces
// of one slanted line, their ends moved a step or two, among lone vectors: the cells that meet the
// one before them, in their own slope cell or the next, fall at every place of a step and of the
// rest past the last step. Either sweep gives what one by one gives.
TEST_F(VectorMergeStoreTest, ShortPassesOfNearPiecesMergeAsOneByOneWithEitherSweep) {
  const bool available = g_merge_store_wide_classing;
  Draw draw{20270107};
  std::size_t filed = 0, merged = 0;
  for (std::int32_t n = 1; n <= 13; ++n) {
    for (int round = 0; round < 24; ++round) {
      const std::int32_t x = draw.between(20000, 45000), y = draw.between(20000, 45000);
      const std::int32_t dx = draw.between(-12000, 12000), dy = draw.between(-12000, 12000);
      const auto jitter = [&](std::int64_t v) { return clamp_to(v + draw.between(-2, 2), 65535); };
      std::vector<Plot> plots;
      for (std::int32_t i = 0; i < n; ++i) {
        if (draw.upTo(3) == 0) {
          const std::int32_t lx = draw.upTo(65000), ly = draw.upTo(65000);
          plots.push_back({1, lx, ly, lx + draw.between(1, 500), ly + draw.between(1, 500)});
          continue;
        }
        const std::int64_t from = draw.upTo(700), to = from + draw.between(100, 300);
        plots.push_back({1, jitter(x + dx * from / 1000), jitter(y + dy * from / 1000), jitter(x + dx * to / 1000),
                         jitter(y + dy * to / 1000)});
      }
      for (const bool wide : {false, true}) {
        if (wide && !available) continue;
        SCOPED_TRACE(std::to_string(n) + " vectors, round " + std::to_string(round) + (wide ? " wide" : " plain"));
        g_merge_store_wide_classing = wide;
        const BothWays both = merged_both_ways(plots, 65535, 65535, 5, 1);
        EXPECT_EQ(both.at_the_end, both.one_by_one);
        filed += plots.size();
        merged += plots.size() - both.one_by_one.size();
      }
    }
  }
  g_merge_store_wide_classing = available;
  EXPECT_GT(merged, filed / 20) << "many pieces merge";
}

// Vertical and horizontal pieces at the first and last places of the area and at the places
// where the place's high bits change (16383 / 16384, 32767 / 32768): at each place an overlapping
// pair merges and a far piece stays apart; the next place's pieces stay on their own line.
TEST_F(VectorMergeStoreTest, PiecesAtTheEdgesOfThePlacesMergeOnlyAtTheirOwnPlace) {
  const std::int32_t kPlaces[] = {0, 1, 16383, 16384, 32767, 32768, 65534, 65535};
  std::vector<Plot> plots;
  for (const bool vertical : {true, false}) {
    const auto piece = [&](std::int32_t place, std::int32_t from, std::int32_t to) {
      return vertical ? Plot{1, place, from, place, to} : Plot{2, from, place, to, place};
    };
    for (const std::int32_t place : kPlaces) plots.push_back(piece(place, 100, 300));
    for (const std::int32_t place : kPlaces) plots.push_back(piece(place, 5000, 5100));
    for (const std::int32_t place : kPlaces) plots.push_back(piece(place, 500, 250));
  }
  for (const int merge_all : {1, 0}) {
    SCOPED_TRACE(merge_all);
    const BothWays both = merged_both_ways(plots, 65535, 65535, 3, merge_all);
    std::vector<std::string> expected;
    for (const bool vertical : {true, false}) {
      for (const std::int32_t place : kPlaces) {
        const std::string p = std::to_string(place);
        expected.push_back(vertical ? "1:" + p + ",100-" + p + ",500" : "2:100," + p + "-500," + p);
      }
      for (const std::int32_t place : kPlaces) {
        const std::string p = std::to_string(place);
        expected.push_back(vertical ? "1:" + p + ",5000-" + p + ",5100" : "2:5000," + p + "-5100," + p);
      }
    }
    EXPECT_EQ(both.at_the_end, expected);
    EXPECT_EQ(both.one_by_one, expected);
  }
}

// A pass whose vectors all lie in one carrier cell: pieces of one slanted line and of a line
// beside it within the tolerance, in no order. Every vector merges the full way; the pass gives
// what one by one gives, a few segments.
TEST_F(VectorMergeStoreTest, APassWithEveryVectorInOneCellMergesAsOneByOne) {
  Draw draw{424242};
  std::vector<Plot> plots;
  for (int i = 0; i < 3000; ++i) {
    const std::int32_t a = 4 * draw.upTo(2000), b = a + 4 * (50 + draw.upTo(200));
    const std::int32_t aside = draw.upTo(1);
    // The line y = x / 4 + 1000, and the same a step above.
    plots.push_back({1, a, a / 4 + 1000 + aside, b, b / 4 + 1000 + aside});
  }
  const BothWays both = merged_both_ways(plots, 10000, 10000, 5, 1);
  EXPECT_FALSE(both.one_by_one.empty());
  EXPECT_LE(both.one_by_one.size(), 10u);
  EXPECT_EQ(both.at_the_end, both.one_by_one);
}

// A pass with no vectors, or only vectors outside the area, replays nothing; the next pass of
// the same store merges and replays as usual.
TEST_F(VectorMergeStoreTest, AnEmptyPassReplaysNothingAndTheNextOneIsWhole) {
  g_out.clear();
  begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
  EXPECT_EQ(replay_vector_store(), 0);
  EXPECT_EQ(stored_segment_count(), 0);
  begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
  const PlotVector outside[] = {{1, -5, 10, 20, 10}, {1, 10, 10, 10, 1001}};
  EXPECT_EQ(store_plot_vectors(outside, std::size(outside)), 0);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(replay_vector_store(), 0);
  EXPECT_TRUE(g_out.empty());
  begin_vector_store(collect, 0, 0, 1000, 1000, 5, 1);
  store_plot_vector(1, 100, 100, 400, 200);
  store_plot_vector(1, 700, 300, 300, 166);
  EXPECT_EQ(replay_vector_store(), 0);
  close_vector_store();
  EXPECT_EQ(g_out, (std::vector<std::string>{"1:100,100-700,300"}));
}

// Passes of very different sizes one after another on the store, each with the memory the last
// left (arrays grown past their first size, then used in part): each gives what one by one
// gives, whatever came before.
TEST_F(VectorMergeStoreTest, PassesOfDifferentSizesInTurnMergeAsOneByOne) {
  std::mt19937 rng(20270102);
  std::size_t vectors = 0, replayed = 0;
  for (const int count : {10, 5000, 40, 30000, 300}) {
    SCOPED_TRACE(count);
    std::vector<Plot> plots = stroke_vectors(rng, 20000, count, 60);
    const std::vector<Plot> shared = random_vectors(rng, 20000, count / 3 + 1);
    for (std::size_t i = 0; i < shared.size(); ++i) plots.insert(plots.begin() + static_cast<long>(3 * i), shared[i]);
    const BothWays both = merged_both_ways(plots, 20000, 20000, 8, 1);
    vectors += plots.size();
    replayed += both.one_by_one.size();
    EXPECT_EQ(both.at_the_end, both.one_by_one);
  }
  EXPECT_LT(replayed, vectors) << "some vectors merged";
}

// Lone vertical and horizontal pieces at places three apart over a long stretch (every value of
// a place's low bits, across the place where its high bits change), and overlapping pairs at a
// few places with no piece beside them, each pair's second piece long after its first: each pair
// merges, each lone piece stays.
TEST_F(VectorMergeStoreTest, PairsAmongLonePiecesMergeAtTheEndWhereverThePlaceFalls) {
  // Pairs some hundreds apart, at places of either parity.
  const std::vector<std::int32_t> kPairs = {16125, 16382, 16509, 16893, 17150, 17277};
  std::vector<std::int32_t> places;
  for (std::int32_t place = 16000; place < 17600; place += 3) {
    const bool beside = std::any_of(kPairs.begin(), kPairs.end(), [&](std::int32_t p) { return std::abs(place - p) <= 2; });
    if (!beside) places.push_back(place);
  }
  places.insert(places.end(), kPairs.begin(), kPairs.end());
  std::sort(places.begin(), places.end());
  std::vector<Plot> first, second;
  std::vector<std::string> expected;
  for (const bool vertical : {true, false}) {
    const auto piece = [&](std::int32_t place, std::int32_t from, std::int32_t to) {
      return vertical ? Plot{1, place, from, place, to} : Plot{2, from, place, to, place};
    };
    for (const std::int32_t place : places) {
      const bool pair = std::find(kPairs.begin(), kPairs.end(), place) != kPairs.end();
      first.push_back(piece(place, 100, 300));
      if (pair) second.push_back(piece(place, 500, 250));
      const std::string p = std::to_string(place), end = pair ? "500" : "300";
      expected.push_back(vertical ? "1:" + p + ",100-" + p + "," + end : "2:100," + p + "-" + end + "," + p);
    }
  }
  std::vector<Plot> plots = first;
  plots.insert(plots.end(), second.begin(), second.end());
  for (const int merge_all : {1, 0}) {
    SCOPED_TRACE(merge_all);
    const BothWays both = merged_both_ways(plots, 65535, 65535, 3, merge_all);
    EXPECT_EQ(both.at_the_end, expected);
    EXPECT_EQ(both.one_by_one, expected);
  }
}

// The look for the held vectors that may meet another, on crafted cells: a cell (a row, the key
// less its offset cell, and an offset cell) joins when another's lies within one row and one
// offset cell of it. The plain look written here is the reference.
std::uint32_t cell_key(std::uint32_t row, std::uint32_t offset) { return 0x80000000u | (row << 14) | offset; }
std::vector<std::uint8_t> joined_reference(const std::vector<std::uint32_t>& keys) {
  std::vector<std::uint8_t> joined(keys.size(), 0);
  const auto row = [](std::uint32_t key) { return static_cast<std::int64_t>(key >> 14); };
  const auto offset = [](std::uint32_t key) { return static_cast<std::int64_t>(key & 0x3FFFu); };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (i != j && std::llabs(row(keys[i]) - row(keys[j])) <= 1 &&
          std::llabs(offset(keys[i]) - offset(keys[j])) <= 1) {
        joined[i] = 1;
      }
    }
  }
  return joined;
}
struct JoinedRoads {
  std::vector<std::uint8_t> joined[2][2];  // [grouped][wide]
  int grouped[2] = {0, 0};                  // [wide]: the cells were grouped when asked to be
};
JoinedRoads joined_both_roads(const std::vector<std::uint32_t>& keys) {
  JoinedRoads out;
  for (const bool grouped : {false, true}) {
    for (const bool wide : {false, true}) {
      std::vector<std::uint8_t>& joined = out.joined[grouped][wide];
      joined.assign(keys.size(), 2);
      const int road = joined_cells_for_test(keys.data(), keys.size(), grouped, wide, joined.data());
      if (grouped) out.grouped[wide] = road;
      else EXPECT_EQ(road, 0);
    }
  }
  return out;
}

TEST_F(VectorMergeStoreTest, TheCellsThatMayMeetAreFoundOnEveryRoad) {
  using Cells = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // row, offset cell
  struct Case {
    const char* name;
    Cells cells;
    std::vector<std::size_t> joined;
  };
  std::vector<Case> cases = {
      {"RowsApartByOne", {{5, 100}, {6, 101}, {8, 100}}, {0, 1}},
      {"RowsNearOffsetsApart", {{5, 100}, {6, 102}}, {}},
      {"NextOffsetCellOfTheSameRow", {{7, 200}, {7, 201}, {7, 203}}, {0, 1}},
      {"ARowBelowInTheNextOffsetCell", {{9, 300}, {8, 301}, {11, 301}}, {0, 1}},
      {"ARowBelowInTheSameOffsetCell", {{12, 50}, {14, 50}, {11, 50}}, {0, 2}},
      {"AnOffsetCellBelowCameLater", {{30, 61}, {40, 1}, {31, 60}}, {0, 2}},
      {"TheFirstAndLastOffsetCellsAreApart", {{3, 0}, {3, 16383}}, {}},
      {"AtTheFirstAndLastOffsetCells", {{3, 0}, {4, 16382}, {2, 1}, {3, 16383}}, {0, 1, 2, 3}},
      {"EqualCells", {{20, 20}, {21, 500}, {20, 20}}, {0, 2}},
      {"TheFirstAndLastRows", {{0, 10}, {0x1FFFF, 10}, {0x1FFFE, 11}}, {1, 2}},
      {"OffsetCellsHalfTheRangeApart", {{40, 100}, {40, 8292}, {41, 8293}, {40, 8293}}, {1, 2, 3}},
      {"ClassesSideBySide", {{(2u << 14) | 0x3FFF, 70}, {3u << 14, 70}, {(4u << 14) | 5, 70}}, {0, 1}},
  };
  {
    // A cell whose partner lies twenty cells on in its group (its other cells apart).
    Case c{"APartnerPastEightCells", {}, {0, 20}};
    for (std::uint32_t k = 0; k < 20; ++k) c.cells.push_back({10 * k, 500});
    c.cells.push_back({1, 501});
    for (std::uint32_t k = 0; k < 12; ++k) c.cells.push_back({10 * k + 5, 502 + 2 * (k % 2)});
    cases.push_back(c);
  }
  {
    // The two groups side by side at the bound, and past it.
    Case at{"TwoGroupsAtTheBound", {}, {31, 32}};
    for (std::uint32_t k = 0; k < 32; ++k) at.cells.push_back({3 * k, 800});
    for (std::uint32_t k = 0; k < 32; ++k) at.cells.push_back({3 * k + 94, 801});
    cases.push_back(at);
    Case past = at;
    past.name = "TwoGroupsPastTheBound";
    past.cells.push_back({1000, 800});
    cases.push_back(past);
  }
  {
    // Equal cells filling two groups side by side to the bound: every cell meets every other.
    Case equal{"EqualCellsFillingTwoGroups", {}, {}};
    for (std::uint32_t k = 0; k < 64; ++k) {
      equal.cells.push_back({5, 900 + k % 2});
      equal.joined.push_back(k);
    }
    cases.push_back(equal);
  }
  {
    // A fan: many cells in one offset cell, apart but for one pair, and a cell beside two of them.
    Case fan{"AFanInOneOffsetCell", {}, {38, 39, 100, 101}};
    for (std::uint32_t k = 0; k < 100; ++k) fan.cells.push_back({2 * k, 700});
    fan.cells.push_back({77, 701});
    fan.cells.push_back({1000, 700});
    fan.cells.push_back({1001, 700});
    fan.joined = {38, 39, 100, 101, 102};
    cases.push_back(fan);
  }
  for (const std::uint32_t many : {256u, 300u}) {
    // More cells in one offset cell than a count of a byte holds (256 of them count as none),
    // rows apart, and one beside the first in the next offset cell.
    Case wrap{many == 256 ? "TheCountOfAnOffsetCellWraps" : "TheCountOfAnOffsetCellWrapsPastZero", {}, {0, many}};
    for (std::uint32_t k = 0; k < many; ++k) wrap.cells.push_back({3 * k, 600});
    wrap.cells.push_back({1, 601});
    cases.push_back(wrap);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> keys;
    for (const auto& [row, offset] : c.cells) keys.push_back(cell_key(row, offset));
    std::vector<std::uint8_t> expected(keys.size(), 0);
    for (const std::size_t i : c.joined) expected[i] = 1;
    ASSERT_EQ(joined_reference(keys), expected);
    const JoinedRoads roads = joined_both_roads(keys);
    for (const bool grouped : {false, true}) {
      for (const bool wide : {false, true}) {
        EXPECT_EQ(roads.joined[grouped][wide], expected)
            << (grouped ? "grouped" : "sorted") << (wide ? " wide" : " plain");
      }
    }
    const bool crowded = std::string(c.name) == "TwoGroupsPastTheBound" || std::string(c.name) == "AFanInOneOffsetCell" ||
                         std::string(c.name).starts_with("TheCountOfAnOffsetCellWraps");
    EXPECT_EQ(roads.grouped[0], crowded ? 0 : 1);
    EXPECT_EQ(roads.grouped[1], crowded ? 0 : 1);
  }
}

// Random cells in a few rows and offset cells, so that groups of every size up to past the
// bound and many pairs arise: every road finds the reference's cells.
TEST_F(VectorMergeStoreTest, RandomCellsMayMeetAsThePlainLookFindsOnEveryRoad) {
  Draw draw{20270104};
  std::size_t joined = 0, cells = 0;
  int grouped = 0;
  for (const std::int32_t spread : {3, 40, 400, 4000}) {
    for (const std::int32_t count : {1, 2, 9, 10, 17, 300, 3000}) {
      SCOPED_TRACE(std::to_string(count) + " cells over " + std::to_string(spread));
      std::vector<std::uint32_t> keys;
      const std::int32_t first = draw.upTo(16383 - spread);
      for (std::int32_t i = 0; i < count; ++i) {
        keys.push_back(cell_key(static_cast<std::uint32_t>(draw.upTo(3 * spread)),
                                static_cast<std::uint32_t>(first + draw.upTo(spread))));
      }
      const std::vector<std::uint8_t> expected = joined_reference(keys);
      const JoinedRoads roads = joined_both_roads(keys);
      for (const bool on_groups : {false, true}) {
        for (const bool wide : {false, true}) EXPECT_EQ(roads.joined[on_groups][wide], expected) << on_groups << wide;
      }
      EXPECT_EQ(roads.grouped[0], roads.grouped[1]);
      grouped += roads.grouped[1];
      cells += keys.size();
      joined += static_cast<std::size_t>(std::count(expected.begin(), expected.end(), 1));
    }
  }
  EXPECT_GT(grouped, 10) << "most passes are grouped";
  EXPECT_LT(grouped, 28) << "some are crowded";
  EXPECT_GT(joined, cells / 10);
  EXPECT_LT(joined, cells - cells / 10);
}

// A wide pass of many short slanted vectors apart from each other, in every direction, with
// nearly equal pairs among them (the second of a pair long after the first) and pieces of a few
// long shared lines: most vectors stay alone, and the pass gives what one by one gives.
TEST_F(VectorMergeStoreTest, AWidePassOfLoneVectorsAndPairsMergesAsOneByOne) {
  Draw draw{20270103};
  std::vector<Plot> plots, later;
  for (int i = 0; i < 60000; ++i) {
    const std::int32_t x = draw.upTo(65000), y = draw.upTo(65000);
    const std::int32_t dx = draw.between(-30, 30), dy = draw.between(-30, 30);
    const Plot v{1 + draw.upTo(1), x, y, clamp_to(x + dx, 65535), clamp_to(y + dy, 65535)};
    plots.push_back(v);
    if (i % 20 == 0) later.push_back({v.colour, v.x1, clamp_to(v.y1 + draw.upTo(1), 65535), v.x2, v.y2});
  }
  add_collinear_runs(later, draw, 65535, 40, 2);
  for (std::size_t i = later.size(); i > 1; --i) std::swap(later[i - 1], later[draw.next() % i]);
  plots.insert(plots.end(), later.begin(), later.end());
  const BothWays both = merged_both_ways(plots, 65535, 65535, 5, 1);
  EXPECT_LT(both.one_by_one.size(), plots.size() - 1000) << "the pairs merge";
  EXPECT_EQ(both.at_the_end, both.one_by_one);
}

// Pieces of one line along it, in the orders that make a line's list of segments grow from one
// to two, three and four apart (each new one before, between or after the others), then pieces
// that bridge some or all of them, lie within one or take in one: each pass, horizontal, then
// the same turned vertical, with slanted pieces of a line beside it, merges exactly as the walk of
// every line of a bucket, one by one and at the end alike, to the number of segments each leaves.
TEST_F(VectorMergeStoreTest, PiecesOfALineApartAndBridgedMergeAsTheWalkOfEveryLine) {
  // Tolerance 2: pieces closer than the gap of 4 join.
  const struct {
    std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    std::size_t segments;
  } kCases[] = {
      {{{0, 10}, {30, 40}}, 2},
      {{{30, 40}, {0, 10}}, 2},
      {{{0, 10}, {30, 40}, {12, 28}}, 1},
      {{{0, 10}, {30, 40}, {5, 35}}, 1},
      {{{0, 10}, {30, 40}, {32, 38}}, 2},
      {{{0, 10}, {30, 40}, {36, 50}}, 2},
      {{{0, 10}, {60, 70}, {30, 40}}, 3},
      {{{30, 40}, {60, 70}, {0, 10}}, 3},
      {{{0, 10}, {30, 40}, {60, 70}}, 3},
      {{{0, 10}, {30, 40}, {60, 70}, {12, 58}}, 1},
      {{{0, 10}, {30, 40}, {60, 70}, {42, 48}}, 3},
      {{{0, 10}, {30, 40}, {60, 70}, {44, 56}}, 2},
      {{{0, 10}, {30, 40}, {60, 70}, {90, 99}, {38, 62}}, 3},
      {{{90, 99}, {0, 10}, {60, 70}, {30, 40}, {8, 92}}, 1},
  };
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    for (const bool vertical : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (vertical ? " vertical" : " horizontal"));
      std::vector<Plot> plots;
      for (const auto& [a, b] : kCases[k].pieces) {
        plots.push_back(vertical ? Plot{1, 100, 200 + b, 100, 200 + a} : Plot{1, 200 + b, 100, 200 + a, 100});
      }
      g_out.clear();
      reference::reference_begin(collect, 0, 0, 1000, 1000, 2, 0);
      for (const Plot& p : plots) reference::reference_store(p.colour, p.x1, p.y1, p.x2, p.y2);
      reference::reference_replay();
      const std::vector<std::string> expected = g_out;
      EXPECT_EQ(expected.size(), kCases[k].segments);
      const BothWays both = merged_both_ways(plots, 1000, 1000, 2, 0);
      EXPECT_EQ(both.one_by_one, expected);
      EXPECT_EQ(both.at_the_end, expected);
      // The same pieces on a slanted line, four steps along x to one along y, with the tolerance
      // four times as wide, merge to as many segments either way.
      std::vector<Plot> slanted;
      for (const auto& [a, b] : kCases[k].pieces) {
        slanted.push_back({1, 4 * (200 + a), 300 + a, 4 * (200 + b), 300 + b});
      }
      const BothWays turned = merged_both_ways(slanted, 2000, 2000, 8, 1);
      EXPECT_EQ(turned.at_the_end, turned.one_by_one);
      EXPECT_EQ(turned.one_by_one.size(), kCases[k].segments);
    }
  }
}

}  // namespace
}  // namespace tracery
