/*
 * Encodes lines and polygons as a compact stream of 16-bit words and signed bytes, decodes that
 * stream into a sink, and handles the names and directories of snapshot libraries. The writer and
 * decode_snapshot each keep a last point, from which short records are measured. Both must move it
 * in the same way after every line, and leave it alone after a polygon record, or all later short
 * lines shift; a change to one side therefore needs its match in the other. Readers test sizes and
 * offsets before they use them and report what failed through a status.
 */
#include "output/snapshot_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tracery {

namespace {

// The decoder's last point before any line has been read; a short record that comes first is
// measured from here.
constexpr int kStartPoint = 32000;
// Record marks have a high byte of 0xFB or more. Written coordinates stay below 0x7FFF, so a first
// word below the marks can be taken as an x.
constexpr std::uint16_t kEndWord = 0xFC00;
constexpr std::uint16_t kPolygonWord = 0xFD00;
// Kept unsigned because the reader returns words as 0 to 65535, so this one arrives as 65527 and
// not as -9.
constexpr std::uint16_t kPolygonEnd = 0xFFF7;  // -9
// The largest offset put in a signed byte. -128 would fit too but is not used, which keeps the
// test the same in both directions.
constexpr int kNear = 127;

bool near(int d) { return d >= -kNear && d <= kNear; }

}  // namespace

// Cuts the line to pixels 0 to w-1 and 0 to h-1 by narrowing the range t0 to t1 along it. For a
// width of 100, a line from x -50 to 50 enters at t0 = -50 / -100 = 0.5 and never reaches the
// right edge, so it runs from 0 to 50. On false the ends are unchanged.
bool clip_line_to_pixels(double* x1, double* y1, double* x2, double* y2, double w, double h) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = *x2 - *x1, dy = *y2 - *y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x1, w - 1 - *x1, *y1, h - 1 - *y1};
  for (int i = 0; i < 4; ++i) {
    // The line runs parallel to this edge, or is a single point: there is nothing to divide by,
    // and it is either outside altogether or not limited by the edge.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the line enters through this edge and raises the start; a positive one
    // means it leaves and lowers the end. Once they cross, nothing is visible.
    if (p[i] < 0.0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  // Both new ends are computed from the old first point, so it may be overwritten only after the
  // second is done.
  const double ax = *x1 + t0 * dx, ay = *y1 + t0 * dy;
  *x2 = *x1 + t1 * dx;
  *y2 = *y1 + t1 * dy;
  *x1 = ax;
  *y1 = ay;
  return true;
}

namespace {

// Reads the stream's words and bytes within its bounds.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  bool swapped;
  bool word(int* out) {
    // The position never passes the size, so this unsigned difference cannot wrap. The decoder
    // starts at an offset the header check has found to lie within the data.
    if (size - at < 2) return false;
    const unsigned a = data[at], b = data[at + 1];
    at += 2;
    *out = static_cast<int>(swapped ? (a << 8 | b) : (b << 8 | a));
    return true;
  }
  bool signed_byte(int* out) {
    if (size - at < 1) return false;
    *out = static_cast<std::int8_t>(data[at++]);
    return true;
  }
};

std::uint16_t get16(const std::uint8_t* p, bool swapped) {
  return static_cast<std::uint16_t>(swapped ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

// Changes the letters a to z alone. Parsing, lookup and building all use it, so entry names match
// whatever their case.
std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Low byte first in every case: the swapped flag covers 16-bit words, not this size.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// ---- Writing --------------------------------------------------------------------------------

SnapshotWriter::SnapshotWriter(const SnapshotHeader& header) {
  // Later clipping uses these limited sizes and not the header's own.
  width_ = std::clamp(header.width, 1, 0x7FFF);
  height_ = std::clamp(header.height, 1, 0x7FFF);
  bytes_.assign(kSnapshotSignature, kSnapshotSignature + 17);
  bytes_.push_back(header.signature_byte);
  bytes_.push_back(kSnapshotFormat);  // always the current layout
  // The highest coordinate is stored, not the size: 800 pixels are written as 799, and the reader
  // adds the one back.
  word(width_ - 1);
  word(height_ - 1);
  double scaled = std::round(header.aspect * kSnapshotAspectFactor);
  // Written as a negated test so that a NaN becomes 1 as well. The reader refuses 0 and anything
  // above 2147483647, so both ends are limited here.
  if (!(scaled >= 1.0)) scaled = 1.0;
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  const auto aspect = static_cast<std::uint32_t>(scaled);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(aspect >> (8 * i)));
  word(header.plot_output);
  word(kSnapshotByteOrder);
}

void SnapshotWriter::word(int value) {
  bytes_.push_back(static_cast<std::uint8_t>(value & 0xff));
  bytes_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void SnapshotWriter::byte(int value) { bytes_.push_back(static_cast<std::uint8_t>(value & 0xff)); }

// A number above 255 keeps its low byte, so 256 becomes 0, and lines in colour 0 or below are
// dropped. Nothing is written until a line or polygon needs the colour.
void SnapshotWriter::colour(int colour) { colour_ = colour > 255 ? colour & 0xff : colour; }

void SnapshotWriter::line(int x1, int y1, int x2, int y2) {
  if (finished_ || colour_ <= 0) return;
  double a = x1, b = y1, c = x2, d = y2;
  if (!clip_line_to_pixels(&a, &b, &c, &d, width_, height_)) return;
  // The clipped ends lie within the pixels, and rounding to the nearest one cannot take them out
  // again.
  x1 = static_cast<int>(std::lround(a));
  y1 = static_cast<int>(std::lround(b));
  x2 = static_cast<int>(std::lround(c));
  y2 = static_cast<int>(std::lround(d));
  // A colour record is written on a change only; colour 7 is the word 0xFF07.
  if (colour_ != written_colour_) {
    word(0xFF00 | colour_);
    written_colour_ = colour_;
  }
  // A line that goes on from the last point, either way round, is its other end alone.
  if (x2 == last_x_ && y2 == last_y_ && !(x1 == last_x_ && y1 == last_y_)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // The three-byte form, for a line that starts at the last point. From (10, 10) to (15, 8) it is
  // the word 0xFE05 and the byte 0xFE, which is -2.
  if (x1 == last_x_ && y1 == last_y_ && near(x2 - x1) && near(y2 - y1)) {
    word(0xFE00 | ((x2 - x1) & 0xff));
    byte(y2 - y1);
  } else if (near(x1 - last_x_) && near(y1 - last_y_) && near(x2 - last_x_) && near(y2 - last_y_)) {
    // Five bytes, with both ends measured from the last point and the far end first. After (100,
    // 100), the line (103, 100) to (110, 105) is 0xFB0A, 5, 3, 0.
    word(0xFB00 | ((x2 - last_x_) & 0xff));
    byte(y2 - last_y_);
    byte(x1 - last_x_);
    byte(y1 - last_y_);
  } else {
    // The end first: it becomes the last point, where a joined line goes on.
    word(x2);
    word(y2);
    word(x1);
    word(y1);
  }
  // In all three forms the line's second end becomes the last point, which is what the decoder
  // assumes.
  last_x_ = x2;
  last_y_ = y2;
}

void SnapshotWriter::polygon(const int* xy, int count, int kind) {
  if (finished_ || colour_ <= 0 || count <= 0 || !xy) return;
  // One vertex becomes a line from the point to itself, two become a single line.
  if (count <= 2) {
    line(xy[0], xy[1], xy[2 * (count - 1)], xy[2 * (count - 1) + 1]);
    return;
  }
  bool inside = true;
  for (int i = 0; i < count; ++i)
    if (xy[2 * i] < 0 || xy[2 * i] >= width_ || xy[2 * i + 1] < 0 || xy[2 * i + 1] >= height_) inside = false;
  // Polygon records are not clipped, so one with a vertex outside, or with more vertices than a
  // record may hold, is stored as its edges, which line() clips one by one.
  if (!inside || count > kSnapshotPolygonVertices) {
    for (int i = 0; i < count; ++i) {
      const int j = (i + 1) % count;
      line(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]);
    }
    return;
  }
  if (colour_ != written_colour_) {
    word(0xFF00 | colour_);
    written_colour_ = colour_;
  }
  // The record is mark, count and kind, then mark, x and y for each vertex, then mark, 0 and the
  // end value: 15 words for a triangle. The last point does not move.
  word(kPolygonWord);
  word(count);
  word(kind);
  for (int i = 0; i < count; ++i) {
    word(kPolygonWord);
    word(xy[2 * i]);
    word(xy[2 * i + 1]);
  }
  word(kPolygonWord);
  word(0);
  word(kPolygonEnd);
}

// Writes the end word once; a second call returns the same bytes. The reference is to the writer's
// own buffer, so it must not outlive the writer.
const std::vector<std::uint8_t>& SnapshotWriter::finish() {
  if (!finished_) word(kEndWord);
  finished_ = true;
  return bytes_;
}

// ---- Reading --------------------------------------------------------------------------------

int read_snapshot_header(const std::uint8_t* data, std::size_t size, SnapshotHeader* header, bool* swapped) {
  // The 19 bytes cover the signature byte and the format number read next, which decide the layout
  // of the rest.
  if (!data || size < 19 || std::memcmp(data, kSnapshotSignature, kSnapshotSignatureCompared) != 0)
    return kSnapshotNotSnapshot;
  SnapshotHeader h;
  h.signature_byte = data[17];
  h.format = data[18];
  if (h.format > kSnapshotFormat) return kSnapshotBadHeader;
  // Where the fields lie: the current layout, or the older 40-byte one.
  const bool old = h.format < kSnapshotFormat;
  // The current layout has its fields at 19, 21, 23, 27 and 29; in the older one each lies a byte
  // further on.
  const std::size_t at_width = old ? 20 : 19, at_height = at_width + 2, at_aspect = at_height + 2,
                    at_output = at_aspect + 4, at_order = at_output + 2;
  h.stream_offset = old ? kSnapshotOldHeaderSize : kSnapshotHeaderSize;
  // Must come before the fields are read, as the first size test covers only 19 bytes.
  if (size < static_cast<std::size_t>(h.stream_offset)) return kSnapshotNotSnapshot;
  // The mark is read low byte first: equal to the constant means the words are in that order,
  // equal to it with its bytes exchanged means each word must be swapped, and anything else is
  // refused.
  const std::uint16_t order = static_cast<std::uint16_t>(data[at_order] | data[at_order + 1] << 8);
  bool swap = false;
  if (order == kSnapshotByteOrder) swap = false;
  else if (order == static_cast<std::uint16_t>((kSnapshotByteOrder >> 8) | (kSnapshotByteOrder << 8 & 0xff00)))
    swap = true;
  else
    return kSnapshotBadHeader;
  const int w = get16(data + at_width, swap), hh = get16(data + at_height, swap);
  // A stored 32766 is the highest accepted and gives a size of 32767.
  if (w >= 0x7FFF || hh >= 0x7FFF) return kSnapshotBadHeader;
  h.width = w + 1;
  h.height = hh + 1;
  const std::uint32_t aspect = get32(data + at_aspect);
  if (aspect == 0 || aspect > 0x7FFFFFFFu) return kSnapshotBadHeader;
  h.aspect = aspect / kSnapshotAspectFactor;
  h.plot_output = get16(data + at_output, swap);
  // Results are handed over after all the tests, so a refused header leaves the caller's variables
  // as they were. Either pointer may be null.
  if (header) *header = h;
  if (swapped) *swapped = swap;
  return kSnapshotOk;
}

int decode_snapshot(const std::uint8_t* data, std::size_t size, SnapshotSink& sink, SnapshotHeader* header) {
  bool swapped = false;
  SnapshotHeader h;
  const int r = read_snapshot_header(data, size, &h, &swapped);
  if (r != kSnapshotOk) return r;
  if (header) *header = h;
  Reader in{data, size, static_cast<std::size_t>(h.stream_offset), swapped};
  int lx = kStartPoint, ly = kStartPoint;
  std::vector<int> polygon;
  for (;;) {
    int w;
    // The data ran out without an end word. Lines already passed to the sink stay drawn, and the
    // status tells the caller that the picture is partial.
    if (!in.word(&w)) return kSnapshotCutOff;
    if (w == kEndWord) return kSnapshotOk;
    const int high = w & 0xFF00;
    if (high == 0xFF00) {
      // A colour of 0 is ignored and the pen stays as it was.
      if ((w & 0xff) > 0) sink.colour(w & 0xff);
      continue;
    }
    if (high == 0xFE00) {
      int dy;
      if (!in.signed_byte(&dy)) return kSnapshotCutOff;
      // The low byte of the mark is itself a signed offset, so it is widened with its sign: 0xFE
      // becomes -2.
      const int dx = static_cast<std::int8_t>(w & 0xff);
      sink.line(lx, ly, lx + dx, ly + dy);
      lx += dx;
      ly += dy;
      continue;
    }
    if (high == 0xFB00) {
      int dy1, dx2, dy2;
      if (!in.signed_byte(&dy1) || !in.signed_byte(&dx2) || !in.signed_byte(&dy2)) return kSnapshotCutOff;
      const int dx1 = static_cast<std::int8_t>(w & 0xff);
      sink.line(lx + dx2, ly + dy2, lx + dx1, ly + dy1);
      // The last point moves to the end stored first, the one the writer calls the line's second.
      lx += dx1;
      ly += dy1;
      continue;
    }
    if (w == kPolygonWord) {
      int n, kind;
      if (!in.word(&n) || !in.word(&kind)) return kSnapshotCutOff;
      // Checked before the vertices are read, which also bounds the vector.
      if (n < 1 || n > kSnapshotPolygonVertices) return kSnapshotBadRecord;
      polygon.clear();
      for (int i = 0; i < n; ++i) {
        int marker, x, y;
        if (!in.word(&marker) || !in.word(&x) || !in.word(&y)) return kSnapshotCutOff;
        if (marker != kPolygonWord) return kSnapshotBadRecord;
        polygon.push_back(x);
        polygon.push_back(y);
      }
      int marker, zero, end;
      if (!in.word(&marker) || !in.word(&zero) || !in.word(&end)) return kSnapshotCutOff;
      // The edges are drawn after this test, so a damaged polygon draws nothing while the lines
      // before it remain.
      if (marker != kPolygonWord || zero != 0 || end != kPolygonEnd) return kSnapshotBadRecord;
      for (int i = 0; i < n; ++i) {
        // The last vertex joins back to the first, so the outline closes.
        const int j = (i + 1) % n;
        sink.line(polygon[2 * i], polygon[2 * i + 1], polygon[2 * j], polygon[2 * j + 1]);
      }
      continue;
    }
    // Any other word is the x of a full line of four words. Its first point, the writer's second
    // end, becomes the last point.
    int y1, x2, y2;
    if (!in.word(&y1) || !in.word(&x2) || !in.word(&y2)) return kSnapshotCutOff;
    sink.line(w, y1, x2, y2);
    lx = w;
    ly = y1;
  }
}

void snapshot_scale(const SnapshotHeader& header, int target_width, int target_height, double target_aspect,
                    std::int64_t* scale_x, std::int64_t* scale_y) {
  // Scales carry 16 fraction bits: 800 pixels onto 400 give 32768, one half. When pixel shapes
  // agree, each axis fills its target by itself. A target size of 0 or less gives a scale of 0.
  const int sw = std::max(header.width, 1), sh = std::max(header.height, 1);
  std::int64_t sx = (static_cast<std::int64_t>(std::max(target_width, 0)) << 16) / sw;
  std::int64_t sy = (static_cast<std::int64_t>(std::max(target_height, 0)) << 16) / sh;
  // Where pixel shapes differ one axis is reduced, never enlarged, so the picture stays inside the
  // target. With a header aspect of 1.0 and a target of 2.0, the x scale is halved. The small
  // tolerance ignores rounding differences.
  if (header.aspect > 0.0 && target_aspect > 0.0 && std::fabs(header.aspect - target_aspect) > 1e-9) {
    if (header.aspect > target_aspect) sy = static_cast<std::int64_t>(static_cast<double>(sy) * target_aspect / header.aspect);
    else sx = static_cast<std::int64_t>(static_cast<double>(sx) * header.aspect / target_aspect);
  }
  *scale_x = sx;
  *scale_y = sy;
}

// Splits "*parts(bolt)" into extract, file "parts" and entry "BOLT"; blanks around the text are
// dropped. On -1 the result is not touched.
int parse_snapshot_name(const char* text, SnapshotName* out) {
  if (!text || !out) return -1;
  SnapshotName n;
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  s = s.substr(start);
  if (!s.empty() && s[0] == '*') {
    n.extract = true;
    s.erase(0, 1);
  }
  const std::size_t open = s.find('(');
  if (open == std::string::npos) {
    if (s.empty() || s.find(')') != std::string::npos) return -1;
    n.file = s;
  } else {
    // The closing bracket must come last, and a library name must stand before the opening one.
    if (s.back() != ')' || open == 0) return -1;
    n.file = s.substr(0, open);
    n.entry = upper(s.substr(open + 1, s.size() - open - 2));
    // The length must leave room for the zero that ends the name in its directory field.
    if (n.entry.empty() || n.entry.size() >= static_cast<std::size_t>(kSnapshotEntryNameSize) ||
        n.entry.find_first_of("()") != std::string::npos)
      return -1;
  }
  *out = n;
  return 0;
}

int find_snapshot_library_entry(const std::uint8_t* data, std::size_t size, const char* entry, std::size_t* begin,
                                std::size_t* end) {
  // Leaves out the literal's closing zero, which is not compared.
  const std::size_t signature = sizeof kSnapshotLibrarySignature - 1;
  if (!data || size < static_cast<std::size_t>(kSnapshotLibraryHeaderSize) ||
      std::memcmp(data, kSnapshotLibrarySignature, signature) != 0)
    return kLibraryNotLibrary;
  const std::string wanted = upper(entry ? entry : "");
  std::size_t at = kSnapshotLibraryHeaderSize;
  bool found = false;
  std::size_t found_begin = 0;
  for (;;) {
    // The directory ends with an entry whose name is empty; running out of bytes before it means
    // damage.
    if (size - at < static_cast<std::size_t>(kSnapshotLibraryEntrySize)) return kLibraryDamaged;
    const std::uint8_t* e = data + at;
    const void* nul = std::memchr(e, 0, kSnapshotEntryNameSize);
    // The zero must lie within the name field, or building the string below would read past it.
    if (!nul) return kLibraryDamaged;
    const std::string name(reinterpret_cast<const char*>(e));
    if (name.empty()) break;
    const std::size_t offset = get32(e + kSnapshotEntryNameSize);
    if (offset < static_cast<std::size_t>(kSnapshotLibraryHeaderSize) || offset >= size) return kLibraryDamaged;
    // Lengths are not stored, so the entry after the match is needed: a match at 500 followed by
    // an entry at 900 covers bytes 500 to 899. An offset that does not increase is damage.
    if (found) {
      // The next entry's offset ends the one found.
      if (offset <= found_begin) return kLibraryDamaged;
      *begin = found_begin;
      *end = offset;
      return kLibraryFound;
    }
    // The next pass either returns or ends the loop, so of two entries with the same name the
    // first is taken.
    if (upper(name) == wanted) {
      found = true;
      found_begin = offset;
    }
    at += kSnapshotLibraryEntrySize;
  }
  // Past this point the match was the last entry, and it runs to the end of the file.
  if (!found) return kLibraryNoEntry;
  *begin = found_begin;
  *end = size;
  return kLibraryFound;
}

int build_snapshot_library(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries,
                           std::vector<std::uint8_t>* out) {
  if (!out) return -1;
  std::vector<std::uint8_t> bytes(kSnapshotLibraryHeaderSize, 0);
  std::memcpy(bytes.data(), kSnapshotLibrarySignature, sizeof kSnapshotLibrarySignature - 1);
  // One entry more than there are names, for the empty one that ends the directory. The data
  // starts right behind it.
  const std::size_t directory = kSnapshotLibraryHeaderSize + (entries.size() + 1) * kSnapshotLibraryEntrySize;
  std::size_t offset = directory;
  for (const auto& [name, data] : entries) {
    const std::string n = upper(name);
    if (n.empty() || n.size() >= static_cast<std::size_t>(kSnapshotEntryNameSize)) return -1;
    std::uint8_t e[kSnapshotLibraryEntrySize] = {};
    std::memcpy(e, n.data(), n.size());
    for (int i = 0; i < 4; ++i) e[kSnapshotEntryNameSize + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    bytes.insert(bytes.end(), e, e + kSnapshotLibraryEntrySize);
    // Each snapshot follows the one before without a gap: after 300 bytes, the next offset is 300
    // higher.
    offset += data.size();
  }
  // Fills the closing entry with zeros.
  bytes.resize(directory, 0);
  // The same order as the offsets above, which would otherwise point at the wrong data.
  for (const auto& entry : entries) bytes.insert(bytes.end(), entry.second.begin(), entry.second.end());
  *out = std::move(bytes);
  return 0;
}

// Keeps an extracted entry in the current directory: a slash or ".." anywhere refuses the name,
// while a single dot passes, as the extension needs one.
bool snapshot_extract_name_allowed(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace tracery
