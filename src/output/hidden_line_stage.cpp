#include "output/hidden_line_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text_screen.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "output/plot_settings_console.h"
#include "output/polygon_accumulator.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"

namespace tracery {

int (*g_hidden_line_cancel_poll)() = nullptr;
int (*g_hidden_line_dialog_error)(const char* text) = nullptr;
int (*g_hidden_line_dialog_message)(const char* text) = nullptr;
std::int32_t g_debug_option_bits = 0;
HiddenLineCounters g_hidden_line_counters;

namespace {

constexpr int kStoreGroup = 427;
constexpr int kBreakId = 5;
constexpr int kProgressId = 7;
constexpr int kWorkFileGroup = 428;
constexpr int kRoomGroup = 191;
constexpr const char* kRecordFilePrefix = "hlrec";
constexpr const char* kTiledSpoolPrefix = "hltile";
constexpr std::uint8_t kAttributeRecord = 1;
constexpr std::uint8_t kDeviceRecord = 2;
// Edges tested against a face between two polls for a break.
constexpr long kEdgesPerPoll = 256;
// A visible piece no longer than this many length tolerances (a millionth of the drawing's
// extent, well below a device unit) is not drawn: it is the speck left between two hidden
// stretches that each stop a tolerance short of their face's border, more where the edge meets
// that border at a shallow angle.
constexpr double kSpeckTolerances = 1000.0;

// A growing array of plain records. It grows by reallocation, which extends the block in place
// where the allocator can (or remaps a large one) instead of copying every record stored so far.
// Growth that finds no memory throws std::bad_alloc, as a vector would.
template <class T>
class RecordArray {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

 public:
  RecordArray() = default;
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;
  RecordArray(RecordArray&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  RecordArray& operator=(RecordArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = o.data_;
      size_ = o.size_;
      capacity_ = o.capacity_;
      o.data_ = nullptr;
      o.size_ = o.capacity_ = 0;
    }
    return *this;
  }
  ~RecordArray() { release(); }

  // n new records at the end, left for the caller to fill.
  T* append(std::size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    T* at = data_ + size_;
    size_ += n;
    return at;
  }
  void push_back(const T& value) { *append(1) = value; }
  // Room for n records at once when memory allows (nothing when it does not: growth then goes as
  // it needs).
  void try_reserve(std::size_t n) {
    if (n <= capacity_ || n > static_cast<std::size_t>(-1) / sizeof(T)) return;
    if (void* block = mem_realloc(data_, n * sizeof(T))) {
      data_ = static_cast<T*>(block);
      capacity_ = n;
    }
  }
  void release() {
    mem_free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void grow(std::size_t need) {
    std::size_t cap = std::max<std::size_t>(capacity_ ? capacity_ * 2 : 64, need);
    if (cap > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = mem_realloc(data_, cap * sizeof(T));
    if (!block) throw std::bad_alloc();
    data_ = static_cast<T*>(block);
    capacity_ = cap;
  }
  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

struct Vertex {
  double x, y, z;
};

// A face (up to eight vertices) or a line (two; a point has two equal ones). What rejects a
// face that cannot touch an edge (its box, depths and plane group) and where its vertices lie
// come first, in one cache line of 64 bytes.
struct Item {
  double box[4] = {0, 0, 0, 0};  // xmin ymin xmax ymax
  double zmin = 0.0, zmax = 0.0;
  long plane_group = 0;
  int first = 0;                // into s_vertices
  std::uint8_t count = 0;
  std::uint8_t drawn = 0;       // bit i: the edge from vertex i to vertex i + 1 is drawn
  std::uint8_t face = 0;
  std::int8_t orient = 1;       // the sign of the face's area
  long group = 0;               // the record group it was stored in
  PlaneCoefficients plane;
};
static_assert(kHiddenLineItemVertices <= 8, "an item's drawn edges are one byte");

// A piece drawn as it stands: for an outline the record group it was stored in; for a piece of
// an item's edge the edge's key (item index * 8 + edge), the pieces of the items in that order.
struct Piece {
  long key;
  double x1, y1, x2, y2;
};
long edge_key(std::size_t item, int e) { return static_cast<long>(item) * 8 + e; }

struct Stage {
  int open = 0;
  int failed = 0;
  int room_reported = 0;
  HiddenLineHooks hooks;
  Stream* records = nullptr;
  long record_count = 0;
  std::vector<ObjectId> ids;
  RecordArray<Vertex> vertices;
  RecordArray<Item> items;
  std::vector<Piece> pieces;  // outlines without a plane, in their order
  long plane_group = 0;
  int have_plane = 0;
  PlaneCoefficients last_plane;
  double window[4] = {0, 0, 0, 0};  // the widened view window
  RasterSpool spool;                 // raster mode
};
Stage s_stage;
// The items and vertices of the last pass flushed: a pass of the same drawing (a preview, then the
// plot) finds room for them at once instead of growing to it.
std::size_t s_items_last_pass = 0, s_vertices_last_pass = 0;

void put16(std::uint8_t*& p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  *p++ = static_cast<std::uint8_t>(u);
  *p++ = static_cast<std::uint8_t>(u >> 8);
}
void put32(std::uint8_t*& p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int32_t get32(const std::uint8_t*& p) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return static_cast<std::int32_t>(u);
}
std::int32_t get16(const std::uint8_t*& p) {
  const auto u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  p += 2;
  return static_cast<std::int16_t>(u);
}

class TileSpool;
void close_tile_spool();

void release_work() {
  close_tile_spool();
  raster_spool_close(s_stage.spool);
  if (s_stage.records) close_temp_stream(s_stage.records);
  s_stage.records = nullptr;
  std::vector<ObjectId>().swap(s_stage.ids);
  s_stage.vertices.release();
  s_stage.items.release();
  std::vector<Piece>().swap(s_stage.pieces);
}

// Stops the stage after a failure: the message is shown, the work is dropped, the flush fails.
void stop_stage(int group, int id, const char* detail = nullptr) {
  // A break while a plot dialog is open (its preview plots) is told in the dialog's error tile.
  const bool in_dialog = group == kStoreGroup && id == kBreakId && plot_dialog_is_open() && !s_stage.failed &&
                         g_hidden_line_dialog_error && g_hidden_line_dialog_error(lookup_message(group, id));
  if (!s_stage.failed && !in_dialog) {
    if (detail) print_message(lookup_message(group, id), detail);
    else print_message("%s", lookup_message(group, id));
    print_message("\n");
  }
  s_stage.failed = 1;
  release_work();
}

void stop_for_room(int id) { stop_stage(kStoreGroup, 1, lookup_message(kStoreGroup, id)); }

int write_record(const std::uint8_t* bytes, std::size_t size) {
  if (s_stage.failed || !s_stage.records) return 1;
  if (write_records(bytes, 1, size, s_stage.records) != size) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  ++s_stage.record_count;
  return 0;
}

bool same_plane(const PlaneCoefficients& p, const PlaneCoefficients& q) {
  if (p.a == q.a && p.b == q.b) {  // the same slope: only the offsets along the normal differ
    const double s = p.a == 0.0 && p.b == 0.0 ? 1.0 : std::sqrt(p.a * p.a + p.b * p.b + 1.0);
    return std::fabs(p.c - q.c) <= 1e-9 * std::max({s, std::fabs(p.c), std::fabs(q.c)});
  }
  const double np = p.a * p.a + p.b * p.b + 1.0, nq = q.a * q.a + q.b * q.b + 1.0;
  const double dot = p.a * q.a + p.b * q.b + 1.0;
  if (dot * dot / (np * nq) <= 1.0 - 1e-12) return false;
  const double cp = p.c / std::sqrt(np), cq = q.c / std::sqrt(nq);
  return std::fabs(cp - cq) <= 1e-9 * std::max({1.0, std::fabs(cp), std::fabs(cq)});
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Boxes are (xmin, ymin, xmax, ymax). Whether two overlap with points strictly inside both, and
// whether they touch or overlap; x and y at once where the processor allows.
inline bool boxes_overlap(const double* a, const double* b) {
#if defined(__SSE2__)
  const __m128d a_lo = _mm_loadu_pd(a), a_hi = _mm_loadu_pd(a + 2);
  const __m128d b_lo = _mm_loadu_pd(b), b_hi = _mm_loadu_pd(b + 2);
  return _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(a_hi, b_lo), _mm_cmplt_pd(a_lo, b_hi))) == 3;
#else
  return (a[2] > b[0]) & (a[0] < b[2]) & (a[3] > b[1]) & (a[1] < b[3]);
#endif
}
inline bool boxes_touch(const double* a, const double* b) {
#if defined(__SSE2__)
  const __m128d a_lo = _mm_loadu_pd(a), a_hi = _mm_loadu_pd(a + 2);
  const __m128d b_lo = _mm_loadu_pd(b), b_hi = _mm_loadu_pd(b + 2);
  return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(a_hi, b_lo), _mm_cmple_pd(a_lo, b_hi))) == 3;
#else
  return (a[2] >= b[0]) & (a[0] <= b[2]) & (a[3] >= b[1]) & (a[1] <= b[3]);
#endif
}

// Twice the signed area of count vertices (the shoelace sum).
double signed_area(const HiddenLineVertex* v, int count) {
  double s = 0.0;
  for (int i = 0, j = count - 1; i < count; j = i++) s += cross(v[j].x, v[j].y, v[i].x, v[i].y);
  return s;
}

// The larger side of a polygon's box, twice its signed area and whether it turns one way at every
// corner (corners without a definite turn pass), in one walk of at least three vertices: the
// largest and smallest turns are kept and set against the tolerance, which needs the size, at
// the end.
struct PolygonShape {
  double size = 0.0, area = 0.0;
  bool convex = true;
};
PolygonShape polygon_shape(const HiddenLineVertex* v, int count) {
  double lo_x = v[0].x, hi_x = v[0].x, lo_y = v[0].y, hi_y = v[0].y;
  double s = cross(v[count - 1].x, v[count - 1].y, v[0].x, v[0].y);
  // The edge into vertex i - 1, starting with the one into the last vertex.
  double ex = v[count - 1].x - v[count - 2].x, ey = v[count - 1].y - v[count - 2].y;
  double turn_hi = 0.0, turn_lo = 0.0;
  for (int i = 0, b = count - 1; i < count; b = i++) {
    const double fx = v[i].x - v[b].x, fy = v[i].y - v[b].y;
    const double t = cross(ex, ey, fx, fy);
    turn_hi = std::max(turn_hi, t);
    turn_lo = std::min(turn_lo, t);
    ex = fx;
    ey = fy;
    if (i > 0) {
      lo_x = std::min(lo_x, v[i].x);
      hi_x = std::max(hi_x, v[i].x);
      lo_y = std::min(lo_y, v[i].y);
      hi_y = std::max(hi_y, v[i].y);
      s += cross(v[b].x, v[b].y, v[i].x, v[i].y);
    }
  }
  PolygonShape shape;
  shape.size = std::max(hi_x - lo_x, hi_y - lo_y);
  shape.area = s;
  const double tiny = 1e-12 * shape.size * shape.size;
  shape.convex = !(turn_hi > tiny && turn_lo < -tiny);
  return shape;
}

// orient: the sign of the face's area (faces cut into pieces keep the sign of the whole).
void add_item(const PlaneCoefficients& plane, int face, const HiddenLineVertex* v, int count, std::uint32_t drawn,
              int orient) {
  if (s_stage.items.empty()) {
    s_stage.items.try_reserve(s_items_last_pass);
    s_stage.vertices.try_reserve(s_vertices_last_pass);
  }
  const std::size_t first = s_stage.vertices.size();
  Vertex* out = s_stage.vertices.append(static_cast<std::size_t>(count));
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300, lo_z = 1e300, hi_z = -1e300;
  for (int i = 0; i < count; ++i) {
    const double z = plane.a * v[i].x + plane.b * v[i].y + plane.c;
    out[i] = {v[i].x, v[i].y, z};
    lo_x = std::min(lo_x, v[i].x);
    lo_y = std::min(lo_y, v[i].y);
    hi_x = std::max(hi_x, v[i].x);
    hi_y = std::max(hi_y, v[i].y);
    lo_z = std::min(lo_z, z);
    hi_z = std::max(hi_z, z);
  }
  // Written in place: every field is set.
  Item& it = *s_stage.items.append(1);
  it.box[0] = lo_x;
  it.box[1] = lo_y;
  it.box[2] = hi_x;
  it.box[3] = hi_y;
  it.zmin = lo_z;
  it.zmax = hi_z;
  it.plane_group = s_stage.plane_group;
  it.first = static_cast<int>(first);
  it.count = static_cast<std::uint8_t>(count);
  it.drawn = static_cast<std::uint8_t>(drawn);
  it.face = static_cast<std::uint8_t>(face);
  it.orient = static_cast<std::int8_t>(face && orient < 0 ? -1 : 1);
  it.group = s_stage.record_count;
  it.plane = plane;
}

// The clipped polygon being built by the accumulator's output.
struct ClipBuild {
  std::vector<HiddenLineVertex>* out = nullptr;
  std::uint8_t first_flags = 0;
};
ClipBuild s_clip;

void clip_vertex_out(int code, int flags, std::int32_t index, double x, double y) {
  std::vector<HiddenLineVertex>& v = *s_clip.out;
  // The flags describe the edge that ends at this point; a point the clipping made on the
  // window border ends an edge along the border, which is not drawn.
  const auto f = static_cast<std::uint8_t>((flags & 1) | (code < 0 ? 1 : 0));
  if (!v.empty()) {
    HiddenLineVertex& prev = v.back();
    prev.invisible = f;
    if (prev.x == x && prev.y == y) {
      if (!f) return;
      v.pop_back();
    }
  } else {
    s_clip.first_flags = f;  // the closing edge's, kept by whichever vertex ends up last
  }
  HiddenLineVertex n;
  n.x = x;
  n.y = y;
  n.work = index;
  n.invisible = s_clip.first_flags;
  v.push_back(n);
}


// The share of one flush's visibility work done (a face weighs 2, a line 1), shown whenever it
// reaches the next checkpoint with a new percentage: about every tenth, every hundredth near the
// start. In an open plot dialog it goes to the message tile, else to the command line, where
// each figure overwrites the last and 100 % ends the line.
class FlushProgress {
 public:
  explicit FlushProgress(long total)
      : total_(std::max(total, 1L)), batch_(total >= 3000 ? 300 : total < 30 ? 30 : 0) {
    checkpoint();
  }
  void advance(long weight) {
    done_ += weight;
    if (done_ >= next_ && done_ < total_) checkpoint();
  }
  void finish() {
    done_ = total_;
    checkpoint();
  }

 private:
  void checkpoint() {
    const long p = done_ >= total_ ? 100 : (done_ * 200 / total_ + 1) / 2;
    if (p != shown_) {
      shown_ = p;
      show(static_cast<int>(p));
    }
    next_ = done_ + (batch_ ? batch_ : ((p / 10 + 1) * total_ + 9) / 10 - done_);
    if (p < 14 && 75 * next_ > p * total_) next_ = ((4 * p / 3 + 1) * total_ + 99) / 100;
    if (next_ <= done_) next_ = done_ + 1;
  }
  static void show(int p) {
    char text[128];
    format_text(text, sizeof text, lookup_message(kStoreGroup, kProgressId), p);
    if (plot_dialog_is_open() && g_hidden_line_dialog_message && g_hidden_line_dialog_message(text)) return;
    if (messages_shown()) print_message("%s%s", text, p == 100 ? "\n" : "\r");
  }

  long total_;
  long batch_;
  long done_ = 0;
  long next_ = 0;
  long shown_ = -1;
};

long work_total(const RecordArray<Item>& items) {
  long total = 0;
  for (const Item& it : items) total += it.face ? 2 : 1;
  return total;
}

// The visibility computation of one flush.
class Visibility {
 public:
  explicit Visibility(RecordArray<Item>& items, const RecordArray<Vertex>& vertices)
      : items_(items), v_(vertices) {}

  // 0 done, 1 stopped by a break. An edge seen whole sets its bit in whole (one byte an item);
  // the pieces of the edges partly hidden go to out.
  int run(std::vector<std::uint8_t>& whole, std::vector<Piece>& out) {
    build_grid();
    stamp_.assign(items_.size(), 0);
    shared_.assign(items_.size(), 0);
    whole.assign(items_.size(), 0);
    whole_ = whole.data();
    long tested = 0;
    FlushProgress progress(work_total(items_));
    const double speck = kSpeckTolerances * len_tol_;
    const double speck2 = speck * speck;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      Item& it = items_[i];
      const int edges = it.face ? it.count : 1;
      if (it.drawn) gather(static_cast<int>(i));
      const Vertex* v = &v_[static_cast<std::size_t>(it.first)];
      if (it.drawn && hiders_.empty()) {
        // Nothing can hide the item: each drawn edge that no face before draws is seen whole, as
        // emit has it. A poll due at one of its edges comes first.
        const long k = __builtin_popcount(it.drawn);
        const long due = (tested + kEdgesPerPoll - 1) / kEdgesPerPoll * kEdgesPerPoll;
        const bool poll = due <= tested + k - 1;
        tested += k;
        if (poll && g_hidden_line_cancel_poll && g_hidden_line_cancel_poll()) return 1;
        const unsigned todo = it.drawn & ~static_cast<unsigned>(shared_[i]);
        unsigned seen = 0;
        for (int e = 0; e < edges; ++e) {
          const Vertex& p0 = v[e];
          const Vertex& p1 = v[e + 1 < it.count ? e + 1 : 0];
          const double dx = p1.x - p0.x, dy = p1.y - p0.y;
          const double length2 = dx * dx + dy * dy;
          seen |= static_cast<unsigned>(length2 == 0.0 || length2 > speck2) << e;
        }
        whole_[i] = static_cast<std::uint8_t>(seen & todo);
        progress.advance(it.face ? 2 : 1);
        continue;
      }
      for (int e = 0; e < edges; ++e) {
        if (!(it.drawn & (1u << e))) continue;
        if (++tested % kEdgesPerPoll == 1 && g_hidden_line_cancel_poll && g_hidden_line_cancel_poll()) return 1;
        if (!(shared_[i] & (1u << e))) edge(static_cast<int>(i), e, out);
      }
      progress.advance(it.face ? 2 : 1);
    }
    progress.finish();
    return 0;
  }

 private:
  const Vertex& vertex(const Item& it, int k) const {
    return v_[static_cast<std::size_t>(it.first + (k < it.count ? k : k - it.count))];  // k below twice the count
  }

  void build_grid() {
    lo_x_ = lo_y_ = 1e300;
    double hi_x = -1e300, hi_y = -1e300;
    long faces = 0;
    double z_abs = 0.0;
    for (const Item& it : items_) {
      lo_x_ = std::min(lo_x_, it.box[0]);
      lo_y_ = std::min(lo_y_, it.box[1]);
      hi_x = std::max(hi_x, it.box[2]);
      hi_y = std::max(hi_y, it.box[3]);
      z_abs = std::max({z_abs, std::fabs(it.zmin), std::fabs(it.zmax)});
      faces += it.face;
    }
    extent_ = std::max({hi_x - lo_x_, hi_y - lo_y_, 1e-300});
    n_ = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(faces)), 1.0, 256.0));
    cell_ = extent_ / n_;
    per_cell_ = n_ / extent_;
    len_tol_ = 1e-9 * extent_;
    // At least the depth tolerance of any two depths of the flush.
    wide_depth_tol_ = 2.0 * depth_tol(z_abs, z_abs);
    // The faces of each cell, cell after cell: counted first (each face's cells kept), then filled.
    const std::size_t cells = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
    cell_start_.assign(cells + 1, 0);
    std::vector<std::int32_t> ranges;
    ranges.reserve(4 * static_cast<std::size_t>(faces));
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const Item& it = items_[i];
      if (!it.face) continue;
      int c0, r0, c1, r1;
      cell_range(it.box, c0, r0, c1, r1);
      ranges.insert(ranges.end(), {c0, r0, c1, r1});
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) ++cell_start_[static_cast<std::size_t>(r * n_ + c) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
    cell_faces_.resize(static_cast<std::size_t>(cell_start_[cells]));
    std::vector<int> fill(cell_start_.begin(), cell_start_.end() - 1);
    const std::int32_t* range = ranges.data();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i].face) continue;
      const int c0 = range[0], r0 = range[1], c1 = range[2], r1 = range[3];
      range += 4;
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
          cell_faces_[static_cast<std::size_t>(fill[static_cast<std::size_t>(r * n_ + c)]++)] = static_cast<int>(i);
    }
  }

  // A face is kept in every cell its box widened upwards and to the right by twice the length
  // tolerance touches, its border included; an item looks in the cells of [a, b) of its box only
  // (the one cell of a point), so that an item whose side lies along a cell line looks on one side
  // of it (see gather). Positions are clamped to the grid before they are truncated (the floor of
  // a position that is not negative).
  int cell_of(double v, double lo) const {
    return static_cast<int>(std::clamp((v - lo) * per_cell_, 0.0, static_cast<double>(n_ - 1)));
  }
  int upper_cell_of(double v, double lo, int low) const {
    const double u = std::clamp((v - lo) * per_cell_, 0.0, static_cast<double>(n_));
    const int t = static_cast<int>(u);
    return std::clamp(t == u ? t - 1 : t, low, n_ - 1);
  }
  void cell_range(const double* box, int& c0, int& r0, int& c1, int& r1) const {
    const double w = 2.0 * len_tol_;
    c0 = cell_of(box[0], lo_x_);
    r0 = cell_of(box[1], lo_y_);
    c1 = cell_of(box[2] + w, lo_x_);
    r1 = cell_of(box[3] + w, lo_y_);
  }
  void item_cell_range(const double* box, int& c0, int& r0, int& c1, int& r1) const {
    c0 = cell_of(box[0], lo_x_);
    r0 = cell_of(box[1], lo_y_);
    c1 = upper_cell_of(box[2], lo_x_, c0);
    r1 = upper_cell_of(box[3], lo_y_, r0);
  }

  static double depth_tol(double a, double b) { return 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b)); }
  bool near(const Vertex& a, const Vertex& b) const {
    if (std::fabs(a.x - b.x) > len_tol_ || std::fabs(a.y - b.y) > len_tol_) return false;
    return std::fabs(a.z - b.z) <= depth_tol(a.z, b.z);
  }
  bool in_depths(const Item& q, double z) const {
    return z >= q.zmin - depth_tol(q.zmin, z) && z <= q.zmax + depth_tol(q.zmax, z);
  }

  // The first edge of q that joins the two points either way, or -1.
  int matching_edge(const Item& q, const Vertex& p0, const Vertex& p1) const {
    // Both ends of an edge of q lie within its depths: a face at other depths is passed over
    // without a look at its corners.
    if (!in_depths(q, p0.z) || !in_depths(q, p1.z)) return -1;
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      if ((near(a, p0) && near(b, p1)) || (near(a, p1) && near(b, p0))) return k;
    }
    return -1;
  }

  // Narrows [t0, t1] of the edge to where face q lies in front of it; false when nothing of it
  // is hidden.
  bool hidden_part(const Item& q, const Vertex& p0, double dx, double dy, double dz, double& t0, double& t1) const {
    t0 = 0.0;
    t1 = 1.0;
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      const double ex = b.x - a.x, ey = b.y - a.y;
      const double len = std::sqrt(ex * ex + ey * ey);
      if (len <= len_tol_) continue;
      // Strictly inside by the length tolerance: an edge along q's border is not hidden by q.
      const double num = q.orient * cross(ex, ey, p0.x - a.x, p0.y - a.y) - len_tol_ * len;
      const double den = q.orient * cross(ex, ey, dx, dy);
      if (std::fabs(den) <= 1e-300) {
        if (num <= 0) return false;
        continue;
      }
      const double t = -num / den;
      if (den > 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 >= t1) return false;
    }
    // Where q's depth is in front of the edge's by more than the tolerance.
    const double g0 = q.plane.a * p0.x + q.plane.b * p0.y + q.plane.c - p0.z;
    const double g1 = q.plane.a * dx + q.plane.b * dy - dz;
    const double tol = 1e-7 * std::max({1.0, std::fabs(p0.z), std::fabs(q.zmax), std::fabs(q.zmin)});
    if (std::fabs(g1) <= 1e-300) return g0 > tol;
    const double t = (tol - g0) / g1;
    if (g1 > 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 < t1;
  }

  // The faces an edge of the item must be set against, found once for all its edges: those that
  // may hide a part of one (their boxes overlap the item's with points strictly inside both, in
  // another plane group, reaching in front of the item's nearest point), listed in hiders_; and
  // the faces that may share an edge with a face (their boxes touch within the length tolerance
  // and their depths meet), whose edges are matched at once. An edge's box lies in its item's, so
  // every face that hides a part of it is among them, and the neighbours of a mesh at other depths
  // are neither. They are found in the cells of [a, b) of the item's box: a face that overlaps the
  // item holds a point strictly inside the item's box, which lies in a cell that both hold. Of two
  // faces that share an edge at least one finds the other: the one on the upper or right side of
  // an edge along an axis (faces are kept in the cells of their boxes widened upwards by twice the
  // tolerance), both when the edge is slanted (its middle lies inside both boxes).
  void gather(int index) {
    const Item& it = items_[static_cast<std::size_t>(index)];
    const double* box = it.box;
    // Looser than the tests of each edge, which follow: a hider's box overlaps the item's, a
    // sharer's touches the item's widened by twice the tolerance at depths within the widest
    // depth tolerance of the flush.
    const double w = 2.0 * len_tol_;
    const double wide[4] = {box[0] - w, box[1] - w, box[2] + w, box[3] + w};
    const double near_zmin = it.zmin - wide_depth_tol_, near_zmax = it.zmax + wide_depth_tol_;

    const bool face = it.face != 0;
    hiders_.clear();
    int c0, r0, c1, r1;
    item_cell_range(box, c0, r0, c1, r1);
    // A face is listed once in a cell; only an item that looks in several cells can meet it twice.
    const bool several = c0 != c1 || r0 != r1;
    if (several) ++stamp_value_;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const std::size_t cell = static_cast<std::size_t>(r * n_ + c);
        const int* at = cell_faces_.data() + cell_start_[cell];
        const int* end = cell_faces_.data() + cell_start_[cell + 1];
        for (; at != end; ++at) {
          const int qi = *at;
          const Item& q = items_[static_cast<std::size_t>(qi)];
          // Each use's conditions in one test, which the faces around the item mostly fail alike.
          const bool hides = boxes_overlap(box, q.box) & (q.plane_group != it.plane_group) & (q.zmax > it.zmin);
          const bool shares = boxes_touch(wide, q.box) & (q.zmin <= near_zmax) & (q.zmax >= near_zmin) & face;
          if (!(hides | shares) || qi == index) continue;
          if (several) {
            if (stamp_[static_cast<std::size_t>(qi)] == stamp_value_) continue;
            stamp_[static_cast<std::size_t>(qi)] = stamp_value_;
          }
          if (hides) hiders_.push_back(qi);
          if (shares) {
            if (qi < index) mark_shared(qi, index);
            else mark_shared(index, qi);
          }
        }
      }
    }
  }

  // A shared edge is drawn once, by the face stored first: marks the edges of the later face that
  // a drawn edge of the earlier one joins within the tolerances (the edge lies in the earlier
  // face's box, which is not wholly behind it).
  void mark_shared(int earlier, int later) {
    const Item& q = items_[static_cast<std::size_t>(earlier)];
    const Item& it = items_[static_cast<std::size_t>(later)];
    std::uint8_t& shared = shared_[static_cast<std::size_t>(later)];
    for (int e = 0; e < it.count; ++e) {
      if (!(it.drawn & ~shared & (1u << e))) continue;
      const Vertex& p0 = vertex(it, e);
      const Vertex& p1 = vertex(it, e + 1);
      const double box[4] = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
      const double zmin = std::min(p0.z, p1.z);
      const bool within = box[0] >= q.box[0] - len_tol_ && box[2] <= q.box[2] + len_tol_ &&
                          box[1] >= q.box[1] - len_tol_ && box[3] <= q.box[3] + len_tol_;
      if (!within || q.zmax + depth_tol(q.zmax, zmin) < zmin) continue;
      const int k = matching_edge(q, p0, p1);
      if (k >= 0 && (q.drawn & (1u << k))) shared = static_cast<std::uint8_t>(shared | (1u << e));
    }
  }

  void edge(int index, int e, std::vector<Piece>& out) {
    const Item& it = items_[static_cast<std::size_t>(index)];
    const Vertex p0 = vertex(it, e);
    const Vertex p1 = vertex(it, e + 1);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    const double box[4] = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
    const double zmin = std::min(p0.z, p1.z);
    intervals_.clear();
    for (const int qi : hiders_) {
      const Item& q = items_[static_cast<std::size_t>(qi)];
      // q hides a part of the edge only when the boxes overlap with points strictly inside q.
      const bool overlaps = box[2] > q.box[0] + len_tol_ && box[0] < q.box[2] - len_tol_ &&
                            box[3] > q.box[1] + len_tol_ && box[1] < q.box[3] - len_tol_;
      if (!overlaps || q.zmax <= zmin) continue;
      // A face that shares the edge does not hide it.
      if (it.face) {
        const bool within = box[0] >= q.box[0] - len_tol_ && box[2] <= q.box[2] + len_tol_ &&
                            box[1] >= q.box[1] - len_tol_ && box[3] <= q.box[3] + len_tol_;
        if (within && matching_edge(q, p0, p1) >= 0) continue;
      }
      double t0, t1;
      if (hidden_part(q, p0, dx, dy, dz, t0, t1)) intervals_.push_back({t0, t1});
    }
    emit(index, e, p0, dx, dy, out);
  }

  void emit(int index, int e, const Vertex& p0, double dx, double dy, std::vector<Piece>& out) {
    // Lengths compared squared: a piece from a to b is a speck when (b - a) * length is short.
    const double length2 = dx * dx + dy * dy;
    const double speck = kSpeckTolerances * len_tol_;
    const double speck2 = speck * speck;
    if (intervals_.empty()) {  // seen whole (a point: drawn unless something covers it)
      if (length2 == 0.0 || length2 > speck2) whole_[index] = static_cast<std::uint8_t>(whole_[index] | (1u << e));
      return;
    }
    if (length2 == 0.0) return;
    if (intervals_.size() > 1) std::sort(intervals_.begin(), intervals_.end());
    const long key = edge_key(static_cast<std::size_t>(index), e);
    double from = 0.0;
    auto piece = [&](double a, double b) {
      if ((b - a) * (b - a) * length2 <= speck2) return;
      out.push_back({key, p0.x + a * dx, p0.y + a * dy, p0.x + b * dx, p0.y + b * dy});
    };
    for (const auto& h : intervals_) {
      if (h.first > from) piece(from, h.first);
      from = std::max(from, h.second);
      if (from >= 1.0) return;
    }
    piece(from, 1.0);
  }

  RecordArray<Item>& items_;
  const RecordArray<Vertex>& v_;
  std::vector<int> cell_start_;  // where each cell's faces begin in cell_faces_
  std::vector<int> cell_faces_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t stamp_value_ = 0;
  std::vector<std::pair<double, double>> intervals_;
  std::vector<int> hiders_;             // of the item whose edges are being worked out
  std::vector<std::uint8_t> shared_;    // per item: the edges a face stored before draws
  std::uint8_t* whole_ = nullptr;
  double lo_x_ = 0, lo_y_ = 0, extent_ = 1, cell_ = 1, per_cell_ = 1, len_tol_ = 0, wide_depth_tol_ = 0;
  int n_ = 1;
};

// ---- The tiled spool back end ---------------------------------------------------------------

// The spool file: positions are byte offsets handed out by a bump allocator that never reuses
// space; a transfer seeks only when its position or direction differs from where the last one
// ended, and a write past the file's end first fills the gap with zeros.
class TileSpool {
 public:
  ~TileSpool() { close(); }
  bool open() {
    stream_ = create_temp_file_in(get_temp_directory(0), kTiledSpoolPrefix, "w+b", 0);
    total_ = end_ = 0;
    at_ = -1;
    return stream_ != nullptr;
  }
  void close() {
    if (stream_) close_temp_stream(stream_);
    stream_ = nullptr;
  }
  bool is_open() const { return stream_ != nullptr; }
  long reserve(long size) {
    const long at = total_;
    total_ += size;
    return at;
  }
  // false on a failed transfer or one outside the allocated bytes.
  bool io(long pos, void* buffer, std::size_t size, bool write) {
    if (!stream_ || pos < 0 || !buffer || size == 0 || pos + static_cast<long>(size) > total_) return false;
    if (!write && pos + static_cast<long>(size) > end_) return false;  // never written
    if (write && pos > end_) {
      static const std::uint8_t zeros[200] = {};
      if (!seek(end_, true)) return false;
      while (end_ < pos) {
        const std::size_t n = static_cast<std::size_t>(std::min<long>(pos - end_, sizeof zeros));
        if (write_records(zeros, 1, n, stream_) != n) return false;
        end_ += static_cast<long>(n);
        at_ = end_;
      }
    }
    if (!seek(pos, write)) return false;
    const std::size_t done = write ? write_records(buffer, 1, size, stream_) : read_records(buffer, 1, size, stream_);
    if (done != size) {
      at_ = -1;
      return false;
    }
    at_ = pos + static_cast<long>(size);
    if (write) end_ = std::max(end_, at_);
    return true;
  }

 private:
  bool seek(long pos, bool write) {
    if (pos == at_ && write == last_write_) return true;
    last_write_ = write;
    if (stream_seek(stream_, pos, 0) != 0) {
      at_ = -1;
      return false;
    }
    at_ = pos;
    return true;
  }
  Stream* stream_ = nullptr;
  long total_ = 0, end_ = 0, at_ = -1;
  bool last_write_ = false;
};

// Byte layouts of the spool, little-endian.
constexpr long kTileRecord = 32;       // covering polygon, its depth, count, newest block, first entry
constexpr long kListBlock = 84;        // link and 10 entries of 8 bytes
constexpr int kListBlockEntries = 10;
constexpr long kPolygonHeader = 40;    // count, face, orient, plane, item index
constexpr long kPolygonVertex = 24;    // x, y, crossing count, newest crossing block
constexpr long kCrossingBlock = 84;    // link and 10 parameters along the edge
constexpr int kCrossingBlockValues = 10;
constexpr long kTiledPollEvery = 75;

void put_double(std::uint8_t* p, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
double get_double(const std::uint8_t* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
void put32_at(std::uint8_t* p, std::int32_t v) { put32(p, v); }
std::int32_t get32_at(const std::uint8_t* p) { return get32(p); }
void put16_at(std::uint8_t* p, std::int32_t v) { put16(p, v); }
std::int32_t get16_at(const std::uint8_t* p) { return get16(p); }

// A polygon as the spool holds it, read back into memory.
struct SpooledPolygon {
  long at = 0;  // its spool position
  int item = -1;
  int count = 0;
  int face = 0;
  int orient = 1;
  PlaneCoefficients plane;
  std::vector<double> x, y;
  std::vector<int> crossings;  // per edge
  std::vector<long> block;     // per edge: the newest crossing block
};

// The visibility computation of one flush through the tiles: every polygon is listed in the
// tiles it touches; where an edge crosses the edge of a polygon listed before it in a tile, the
// crossing is recorded on the edge of the one that lies farther there (on both within the depth
// tolerance). Each edge is then cut at its crossings and every piece is visible when no face in
// front of its middle point holds it.
class TiledVisibility {
 public:
  TiledVisibility(const RecordArray<Item>& items, const RecordArray<Vertex>& vertices, TileSpool& spool)
      : items_(items), v_(vertices), spool_(spool) {}

  // 0 done, 1 a spool transfer failed, 2 stopped by a break.
  int run(std::vector<Piece>& out) {
    if (!build_tiles()) return 1;
    positions_.assign(items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!store(static_cast<int>(i))) return 1;
    }
    FlushProgress progress(work_total(items_));
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const Item& it = items_[i];
      if (!load(positions_[i], &edge_poly_)) return 1;
      const int edges = it.face ? it.count : 1;
      for (int e = 0; e < edges; ++e) {
        if (!(drawn_[i] & (1u << e))) continue;
        if (++polls_ % kTiledPollEvery == 0 && g_hidden_line_cancel_poll && g_hidden_line_cancel_poll()) return 2;
        if (!edge(static_cast<int>(i), e, out)) return 1;
      }
      progress.advance(it.face ? 2 : 1);
    }
    progress.finish();
    return 0;
  }

 private:
  const Vertex& vertex(const Item& it, int k) const {
    return v_[static_cast<std::size_t>(it.first + (k < it.count ? k : k - it.count))];
  }

  bool build_tiles() {
    lo_x_ = lo_y_ = 1e300;
    double hi_x = -1e300, hi_y = -1e300;
    for (const Item& it : items_) {
      lo_x_ = std::min(lo_x_, it.box[0]);
      lo_y_ = std::min(lo_y_, it.box[1]);
      hi_x = std::max(hi_x, it.box[2]);
      hi_y = std::max(hi_y, it.box[3]);
    }
    const double wx = std::max(hi_x - lo_x_, 1e-300), wy = std::max(hi_y - lo_y_, 1e-300);
    extent_ = std::max(wx, wy);
    len_tol_ = 1e-9 * extent_;
    // The tiles of a nominal picture of the drawing's proportions.
    constexpr double kNominalPixels = 1024.0;
    const auto px = static_cast<std::int32_t>(std::max(1.0, std::round(kNominalPixels * wx / extent_)));
    const auto py = static_cast<std::int32_t>(std::max(1.0, std::round(kNominalPixels * wy / extent_)));
    HiddenLineTiles grid;
    if (hidden_line_tiling(px, py, &grid) != 0) return false;
    across_ = grid.across;
    down_ = grid.down;
    // A tile in display units; the last column and row reach a little past the extents.
    tile_w_ = wx * (1.0 + 1e-9) * grid.tile_width / grid.width;
    tile_h_ = wy * (1.0 + 1e-9) * grid.tile_height / grid.height;
    table_ = spool_.reserve(kTileRecord * across_ * down_);
    std::uint8_t empty[kTileRecord] = {};
    put16_at(empty + 22, -2);
    for (int t = 0; t < across_ * down_; ++t)
      if (!spool_.io(table_ + kTileRecord * t, empty, sizeof empty, true)) return false;
    return true;
  }

  int column_of(double x) const { return std::clamp(static_cast<int>((x - lo_x_) / tile_w_), 0, across_ - 1); }
  int row_of(double y) const { return std::clamp(static_cast<int>((y - lo_y_) / tile_h_), 0, down_ - 1); }
  long tile_position(int c, int r) const { return table_ + kTileRecord * (static_cast<long>(r) * across_ + c); }

  bool save(const SpooledPolygon& p) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kPolygonHeader + kPolygonVertex * p.count), 0);
    std::uint8_t* b = bytes.data();
    put16_at(b + 4, p.count);
    b[6] = static_cast<std::uint8_t>(p.face);
    b[7] = static_cast<std::uint8_t>(p.orient < 0 ? 1 : 0);
    put_double(b + 8, p.plane.a);
    put_double(b + 16, p.plane.b);
    put_double(b + 24, p.plane.c);
    put32_at(b + 32, p.item);
    for (int k = 0; k < p.count; ++k) {
      std::uint8_t* v = b + kPolygonHeader + kPolygonVertex * k;
      put_double(v, p.x[static_cast<std::size_t>(k)]);
      put_double(v + 8, p.y[static_cast<std::size_t>(k)]);
      put16_at(v + 16, p.crossings[static_cast<std::size_t>(k)]);
      put32_at(v + 20, static_cast<std::int32_t>(p.block[static_cast<std::size_t>(k)]));
    }
    if (cache_.at == p.at) cache_ = p;
    return spool_.io(p.at, bytes.data(), bytes.size(), true);
  }

  bool load(long at, SpooledPolygon* out) {
    if (cache_.at == at && at != 0) {
      *out = cache_;
      return true;
    }
    std::uint8_t head[kPolygonHeader];
    if (!spool_.io(at, head, sizeof head, false)) return false;
    const int count = get16_at(head + 4);
    if (count < 1 || count > kHiddenLineItemVertices) return false;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(kPolygonVertex * count));
    if (!spool_.io(at + kPolygonHeader, body.data(), body.size(), false)) return false;
    SpooledPolygon& p = *out;
    p.at = at;
    p.count = count;
    p.face = head[6];
    p.orient = head[7] ? -1 : 1;
    p.plane = {get_double(head + 8), get_double(head + 16), get_double(head + 24)};
    p.item = get32_at(head + 32);
    if (p.item < 0 || p.item >= static_cast<int>(items_.size())) return false;
    p.x.resize(static_cast<std::size_t>(count));
    p.y.resize(static_cast<std::size_t>(count));
    p.crossings.resize(static_cast<std::size_t>(count));
    p.block.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      const std::uint8_t* v = body.data() + kPolygonVertex * k;
      p.x[static_cast<std::size_t>(k)] = get_double(v);
      p.y[static_cast<std::size_t>(k)] = get_double(v + 8);
      p.crossings[static_cast<std::size_t>(k)] = get16_at(v + 16);
      p.block[static_cast<std::size_t>(k)] = get32_at(v + 20);
    }
    cache_ = p;
    return true;
  }

  // A polygon to the spool and into the tiles it touches.
  bool store(int index) {
    const Item& it = items_[static_cast<std::size_t>(index)];
    SpooledPolygon p;
    p.at = spool_.reserve(kPolygonHeader + kPolygonVertex * it.count);
    p.item = index;
    p.count = it.count;
    p.face = it.face;
    p.orient = it.orient;
    p.plane = it.plane;
    for (int k = 0; k < it.count; ++k) {
      p.x.push_back(vertex(it, k).x);
      p.y.push_back(vertex(it, k).y);
    }
    p.crossings.assign(static_cast<std::size_t>(it.count), 0);
    p.block.assign(static_cast<std::size_t>(it.count), 0);
    positions_[static_cast<std::size_t>(index)] = p.at;
    drawn_.push_back(it.drawn);
    if (!save(p)) return false;
    const int edges = it.face ? it.count : 1;
    const int c0 = column_of(it.box[0]), c1 = column_of(it.box[2]);
    const int r0 = row_of(it.box[1]), r1 = row_of(it.box[3]);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const double tx0 = lo_x_ + c * tile_w_, ty0 = lo_y_ + r * tile_h_;
        const double tile[4] = {tx0, ty0, tx0 + tile_w_, ty0 + tile_h_};
        bool listed = false;
        if (!(it.face && covers(it, tile))) {
          // The tiles of an edge are those of its box, found as points are: a crossing of two
          // edges lies in a tile both are listed in.
          for (int e = 0; e < edges; ++e) {
            const Vertex& a = vertex(it, e);
            const Vertex& b = vertex(it, e + 1);
            if (c < column_of(std::min(a.x, b.x)) || c > column_of(std::max(a.x, b.x)) ||
                r < row_of(std::min(a.y, b.y)) || r > row_of(std::max(a.y, b.y)))
              continue;
            if (!register_entry(c, r, index, p.at, e)) return false;
            listed = true;
          }
        }
        // A face is listed in every tile of its box, whole where no edge of it passes.
        if (it.face && !listed && !register_entry(c, r, index, p.at, -1)) return false;
      }
    }
    return true;
  }

  // 1 when every corner of the tile lies inside the face (its border included).
  bool covers(const Item& q, const double* tile) const {
    const double cx[4] = {tile[0], tile[2], tile[2], tile[0]}, cy[4] = {tile[1], tile[1], tile[3], tile[3]};
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      for (int i = 0; i < 4; ++i)
        if (q.orient * cross(b.x - a.x, b.y - a.y, cx[i] - a.x, cy[i] - a.y) < 0) return false;
    }
    return true;
  }

  // The entries of a tile, newest block first then the first entry: (polygon position, vertex).
  bool entries(long tile_at, std::vector<std::pair<long, int>>* out, std::uint8_t* record) {
    out->clear();
    if (!spool_.io(tile_at, record, kTileRecord, false)) return false;
    const int count = get16_at(record + 12);
    if (count <= 0) return true;
    out->push_back({get32_at(record + 18), get16_at(record + 22)});
    long block = get32_at(record + 14);
    int left = count - 1;
    while (left > 0) {
      if (block <= 0) return false;
      std::uint8_t b[kListBlock];
      if (!spool_.io(block, b, sizeof b, false)) return false;
      const int in_block = (left - 1) % kListBlockEntries + 1;
      for (int k = 0; k < in_block; ++k)
        out->push_back({get32_at(b + 4 + 8 * k), get16_at(b + 4 + 8 * k + 4)});
      left -= in_block;
      block = get32_at(b);
    }
    return true;
  }

  // Lists the polygon's edge (or, for vertex index -1, the polygon whole) in the tile; an edge is
  // first met with every entry listed there before it.
  bool register_entry(int c, int r, int index, long at, int vertex_index) {
    const long tile_at = tile_position(c, r);
    std::uint8_t record[kTileRecord];
    if (!entries(tile_at, &listed_, record)) return false;
    const Item& it = items_[static_cast<std::size_t>(index)];
    if (vertex_index >= 0) {
      for (const auto& [other_at, other_edge] : listed_) {
        if (other_at == at) continue;
        if (!meet(index, at, vertex_index, other_at, other_edge, c, r)) return false;
      }
    } else {
      // The edges listed before it that pass through its plane in this tile are cut there.
      for (const auto& [other_at, other_edge] : listed_) {
        if (other_at == at || other_edge < 0) continue;
        if (!load(other_at, &other_)) return false;
        const int qi = other_.item;
        const Item& q = items_[static_cast<std::size_t>(qi)];
        if (q.plane_group == it.plane_group) continue;
        const Vertex b0 = vertex(q, other_edge), b1 = vertex(q, other_edge + 1);
        if (!pierce(other_at, other_edge, b0, b1, it, c, r)) return false;
      }
      // The face that covers the tile nearest to the viewer, compared at the tile corner where it
      // is nearest.
      const double tx0 = lo_x_ + c * tile_w_, ty0 = lo_y_ + r * tile_h_;
      const double tile[4] = {tx0, ty0, tx0 + tile_w_, ty0 + tile_h_};
      const double x = it.plane.a > 0 ? tile[2] : tile[0], y = it.plane.b > 0 ? tile[3] : tile[1];
      const double depth = it.plane.a * x + it.plane.b * y + it.plane.c;
      if (covers(it, tile) && (get32_at(record) == 0 || depth > get_double(record + 4))) {
        put32_at(record, static_cast<std::int32_t>(at));
        put_double(record + 4, depth);
      }
    }
    const int count = get16_at(record + 12);
    if (count == 0) {
      put32_at(record + 18, static_cast<std::int32_t>(at));
      put16_at(record + 22, vertex_index);
    } else {
      const int slot = (count - 1) % kListBlockEntries;
      std::uint8_t b[kListBlock] = {};
      long block = get32_at(record + 14);
      if (slot == 0) {
        const long fresh = spool_.reserve(kListBlock);
        put32_at(b, static_cast<std::int32_t>(block));
        block = fresh;
        put32_at(record + 14, static_cast<std::int32_t>(block));
      } else if (!spool_.io(block, b, sizeof b, false)) {
        return false;
      }
      put32_at(b + 4 + 8 * slot, static_cast<std::int32_t>(at));
      put16_at(b + 4 + 8 * slot + 4, vertex_index);
      if (!spool_.io(block, b, sizeof b, true)) return false;
    }
    put16_at(record + 12, count + 1);
    return spool_.io(tile_at, record, kTileRecord, true);
  }

  static double depth_tol(double a, double b) { return 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b)); }
  bool near(const Vertex& a, const Vertex& b) const {
    if (std::fabs(a.x - b.x) > len_tol_ || std::fabs(a.y - b.y) > len_tol_) return false;
    return std::fabs(a.z - b.z) <= depth_tol(a.z, b.z);
  }

  // The new edge e of item index against a listed entry of the tile (c, r): a shared edge of two
  // faces is drawn by the one stored first; where the edges cross in this tile the crossing is
  // recorded on the edge that lies farther there, when the other is a face (on both within the
  // depth tolerance); where an edge passes through the plane of a face listed with it, there too.
  bool meet(int index, long at, int e, long other_at, int other_edge, int c, int r) {
    if (!load(other_at, &other_)) return false;
    const int qi = other_.item;
    const Item& it = items_[static_cast<std::size_t>(index)];
    const Item& q = items_[static_cast<std::size_t>(qi)];
    if (q.plane_group == it.plane_group && !(it.face && q.face)) return true;
    const Vertex& a0 = vertex(it, e);
    const Vertex& a1 = vertex(it, e + 1);
    if (q.face && q.plane_group != it.plane_group && !pierce(at, e, a0, a1, q, c, r)) return false;
    if (other_edge < 0) return true;
    if (!load(other_at, &other_)) return false;
    const Vertex& b0 = vertex(q, other_edge);
    const Vertex& b1 = vertex(q, other_edge + 1);
    if (it.face && q.face && ((near(a0, b0) && near(a1, b1)) || (near(a0, b1) && near(a1, b0)))) {
      if (drawn_[static_cast<std::size_t>(qi)] & (1u << other_edge)) drawn_[static_cast<std::size_t>(index)] &= ~(1u << e);
      return true;
    }
    if (q.plane_group == it.plane_group || (!it.face && !q.face)) return true;
    if (it.face && !pierce(other_at, other_edge, b0, b1, it, c, r)) return false;
    if (!load(other_at, &other_)) return false;
    const double dx = a1.x - a0.x, dy = a1.y - a0.y, ex = b1.x - b0.x, ey = b1.y - b0.y;
    if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x) || std::max(b0.x, b1.x) < std::min(a0.x, a1.x) ||
        std::max(a0.y, a1.y) < std::min(b0.y, b1.y) || std::max(b0.y, b1.y) < std::min(a0.y, a1.y))
      return true;
    const double det = cross(dx, dy, ex, ey);
    if (std::fabs(det) <= 1e-12 * (dx * dx + dy * dy + ex * ex + ey * ey)) return true;
    const double s = cross(b0.x - a0.x, b0.y - a0.y, ex, ey) / det;
    const double t = cross(b0.x - a0.x, b0.y - a0.y, dx, dy) / det;
    if (s < 0.0 || s > 1.0 || t < 0.0 || t > 1.0) return true;
    if (column_of(a0.x + s * dx) != c || row_of(a0.y + s * dy) != r) return true;  // another tile's
    const double za = a0.z + s * (a1.z - a0.z), zb = b0.z + t * (b1.z - b0.z);
    const double tol = 1e-7 * std::max({1.0, std::fabs(za), std::fabs(zb)});
    const bool on_new = q.face && zb >= za - tol;
    const bool on_listed = it.face && za >= zb - tol;
    if (on_listed && !record(other_, other_edge, t)) return false;
    if (on_new) {
      SpooledPolygon self;
      if (!load(at, &self) || !record(self, e, s)) return false;
    }
    return true;
  }

  // Where edge e (a0 to a1) of the polygon at the position passes through the plane of face q inside the tile
  // (c, r): a cut on the edge, since q hides it on one side only.
  bool pierce(long at, int e, const Vertex& a0, const Vertex& a1, const Item& q, int c, int r) {
    const double g0 = q.plane.a * a0.x + q.plane.b * a0.y + q.plane.c - a0.z;
    const double g1 = q.plane.a * a1.x + q.plane.b * a1.y + q.plane.c - a1.z;
    if ((g0 > 0) == (g1 > 0) || g0 == g1) return true;
    const double s = g0 / (g0 - g1);
    if (s <= 0.0 || s >= 1.0) return true;
    if (column_of(a0.x + s * (a1.x - a0.x)) != c || row_of(a0.y + s * (a1.y - a0.y)) != r) return true;
    SpooledPolygon self;
    return load(at, &self) && record(self, e, s);
  }

  // Appends the parameter to the edge's crossings (blocks of ten) and writes the polygon back.
  bool record(SpooledPolygon& p, int e, double t) {
    const std::size_t k = static_cast<std::size_t>(e);
    const int n = p.crossings[k];
    if (n >= 32767) {
      hidden_line_report_level(1);
      return true;
    }
    const int slot = n % kCrossingBlockValues;
    std::uint8_t b[kCrossingBlock] = {};
    if (slot == 0) {
      const long fresh = spool_.reserve(kCrossingBlock);
      put32_at(b, static_cast<std::int32_t>(p.block[k]));
      p.block[k] = fresh;
    } else if (!spool_.io(p.block[k], b, sizeof b, false)) {
      return false;
    }
    put_double(b + 4 + 8 * slot, t);
    if (!spool_.io(p.block[k], b, sizeof b, true)) return false;
    p.crossings[k] = n + 1;
    return save(p);
  }

  bool crossings_of(const SpooledPolygon& p, int e, std::vector<double>* out) {
    out->clear();
    const std::size_t k = static_cast<std::size_t>(e);
    int left = p.crossings[k];
    long block = p.block[k];
    while (left > 0) {
      if (block <= 0) return false;
      std::uint8_t b[kCrossingBlock];
      if (!spool_.io(block, b, sizeof b, false)) return false;
      const int in_block = (left - 1) % kCrossingBlockValues + 1;
      for (int i = 0; i < in_block; ++i) out->push_back(get_double(b + 4 + 8 * i));
      left -= in_block;
      block = get32_at(b);
    }
    return true;
  }

  // 1 when a face other than the item's own, not coplanar with it, holds the point strictly
  // inside and lies in front of it there; -1 on a failed transfer.
  int covered(const Item& it, int index, const Vertex& m) {
    const long tile_at = tile_position(column_of(m.x), row_of(m.y));
    std::uint8_t record[kTileRecord];
    if (!entries(tile_at, &listed_, record)) return -1;
    ++stamp_value_;
    if (seen_.size() < items_.size()) seen_.assign(items_.size(), 0);
    // The face that covers the whole tile nearest to the viewer first: usually it decides.
    if (const long cover = get32_at(record); cover != 0) {
      if (!load(cover, &other_)) return -1;
      const Item& q = items_[static_cast<std::size_t>(other_.item)];
      if (other_.item != index && q.face && q.plane_group != it.plane_group && in_front(q, m)) return 1;
    }
    for (const auto& entry : listed_) {
      if (!load(entry.first, &other_)) return -1;
      const int qi = other_.item;
      if (seen_[static_cast<std::size_t>(qi)] == stamp_value_) continue;
      seen_[static_cast<std::size_t>(qi)] = stamp_value_;
      const Item& q = items_[static_cast<std::size_t>(qi)];
      if (qi == index || !q.face || q.plane_group == it.plane_group) continue;
      if (in_front(q, m)) return 1;
    }
    return 0;
  }

  bool in_front(const Item& q, const Vertex& m) const {
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      const double ex = b.x - a.x, ey = b.y - a.y;
      const double len = std::sqrt(ex * ex + ey * ey);
      if (len <= len_tol_) continue;
      if (q.orient * cross(ex, ey, m.x - a.x, m.y - a.y) <= len_tol_ * len) return false;
    }
    const double tol = 1e-7 * std::max({1.0, std::fabs(m.z), std::fabs(q.zmax), std::fabs(q.zmin)});
    return q.plane.a * m.x + q.plane.b * m.y + q.plane.c - m.z > tol;
  }

  bool edge(int index, int e, std::vector<Piece>& out) {
    const Item& it = items_[static_cast<std::size_t>(index)];
    const Vertex p0 = vertex(it, e);
    const Vertex p1 = vertex(it, e + 1);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) {  // a point: drawn unless something covers it
      const int c = covered(it, index, p0);
      if (c < 0) return false;
      if (c == 0) out.push_back({edge_key(static_cast<std::size_t>(index), e), p0.x, p0.y, p0.x, p0.y});
      return true;
    }
    std::vector<double> cuts;
    if (!crossings_of(edge_poly_, e, &cuts)) return false;
    cuts.push_back(0.0);
    cuts.push_back(1.0);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const double tiny = kSpeckTolerances * len_tol_ / length;
    double run_from = -1.0, run_to = -1.0;
    auto flush_run = [&] {
      if (run_from >= 0.0 && run_to - run_from > tiny)
        out.push_back({edge_key(static_cast<std::size_t>(index), e), p0.x + run_from * dx, p0.y + run_from * dy,
                       p0.x + run_to * dx, p0.y + run_to * dy});
      run_from = run_to = -1.0;
    };
    for (std::size_t k = 1; k < cuts.size(); ++k) {
      const double a = cuts[k - 1], b = cuts[k];
      const double mid = (a + b) * 0.5;
      const Vertex m{p0.x + mid * dx, p0.y + mid * dy, p0.z + mid * dz};
      const int c = covered(it, index, m);
      if (c < 0) return false;
      if (c == 0) {
        if (run_from < 0.0) run_from = a;
        run_to = b;
      } else {
        flush_run();
      }
    }
    flush_run();
    return true;
  }

  const RecordArray<Item>& items_;
  const RecordArray<Vertex>& v_;
  TileSpool& spool_;
  std::vector<long> positions_;
  std::vector<std::uint32_t> drawn_;
  std::vector<std::pair<long, int>> listed_;
  std::vector<long> seen_;
  long stamp_value_ = 0;
  long polls_ = 0;
  SpooledPolygon cache_, other_, edge_poly_;
  long table_ = 0;
  int across_ = 1, down_ = 1;
  double lo_x_ = 0, lo_y_ = 0, tile_w_ = 1, tile_h_ = 1, extent_ = 1, len_tol_ = 0;
};

TileSpool s_tile_spool;
void close_tile_spool() { s_tile_spool.close(); }

// Replays the records; after each, the outlines stored in its group and then the visible parts of
// the items stored there, item after item and edge after edge: an edge seen whole from its
// vertices, one partly hidden by its pieces in partial (an edge's bit in whole, one byte an item).
int replay(const std::vector<Piece>& outlines, const std::vector<std::uint8_t>& whole, const std::vector<Piece>& partial) {
  const HiddenLineHooks hooks = s_stage.hooks;
  const RecordArray<Item>& items = s_stage.items;
  const RecordArray<Vertex>& v = s_stage.vertices;
  std::size_t next_outline = 0, next_item = 0, next_part = 0;
  long sent = 0;
  auto send = [&](const Piece& p) {
    const Point3 d[2] = {{p.x1, p.y1, 0.0}, {p.x2, p.y2, 0.0}};
    hooks.line(d);
    ++sent;
  };
  // An edge seen whole, from its vertices (the same sums as a piece from 0 to 1 of the edge).
  auto send_edge = [&](const Vertex* p, int e, int count) {
    const Vertex& p0 = p[e];
    const Vertex& p1 = p[e + 1 < count ? e + 1 : 0];
    const Point3 d[2] = {{p0.x, p0.y, 0.0}, {p0.x + (p1.x - p0.x), p0.y + (p1.y - p0.y), 0.0}};
    hooks.line(d);
    ++sent;
  };
  auto send_group = [&](long group) {
    for (; next_outline < outlines.size() && outlines[next_outline].key <= group; ++next_outline) send(outlines[next_outline]);
    for (; next_item < items.size() && items[next_item].group <= group; ++next_item) {
      const Item& it = items[next_item];
      const int edges = it.face ? it.count : 1;
      const unsigned seen = whole.empty() ? 0u : whole[next_item];
      const Vertex* p = &v[static_cast<std::size_t>(it.first)];
      if (seen == it.drawn && (next_part == partial.size() || partial[next_part].key > edge_key(next_item, edges - 1))) {
        // Every drawn edge seen whole and no piece among them: the edges straight from the vertices.
        for (unsigned left = seen; left; left &= left - 1) send_edge(p, __builtin_ctz(left), it.count);
        continue;
      }
      for (int e = 0; e < edges; ++e) {
        if (!(it.drawn & (1u << e))) continue;
        if (seen & (1u << e)) {
          send_edge(p, e, it.count);
          continue;
        }
        const long key = edge_key(next_item, e);
        for (; next_part < partial.size() && partial[next_part].key <= key; ++next_part) send(partial[next_part]);
      }
    }
    g_hidden_line_counters.segments = sent;
  };
  // Records still buffered reach the file first: a write that fails there fails the output.
  if (stream_flush(s_stage.records) != 0 || stream_error(s_stage.records)) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  send_group(0);
  if (stream_seek(s_stage.records, 0, 0) != 0) {
    stop_stage(kWorkFileGroup, 3);
    return 1;
  }
  for (long r = 1; r <= s_stage.record_count; ++r) {
    std::uint8_t kind = 0, body[20];
    if (read_records(&kind, 1, 1, s_stage.records) != 1) {
      stop_stage(kWorkFileGroup, 3);
      return 1;
    }
    const std::size_t size = kind == kAttributeRecord ? 14 : kind == kDeviceRecord ? 20 : 0;
    if (size == 0 || read_records(body, 1, size, s_stage.records) != size) {
      stop_stage(kWorkFileGroup, 3);
      return 1;
    }
    const std::uint8_t* p = body;
    if (kind == kAttributeRecord) {
      const int code = get16(p);
      const int layer = get32(p);
      const int colour = get32(p);
      const auto id = static_cast<std::uint32_t>(get32(p));
      if (id >= s_stage.ids.size()) {
        stop_stage(kWorkFileGroup, 3);
        return 1;
      }
      if (hooks.attribute) hooks.attribute(code, layer, colour, s_stage.ids[id]);
    } else {
      std::int32_t w[5];
      for (std::int32_t& x : w) x = get32(p);
      if (hooks.device) hooks.device(w[0], w[1], w[2], w[3], w[4]);
    }
    send_group(r);
  }
  return 0;
}

// A clipped polygon to the raster spool, in device pixels with the plane turned to pixels.
int store_raster_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* v) {
  const HiddenLineHooks& h = s_stage.hooks;
  std::vector<std::int32_t> xy(2 * static_cast<std::size_t>(count));
  std::vector<std::uint8_t> invisible(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    xy[2 * static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround((v[i].x - h.pixel_origin[0]) * h.pixel_scale[0]));
    xy[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int32_t>(std::lround((v[i].y - h.pixel_origin[1]) * h.pixel_scale[1]));
    invisible[static_cast<std::size_t>(i)] = v[i].invisible;
  }
  RasterPlane p{0, 0, 0};
  if (plane) {
    // z = a*x + b*y + c with x = origin + X / scale.
    p.a = plane->a / h.pixel_scale[0];
    p.b = plane->b / h.pixel_scale[1];
    p.c = plane->a * h.pixel_origin[0] + plane->b * h.pixel_origin[1] + plane->c;
  }
  if (raster_spool_polygon(s_stage.spool, count, xy.data(), invisible.data(), plane ? &p : nullptr) != 0) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  return 0;
}

}  // namespace

int hidden_line_render_raster(const RasterRender& render, RasterResult* result) {
  if (!s_stage.open || s_stage.failed || !s_stage.hooks.raster) return 1;
  const int r = render_raster_spool(s_stage.spool, render, result);
  if (r != 0) s_stage.failed = 1;
  return r;
}

int hidden_line_clip_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices,
                             const double window[4], std::vector<HiddenLineVertex>* out) {
  out->clear();
  if (count <= 0 || !vertices) return 1;
  int forward = 1;
  if (count >= 3) {
    if (!polygon_shape(vertices, count).convex) {
      if (plane) return -1;
      forward = 0;
    } else if (signed_area(vertices, count) < 0) {
      forward = 0;
    }
  }
  const double xmin = window[0], ymin = window[1], xmax = window[2], ymax = window[3];
  const double mx = (xmax - xmin) * kHiddenLineWindowMargin, my = (ymax - ymin) * kHiddenLineWindowMargin;
  bool inside = false;
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  for (int i = 0; i < count && !inside; ++i) {
    const HiddenLineVertex& p = vertices[i];
    inside = p.x > xmin - mx && p.x < xmax + mx && p.y > ymin - my && p.y < ymax + my;
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  // No corner inside: outside when its box misses the window. (A polygon or line without a
  // plane may still cross the window, so it is clipped like any other.)
  if (!inside && (box[0] >= xmax || box[1] >= ymax || box[2] <= xmin || box[3] <= ymin)) return 1;
  if (count == 2) {
    // A segment: cut parametrically (as an outline of two points it would run along the border
    // only where it crosses the window, and the accumulator takes that for nothing inside).
    const HiddenLineVertex& a = vertices[0];
    const HiddenLineVertex& b = vertices[1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - xmin, xmax - a.x, a.y - ymin, ymax - a.y};
    for (int k = 0; k < 4; ++k) {
      if (p[k] == 0.0) {
        if (q[k] < 0.0) return 1;
        continue;
      }
      const double t = q[k] / p[k];
      if (p[k] < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (t0 > t1) return 1;
    HiddenLineVertex u = a, w = b;
    u.x = a.x + t0 * dx;
    u.y = a.y + t0 * dy;
    w.x = a.x + t1 * dx;
    w.y = a.y + t1 * dy;
    u.work = 0;
    w.work = 1;
    u.invisible = a.invisible & 1;
    w.invisible = 1;  // a segment is drawn once
    out->push_back(u);
    out->push_back(w);
    return 0;
  }
  if (accumulator_active()) return 1;  // never while a filled face is being cut
  s_clip.out = out;
  out->reserve(static_cast<std::size_t>(count) + 6);
  accumulator_begin(xmin, ymin, xmax, ymax, 1e9, clip_vertex_out);
  // One point per edge in walking order: the vertex after the start first, the start last;
  // each with the flag of the edge that ends there (the flag of its first vertex in input order).
  for (int k = 1; k <= count; ++k) {
    const int i = forward ? k % count : (count - 1 - k + count) % count;
    const int from = forward ? (i + count - 1) % count : (i + 1) % count;
    const int edge = forward ? from : i;
    accumulator_add_point(vertices[edge].invisible & 1, edge, vertices[i].x, vertices[i].y);
  }
  accumulator_end();
  s_clip.out = nullptr;
  if (out->empty()) return 1;
  if (out->size() > 1) {
    const HiddenLineVertex& first = out->front();
    const HiddenLineVertex& last = out->back();
    if (last.x == first.x && last.y == first.y && !(!last.invisible && first.invisible)) out->pop_back();
  }
  if (out->size() == 1 && out->front().invisible && count > 1) return 1;
  if (out->size() == 2 && !(*out)[0].invisible) (*out)[1].invisible = 1;  // a segment is drawn once
  return 0;
}

std::int64_t rounded_division(std::int64_t a, std::int64_t b) {
  if (b <= 0) return 0;
  if (a <= (b - 1) / 2) return 0;
  return (2 * a + b) / (2 * b);
}

std::int64_t ceil_division(std::int64_t a, std::int64_t b) { return b > 1 && a != 0 ? (a - 1) / b + 1 : a; }

std::int64_t integer_square_root(std::int64_t x) {
  if (x <= 0) return 0;
  if (x < 4) return 1;
  if (x < 9) return 2;
  if (x < 16) return 3;
  // A linear start, then Newton steps until they settle.
  std::int64_t r = x / 8 + 2;
  if (r > 3037000499) r = 3037000499;  // its square stays within 64 bits
  for (int step = 0; step < 64; ++step) {
    const std::int64_t next = (r + x / r) / 2;
    if (next >= r) break;
    r = next;
  }
  while (r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  return r;
}

int hidden_line_tiling(std::int32_t pixel_width, std::int32_t pixel_height, HiddenLineTiles* out) {
  if (pixel_width <= 0 || pixel_height <= 0 || !out) return 1;
  HiddenLineTiles g;
  g.width = hidden_line_internal_extent(pixel_width, &g.x_scale);
  g.height = hidden_line_internal_extent(pixel_height, &g.y_scale);
  const std::int64_t w = pixel_width, h = pixel_height, area = w * h;
  // The shorter side is divided first, into about as many tiles as a square grid of the target
  // count would give it; the other side then takes the count that makes up the target.
  const bool x_first = h >= w;
  const std::int64_t side = x_first ? w : h;
  const std::int64_t first = std::max<std::int64_t>(
      1, integer_square_root((kHiddenLineTileTarget * side * side + area / 2) / area));
  const std::int64_t extent1 = x_first ? g.width : g.height, extent2 = x_first ? g.height : g.width;
  std::int64_t size1 = std::max<std::int64_t>(1, rounded_division(extent1, first));
  const std::int64_t count1 = std::max<std::int64_t>(1, ceil_division(extent1, size1));
  const std::int64_t second = std::max<std::int64_t>(1, rounded_division(kHiddenLineTileTarget, count1));
  std::int64_t size2 = std::max<std::int64_t>(1, rounded_division(extent2, second));
  const std::int64_t count2 = std::max<std::int64_t>(1, ceil_division(extent2, size2));
  size1 = std::max<std::int64_t>(1, ceil_division(extent1, count1));
  size2 = std::max<std::int64_t>(1, ceil_division(extent2, count2));
  g.across = static_cast<std::int32_t>(x_first ? count1 : count2);
  g.down = static_cast<std::int32_t>(x_first ? count2 : count1);
  g.tile_width = static_cast<std::int32_t>(x_first ? size1 : size2);
  g.tile_height = static_cast<std::int32_t>(x_first ? size2 : size1);
  g.count = g.across * g.down;
  *out = g;
  return 0;
}

std::int32_t hidden_line_internal_extent(std::int32_t pixels, std::int16_t* scale_word) {
  std::int32_t f = 1, extent = pixels;
  if (pixels <= 0) {
    extent = 0;
  } else if (pixels <= 8191) {
    f = 16383 / pixels;
    extent = pixels * f;
  } else if (pixels > 16383) {
    const std::int32_t d = (pixels - 1) / 16383 + 1;
    f = -d;
    extent = (pixels + d - 1) / d;
  }
  if (scale_word) *scale_word = static_cast<std::int16_t>(f);
  return extent;
}

int hidden_line_open(const HiddenLineHooks& hooks) {
  if (s_stage.open || (!hooks.line && !hooks.raster)) return 1;
  s_stage = Stage{};
  g_hidden_line_counters = HiddenLineCounters{};
  hidden_line_report_level(0);
  if (hooks.raster) {
    if (raster_spool_open(s_stage.spool) != 0) return 1;
  } else {
    s_stage.records = create_temp_file_in(get_temp_directory(0), kRecordFilePrefix, "w+b", 0);
    if (!s_stage.records || ((g_debug_option_bits & kHiddenLineTiledSpoolBit) && !s_tile_spool.open())) {
      print_message("%s\n", lookup_message(kWorkFileGroup, 1));
      release_work();
      return 1;
    }
  }
  s_stage.hooks = hooks;
  if (hooks.has_window) {
    const double mx = (hooks.window[2] - hooks.window[0]) * kHiddenLineWindowMargin;
    const double my = (hooks.window[3] - hooks.window[1]) * kHiddenLineWindowMargin;
    s_stage.window[0] = hooks.window[0] - mx;
    s_stage.window[1] = hooks.window[1] - my;
    s_stage.window[2] = hooks.window[2] + mx;
    s_stage.window[3] = hooks.window[3] + my;
  }
  s_stage.open = 1;
  return 0;
}

int hidden_line_is_open() { return s_stage.open; }
int hidden_line_failed() { return s_stage.failed; }

void hidden_line_close() {
  if (!s_stage.open) return;
  release_work();
  s_stage = Stage{};
}

void hidden_line_vector_sink(int kind, int layer, int colour, ObjectId id) {
  if (!s_stage.open || s_stage.failed) return;
  if (s_stage.hooks.raster) {
    if (s_stage.hooks.attribute) s_stage.hooks.attribute(kind, layer, colour, id);
    if (raster_spool_attribute(s_stage.spool, kind, layer, colour, 0) != 0) stop_stage(kWorkFileGroup, 2);
    return;
  }
  std::uint8_t bytes[15], *p = bytes;
  *p++ = kAttributeRecord;
  put16(p, kind);
  put32(p, layer);
  put32(p, colour);
  try {
    put32(p, static_cast<std::int32_t>(s_stage.ids.size()));
    s_stage.ids.push_back(id);
  } catch (const std::bad_alloc&) {
    stop_for_room(2);
    return;
  }
  write_record(bytes, sizeof bytes);
}

void hidden_line_device_sink(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (!s_stage.open || s_stage.failed) return;
  std::uint8_t bytes[21], *p = bytes;
  *p++ = kDeviceRecord;
  for (std::int32_t v : {what, a, b, c, d}) put32(p, v);
  write_record(bytes, sizeof bytes);
}

int hidden_line_store_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices) {
  if (!s_stage.open || s_stage.failed) return 1;
  if (count <= 0 || !vertices) return 0;
  try {
    double area = 0.0;
    if (count >= 3 && plane) {
      const PolygonShape shape = polygon_shape(vertices, count);
      area = shape.area;
      if (std::fabs(area) <= 1e-12 * shape.size * shape.size || !shape.convex) return -1;
    }
    std::vector<HiddenLineVertex> clipped;
    if (s_stage.hooks.has_window) {
      const int r = hidden_line_clip_polygon(plane, count, vertices, s_stage.window, &clipped);
      if (r != 0) return r == 1 ? 0 : r;
      vertices = clipped.data();
      count = static_cast<int>(clipped.size());
      if (count >= 3) area = signed_area(vertices, count);
    }
    const int orient = area < 0 ? -1 : 1;
    if (s_stage.hooks.raster) return store_raster_polygon(plane, count, vertices);
    if (!plane) {
      // An outline without a plane: its visible edges are drawn as they stand.
      s_stage.have_plane = 0;
      ++s_stage.plane_group;
      const int edges = count == 2 ? 1 : count;
      for (int i = 0; i < edges; ++i) {
        if (vertices[i].invisible) continue;
        const HiddenLineVertex& a = vertices[i];
        const HiddenLineVertex& b = vertices[(i + 1) % count];
        s_stage.pieces.push_back({s_stage.record_count, a.x, a.y, b.x, b.y});
      }
      if (count == 1) s_stage.pieces.push_back({s_stage.record_count, vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y});
      return 0;
    }
    if (!s_stage.have_plane || !same_plane(*plane, s_stage.last_plane)) ++s_stage.plane_group;
    s_stage.have_plane = 1;
    s_stage.last_plane = *plane;
    if (count <= 2) {
      const HiddenLineVertex two[2] = {vertices[0], vertices[count - 1]};
      const std::uint32_t drawn = count == 1 || !vertices[0].invisible ? 1u : 0u;
      if (drawn) add_item(*plane, 0, two, 2, drawn, 1);
      return 0;
    }
    // Faces of more than eight vertices go as pieces of eight around their first vertex, each
    // cut edge invisible: 20 vertices give 8, 8 and 8 (the rest 14, then 8).
    if (count <= kHiddenLineItemVertices) {
      std::uint32_t drawn = 0;
      for (int i = 0; i < count; ++i) drawn |= static_cast<std::uint32_t>(vertices[i].invisible == 0) << i;
      add_item(*plane, 1, vertices, count, drawn, orient);
      ++g_hidden_line_counters.faces;
      return 0;
    }
    std::vector<HiddenLineVertex> rest(vertices, vertices + count);
    while (!rest.empty()) {
      const int m = std::min(static_cast<int>(rest.size()), kHiddenLineItemVertices);
      std::uint32_t drawn = 0;
      for (int i = 0; i < m; ++i)
        if (!rest[static_cast<std::size_t>(i)].invisible) drawn |= 1u << i;
      if (static_cast<int>(rest.size()) > kHiddenLineItemVertices) {
        drawn &= ~(1u << (m - 1));  // the cut edge back to the first vertex
        add_item(*plane, 1, rest.data(), m, drawn, orient);
        rest.erase(rest.begin() + 1, rest.begin() + (kHiddenLineItemVertices - 1));
        rest[0].invisible = 1;  // the cut edge from the first vertex onwards
      } else {
        add_item(*plane, 1, rest.data(), m, drawn, orient);
        rest.clear();
      }
    }
    ++g_hidden_line_counters.faces;
    return 0;
  } catch (const std::bad_alloc&) {
    stop_for_room(2);
    return 1;
  }
}

int hidden_line_flush() {
  if (!s_stage.open || s_stage.failed || s_stage.hooks.raster) return 1;
  try {
    std::vector<Piece> outlines, partial;
    std::vector<std::uint8_t> whole;
    outlines.swap(s_stage.pieces);
    long faces = 0;
    for (const Item& it : s_stage.items) faces += it.face;
    g_hidden_line_counters.faces = faces;
    g_hidden_line_counters.lines = static_cast<long>(s_stage.items.size()) - faces;
    if (!s_stage.items.empty()) {
      if (s_tile_spool.is_open()) {
        TiledVisibility tiled(s_stage.items, s_stage.vertices, s_tile_spool);
        const int r = tiled.run(partial);
        if (r != 0) {
          if (r == 2) stop_stage(kStoreGroup, kBreakId);
          else stop_stage(kWorkFileGroup, 2);
          return 1;
        }
      } else {
        Visibility vis(s_stage.items, s_stage.vertices);
        if (vis.run(whole, partial)) {
          stop_stage(kStoreGroup, kBreakId);
          return 1;
        }
      }
    }
    const int r = replay(outlines, whole, partial);
    if (!s_stage.failed) {
      s_items_last_pass = s_stage.items.size();
      s_vertices_last_pass = s_stage.vertices.size();
      s_stage.items.release();
      s_stage.vertices.release();
    }
    return r;
  } catch (const std::bad_alloc&) {
    stop_for_room(4);
    return 1;
  }
}

void hidden_line_report_level(int level) {
  if (level == 0) {
    s_stage.room_reported = 0;
    return;
  }
  if (level >= 2 && !s_stage.room_reported) {
    s_stage.room_reported = 1;
    print_message("%s\n", lookup_message(kRoomGroup, 2));
  }
}

void reset_hidden_line_stage_state() {
  hidden_line_close();
  s_stage = Stage{};
  s_items_last_pass = s_vertices_last_pass = 0;
  g_hidden_line_cancel_poll = nullptr;
  g_hidden_line_counters = HiddenLineCounters{};
  g_debug_option_bits = 0;
}
TR_REGISTER_STATE_RESET(reset_hidden_line_stage_state, kResetRankProgram)

}  // namespace tracery
