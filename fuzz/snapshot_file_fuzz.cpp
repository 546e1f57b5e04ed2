// Fuzzes the snapshot reader and the snapshot library's directory with arbitrary files: the
// header, the vector stream and the library look-up of an entry, whose snapshot is then read.
#include <cstdint>
#include <cstddef>

#include "output/snapshot_file.h"

namespace {

struct CountingSink : tracery::SnapshotSink {
  long lines = 0;
  int last_colour = 0;
  void colour(int c) override { last_colour = c; }
  void line(int x1, int y1, int x2, int y2) override {
    double a = x1, b = y1, c = x2, d = y2;
    if (tracery::clip_line_to_pixels(&a, &b, &c, &d, 640, 480)) ++lines;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  CountingSink sink;
  SnapshotHeader header;
  decode_snapshot(data, size, sink, &header);
  std::int64_t sx = 0, sy = 0;
  if (read_snapshot_header(data, size, &header, nullptr) == kSnapshotOk) snapshot_scale(header, 1024, 768, 1.0, &sx, &sy);
  std::size_t begin = 0, end = 0;
  if (find_snapshot_library_entry(data, size, "ROOF", &begin, &end) == kLibraryFound && begin <= end && end <= size)
    decode_snapshot(data + begin, end - begin, sink, &header);
  return 0;
}
