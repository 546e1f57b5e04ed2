#pragma once
// Screen snapshot files: what the screen shows, kept as pixel vectors in a compact binary file
// that is shown again without the drawing. The writer and the reader share the format below;
// the commands (SNAPSHOT, SHOWSNAPSHOT) and the dialogs' image tiles build on this interface.
//
// A snapshot (integers little-endian as written; the byte-order word tells a reader whose
// bytes are swapped):
//   0   17 bytes  signature text (its first 13 characters identify a snapshot)
//   17  1 byte    the signature's 18th byte
//   18  1 byte    format (2)
//   19  16-bit    width in pixels - 1 (0..0x7FFE)
//   21  16-bit    height in pixels - 1
//   23  32-bit    the pixel aspect ratio times kSnapshotAspectFactor (positive), least
//                 significant byte first whatever the byte order
//   27  16-bit    the plot-output word of the writer
//   29  16-bit    byte-order word kSnapshotByteOrder
//   31  ...       the vector stream, 16-bit words (bytes where said), from the last point
//                 (32000, 32000):
//       0xFF00 | c (c > 0)           the colour becomes c
//       0xFE00 | dx, then byte dy     a line from the last point to last + (dx, dy)
//       0xFB00 | dx1, bytes dy1 dx2 dy2  a line from last + (dx2, dy2) to last + (dx1, dy1), which
//                                    becomes the last point
//       0xFD00, n, k; n times 0xFD00, x, y; then 0xFD00, 0, 0xFFF7   a polygon of n vertices
//       0xFC00                        the end
//       any other word: x1, then y1, x2, y2   an absolute line (x1, y1 becomes the last point)
//   dx, dy are signed bytes.
//
// Snapshots of format 1 and below (written by earlier versions, read only) have a 40-byte header:
//   0   17 bytes  signature text, 17 the signature's 18th byte, 18 format (0 or 1), 19 zero
//   20  16-bit    width in pixels - 1
//   22  16-bit    height in pixels - 1
//   24  32-bit    the pixel aspect ratio times kSnapshotAspectFactor, least significant byte first
//   28  16-bit    the plot-output word of the writer
//   30  16-bit    byte-order word kSnapshotByteOrder
//   32  8 bytes   reserved (zero)
//   40  ...       the vector stream as above
//
// A snapshot library: a 32-byte header beginning with the library signature, then entries of
// 36 bytes (a name of up to 31 characters, NUL-terminated in its 32 bytes and upper-case, and
// the 32-bit offset of the entry's snapshot); an entry with an empty name ends the directory.
//
// The files come from outside and are read with every bound checked: a header whose width or
// height lies outside 1..0x7FFF or whose aspect is not positive, a library offset outside the
// file, an entry name without its NUL within 32 bytes or a polygon of more than
// kSnapshotPolygonVertices vertices is refused; a stream that stops before its end record
// delivers what it held and is reported as cut off.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

inline constexpr char kSnapshotSignature[] = "TRACERY SNAPSHOT";  // 16 characters and its NUL
inline constexpr std::uint8_t kSnapshotSignatureByte = 0x1A;       // the 18th byte
inline constexpr int kSnapshotSignatureCompared = 13;
inline constexpr std::uint8_t kSnapshotFormat = 2;
inline constexpr std::uint16_t kSnapshotByteOrder = 0x1234;
inline constexpr double kSnapshotAspectFactor = 1.0e6;
inline constexpr int kSnapshotHeaderSize = 31;
inline constexpr int kSnapshotOldHeaderSize = 40;  // formats 1 and below
inline constexpr int kSnapshotPolygonVertices = 64;
inline constexpr char kSnapshotLibrarySignature[] = "TRACERY SNAPSHOT LIBRARY 1.0\x1A";  // 29 bytes
inline constexpr int kSnapshotLibraryHeaderSize = 32;
inline constexpr int kSnapshotLibraryEntrySize = 36;
inline constexpr int kSnapshotEntryNameSize = 32;
inline constexpr char kSnapshotExtension[] = ".tsn";
inline constexpr char kSnapshotLibraryExtension[] = ".tsl";
// The largest snapshot or library file read (a bigger one is refused unread).
inline constexpr std::size_t kSnapshotLargestFile = std::size_t{64} << 20;

struct SnapshotHeader {
  int width = 0;   // pixels
  int height = 0;
  double aspect = 1.0;
  std::uint16_t plot_output = 0;
  std::uint8_t signature_byte = kSnapshotSignatureByte;
  std::uint8_t format = kSnapshotFormat;
  int stream_offset = kSnapshotHeaderSize;  // where the vector stream begins (read)
};

// ---- Writing --------------------------------------------------------------------------------

// Builds a snapshot in memory: the header, then lines, polygons and colour changes in pixel
// coordinates (0..width - 1, 0..height - 1; what lies outside is clipped away), then finish().
class SnapshotWriter {
 public:
  explicit SnapshotWriter(const SnapshotHeader& header);
  // A colour of 0 or below writes nothing and suppresses what follows until a real colour.
  void colour(int colour);
  void line(int x1, int y1, int x2, int y2);
  // A polygon of the given kind; more than kSnapshotPolygonVertices vertices go as its outline.
  // One or two vertices go as a line.
  void polygon(const int* xy, int count, int kind);
  // Appends the end record; the bytes are then complete.
  const std::vector<std::uint8_t>& finish();
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void word(int value);
  void byte(int value);
  std::vector<std::uint8_t> bytes_;
  int width_, height_;
  int colour_ = 0, written_colour_ = 0;
  int last_x_ = 32000, last_y_ = 32000;
  bool finished_ = false;
};

// ---- Reading --------------------------------------------------------------------------------

// What a reader of a snapshot receives, in pixel coordinates of the snapshot.
struct SnapshotSink {
  virtual ~SnapshotSink() = default;
  virtual void colour(int colour) = 0;
  virtual void line(int x1, int y1, int x2, int y2) = 0;
};

enum SnapshotStatus {
  kSnapshotOk = 0,
  kSnapshotNotSnapshot = 1,  // the signature is not there, or the header is cut off
  kSnapshotBadHeader = 2,    // sizes or aspect out of range, or an unknown format
  kSnapshotCutOff = 3,       // the stream stopped before its end record (what it held was sent)
  kSnapshotBadRecord = 4,    // a polygon record out of bounds (what came before was sent)
};

// Reads the header of any format up to kSnapshotFormat: kSnapshotOk, kSnapshotNotSnapshot or
// kSnapshotBadHeader (also for a format above the program's own). *swapped is set
// when the writer's byte order differs.
int read_snapshot_header(const std::uint8_t* data, std::size_t size, SnapshotHeader* header, bool* swapped);
// Reads the header and sends the stream to the sink (polygons as lines between their
// vertices, closed).
int decode_snapshot(const std::uint8_t* data, std::size_t size, SnapshotSink& sink, SnapshotHeader* header);

// The 16.16 scale factors of a snapshot shown on a target of the given size and aspect: the
// target's width over the snapshot's (and the heights), the one of the longer side reduced so
// that the picture keeps its proportions when the aspects differ.
void snapshot_scale(const SnapshotHeader& header, int target_width, int target_height, double target_aspect,
                    std::int64_t* scale_x, std::int64_t* scale_y);

// A name as SHOWSNAPSHOT takes it: "file", "library(entry)", either with a leading '*' to
// extract the snapshot into a file of its own. 0, or -1 for a name that cannot be read (an
// empty file or entry name, a parenthesis not closed at the end).
struct SnapshotName {
  bool extract = false;
  std::string file;   // the snapshot or library file
  std::string entry;  // the library entry, upper-case; empty for a plain snapshot file
};
int parse_snapshot_name(const char* text, SnapshotName* out);

enum SnapshotLibraryStatus {
  kLibraryFound = 0,
  kLibraryNotLibrary = 1,  // no library signature
  kLibraryNoEntry = 2,     // the name is not in the directory
  kLibraryDamaged = 3,     // a name without its NUL, an offset outside the file, a directory cut off
};
// Looks the entry up: kLibraryFound with the offsets of its snapshot (its end the next entry's
// offset, or the file's end).
int find_snapshot_library_entry(const std::uint8_t* data, std::size_t size, const char* entry, std::size_t* begin,
                                std::size_t* end);

// Builds a library of the named snapshots (names upper-cased, at most 31 characters): 0, or -1
// for a name that does not fit.
int build_snapshot_library(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries,
                           std::vector<std::uint8_t>* out);

// Clips a line to the pixels 0..w-1 by 0..h-1: false when nothing of it lies inside.
bool clip_line_to_pixels(double* x1, double* y1, double* x2, double* y2, double w, double h);

// A name the extract flag may write: no '/', no "..", not empty.
bool snapshot_extract_name_allowed(const std::string& name);

}  // namespace tracery
