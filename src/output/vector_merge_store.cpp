#include "output/vector_merge_store.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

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
  std::vector<std::vector<int>> buckets;  // the lines of each bucket, in the order made
  // A vertical (horizontal) line is found by its x (y) alone: the first made there takes every
  // later vector on it, so there is one line a place.
  std::unordered_map<std::int32_t, int> vertical_lines, horizontal_lines;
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
  // The segments wholly before the new one and its gap: the list is sorted and disjoint, so
  // their ends rise along it.
  std::size_t i = static_cast<std::size_t>(
      std::partition_point(list.begin(), list.end(),
                           [&](int index) {
                             return axis_end(s_store.segments[static_cast<std::size_t>(index)], y) + gap <
                                    axis_start(seg, y);
                           }) -
      list.begin());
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

}  // namespace

std::size_t g_merge_store_limit = kMergeStoreLimit;

void reset_vector_merge_store_state() {
  s_store = Store{};
  g_merge_store_limit = kMergeStoreLimit;
}
TR_REGISTER_STATE_RESET(reset_vector_merge_store_state, kResetRankProgram);

void begin_vector_store(MergeOutput output, std::int32_t offset_x, std::int32_t offset_y, std::int32_t width,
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

int stored_segment_count() {
  int n = 0;
  for (const Segment& s : s_store.segments) n += s.released ? 0 : 1;
  return n;
}

int store_plot_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TR_ASSERT(s_store.open);
  if (!s_store.open) return 0;
  x1 -= s_store.ox;
  x2 -= s_store.ox;
  y1 -= s_store.oy;
  y2 -= s_store.oy;
  const bool inside = x1 >= 0 && x2 >= 0 && y1 >= 0 && y2 >= 0 && x1 <= s_store.w && x2 <= s_store.w &&
                      y1 <= s_store.h && y2 <= s_store.h;
  TR_ASSERT(inside);
  if (!inside) return 0;
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (s_store.segments.size() >= g_merge_store_limit) {
    if (!s_store.output) return 0;
    return s_store.output(colour, x1 + s_store.ox, y1 + s_store.oy, x2 + s_store.ox, y2 + s_store.oy) == -1 ? -1 : 0;
  }
  Segment seg{colour, x1, y1, x2, y2, false};
  const bool vertical = x1 == x2, horizontal = y1 == y2;
  if (!s_store.merge_all && !vertical && !horizontal) {
    s_store.segments.push_back(seg);
    return 0;
  }
  if (vertical || horizontal) {
    // A point is both and is filed as vertical; it goes on the first line of its bucket that
    // starts at its x or at its y, which only a walk of the bucket finds.
    const int bucket = vertical ? kVertical + std::min(299, x1 / s_store.x_slice)
                                : kHorizontal + std::min(299, y1 / s_store.y_slice);
    std::vector<int>& lines = s_store.buckets[static_cast<std::size_t>(bucket)];
    auto& by_place = vertical ? s_store.vertical_lines : s_store.horizontal_lines;
    const std::int32_t place = vertical ? x1 : y1;
    int found = -1;
    if (vertical && horizontal) {
      for (int index : lines) {
        const Line& line = s_store.lines[static_cast<std::size_t>(index)];
        if (line.ref[0] == x1 || line.ref[1] == y1) {
          found = index;
          break;
        }
      }
    } else if (const auto it = by_place.find(place); it != by_place.end()) {
      found = it->second;
    }
    if (found >= 0) {
      merge_collinear_segment(s_store.lines[static_cast<std::size_t>(found)], seg);
      return 0;
    }
    Line line;
    line.ref[0] = line.second[0] = seg.x1;
    line.ref[1] = line.second[1] = seg.y1;
    line.ref[2] = line.second[2] = seg.x2;
    line.ref[3] = line.second[3] = seg.y2;
    line.major_y = vertical;
    s_store.segments.push_back(seg);
    line.segments.push_back(static_cast<int>(s_store.segments.size() - 1));
    const int index = static_cast<int>(s_store.lines.size());
    s_store.lines.push_back(std::move(line));
    lines.push_back(index);
    by_place.try_emplace(place, index);
    return 0;
  }
  int bucket;
  bool major_y;
  std::int64_t v = 0;
  {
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

int replay_vector_store() {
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
  s_store.vertical_lines.clear();
  s_store.horizontal_lines.clear();
  return result;
}

void close_vector_store() { s_store = Store{}; }

}  // namespace tracery
