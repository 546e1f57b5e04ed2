// Snapshot files: the header and the compact forms of the vector stream as written, the scale
// of a snapshot shown on another screen, library look-ups and names, and damaged files refused
// with every bound held.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/snapshot_file.h"

namespace tracery {
namespace {

// The colour comes last, so expected lines read as the two ends in stream order and then the
// colour. Equality compares the ends in order, so a line delivered from its other end counts as
// different.
struct Line {
  int x1, y1, x2, y2, colour;
  bool operator==(const Line&) const = default;
};

// A snapshot sends a colour once for the lines that follow it, so the sink remembers the last one
// and stamps it on each line it receives.
struct Collect : SnapshotSink {
  std::vector<Line> lines;
  int pen = 0;
  void colour(int c) override { pen = c; }
  void line(int x1, int y1, int x2, int y2) override { lines.push_back({x1, y1, x2, y2, pen}); }
};

// The aspect and the format keep their defaults. The first test reads the default aspect back as
// 1.0.
SnapshotHeader header_of(int w, int h) {
  SnapshotHeader hd;
  hd.width = w;
  hd.height = h;
  return hd;
}

// Reads a 16-bit word stored low byte first, at odd offsets too: 0x7F then 0x02 gives 639. There
// is no bounds check, so at + 1 must lie inside the bytes.
int word_at(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

TEST(SnapshotFile, ASingleLineIsTheHeaderOneAbsoluteLineAndTheEnd) {
  SnapshotWriter w(header_of(640, 480));
  w.colour(3);
  w.line(10, 20, 300, 400);
  const std::vector<std::uint8_t> b = w.finish();
  // After the header come 2 bytes for the colour, 8 for the line's four coordinates and 2 for the
  // end record. The absolute line has no record word of its own: its first coordinate follows the
  // colour directly.
  ASSERT_EQ(b.size(), static_cast<std::size_t>(kSnapshotHeaderSize + 2 + 8 + 2));
  EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "TRACERY SNAPSHOT");
  EXPECT_EQ(b[18], 2);
  // The header holds the highest pixel, not the size: 640 is stored as 639, and the decoder adds
  // the one back.
  EXPECT_EQ(word_at(b, 19), 639);
  EXPECT_EQ(word_at(b, 21), 479);
  EXPECT_EQ(word_at(b, 29), kSnapshotByteOrder);
  // The high byte 0xFF marks a colour record and the low byte is the colour itself, here 3.
  EXPECT_EQ(word_at(b, 31), 0xFF03);
  // The end first: it becomes the last point.
  EXPECT_EQ(word_at(b, 33), 300);
  EXPECT_EQ(word_at(b, 35), 400);
  EXPECT_EQ(word_at(b, 37), 10);
  EXPECT_EQ(word_at(b, 39), 20);
  EXPECT_EQ(word_at(b, 41), 0xFC00);
  Collect c;
  SnapshotHeader read;
  ASSERT_EQ(decode_snapshot(b.data(), b.size(), c, &read), kSnapshotOk);
  EXPECT_EQ(read.width, 640);
  EXPECT_EQ(read.height, 480);
  EXPECT_DOUBLE_EQ(read.aspect, 1.0);
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], (Line{300, 400, 10, 20, 3}));
}

// Each form depends on the last point the line before it left. After the absolute line that is its
// end (200, 200), written first; after the short forms it is the second point delivered. Writer
// and decoder must follow the same rule, or the later short lines shift.
TEST(SnapshotFile, JoinedAndNearbyLinesTakeTheShortForms) {
  SnapshotWriter w(header_of(640, 480));
  w.colour(1);
  w.line(100, 100, 200, 200);  // absolute: 8 bytes
  w.line(200, 200, 250, 180);  // goes on from the last point within 127: 3 bytes
  w.line(260, 190, 240, 170);  // both ends within 127 of the last point: 5 bytes
  w.line(260, 180, 240, 170);  // its end meets the last point: 3 bytes, turned round
  w.line(10, 10, 20, 20);      // far away: absolute
  const std::vector<std::uint8_t> b = w.finish();
  EXPECT_EQ(b.size(), static_cast<std::size_t>(kSnapshotHeaderSize + 2 + 8 + 3 + 5 + 3 + 8 + 2));
  // The second line's record starts at 31 + 2 + 8 = 41 and the third's 3 bytes on, at 44. The mask
  // keeps the high byte, which names the form; the low byte already belongs to the record's data.
  EXPECT_EQ(word_at(b, 41) & 0xFF00, 0xFE00);
  EXPECT_EQ(word_at(b, 44) & 0xFF00, 0xFB00);
  Collect c;
  ASSERT_EQ(decode_snapshot(b.data(), b.size(), c, nullptr), kSnapshotOk);
  // The expected ends show which way round each line was stored. The fourth comes out from (240,
  // 170), where the third stopped, and the two absolute lines come out end first.
  const std::vector<Line> expected = {{200, 200, 100, 100, 1},
                                      {200, 200, 250, 180, 1},
                                      {260, 190, 240, 170, 1},
                                      {240, 170, 260, 180, 1},
                                      {20, 20, 10, 10, 1}};
  EXPECT_EQ(c.lines, expected);
}

TEST(SnapshotFile, PolygonsColoursAndClippingAsWritten) {
  SnapshotWriter w(header_of(100, 50));
  w.colour(0);
  w.line(1, 1, 5, 5);  // no colour: nothing
  w.colour(5);
  const int tri[] = {10, 10, 40, 10, 25, 30};
  w.polygon(tri, 3, 1);
  w.line(-50, 25, 150, 25);  // clipped to the 100 pixels across
  const std::vector<std::uint8_t> b = w.finish();
  Collect c;
  ASSERT_EQ(decode_snapshot(b.data(), b.size(), c, nullptr), kSnapshotOk);
  // Three edges of the triangle, the last closing it back to its first vertex, and the clipped
  // line. The line in colour 0 adds nothing.
  ASSERT_EQ(c.lines.size(), 4u);
  EXPECT_EQ(c.lines[0], (Line{10, 10, 40, 10, 5}));
  EXPECT_EQ(c.lines[2], (Line{25, 30, 10, 10, 5}));
  EXPECT_EQ(c.lines[3], (Line{99, 25, 0, 25, 5}));
}

// Scales are 16.16 fixed point, so 65536 stands for 1. Here both 1024 / 640 and 768 / 480 give
// 1.6, and the tolerance of 1e-4 leaves room for the lost fraction of a step.
TEST(SnapshotFile, ASnapshotOf640By480ShownAt1024By768IsScaledBy1Point6) {
  SnapshotHeader h = header_of(640, 480);
  std::int64_t sx = 0, sy = 0;
  snapshot_scale(h, 1024, 768, 1.0, &sx, &sy);
  EXPECT_NEAR(sx / 65536.0, 1.6, 1e-4);
  EXPECT_NEAR(sy / 65536.0, 1.6, 1e-4);
  // A snapshot of wider pixels keeps its proportions: the y scale gives way.
  h.aspect = 2.0;
  snapshot_scale(h, 1024, 768, 1.0, &sx, &sy);
  EXPECT_NEAR(sx / 65536.0, 1.6, 1e-4);
  // The x scale stays at 1.6 and the y scale is divided by the snapshot's aspect: 1.6 / 2 = 0.8.
  EXPECT_NEAR(sy / 65536.0, 0.8, 1e-4);
}

TEST(SnapshotFile, DamagedSnapshotsAreRefusedAndACutStreamDeliversWhatItHeld) {
  SnapshotWriter w(header_of(640, 480));
  w.colour(2);
  w.line(1, 2, 300, 4);
  // Too far from (300, 4) for a short form, so this line takes 8 bytes. Cutting 5 bytes off the
  // file then removes the end record and 3 bytes of this line, leaving the first line whole.
  w.line(500, 400, 600, 450);
  const std::vector<std::uint8_t> good = w.finish();
  Collect c;
  ASSERT_EQ(decode_snapshot(good.data(), good.size(), c, nullptr), kSnapshotOk);
  EXPECT_EQ(c.lines.size(), 2u);
  struct Case {
    const char* what;
    std::size_t at;
    int value;  // -1: cut the file at `at`
    int status;
  };
  const Case cases[] = {
      {"cut to 10 bytes", 10, -1, kSnapshotNotSnapshot},
      {"cut inside the header", 30, -1, kSnapshotNotSnapshot},
      {"cut inside the second line", good.size() - 5, -1, kSnapshotCutOff},
      {"no end record", good.size() - 2, -1, kSnapshotCutOff},
      {"signature", 3, 'x', kSnapshotNotSnapshot},
      {"a format newer than ours", 18, 3, kSnapshotBadHeader},
      {"width 0x8000", 20, 0x7F, kSnapshotBadHeader},
      {"aspect 0", 23, 0, kSnapshotBadHeader},
      {"byte order", 29, 0x99, kSnapshotBadHeader},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::uint8_t> b = good;
    // Offsets 23 and 20 stand for whole fields. The first clears all four bytes of the aspect; the
    // second sets the width word to 0x7FFF, which reads as 32768 once the one is added. Other
    // offsets change a single byte.
    if (k.value < 0) b.resize(k.at);
    else if (k.at == 23) b[23] = b[24] = b[25] = b[26] = 0;
    else if (k.at == 20) b[19] = 0xFF, b[20] = 0x7F;
    else b[k.at] = static_cast<std::uint8_t>(k.value);
    Collect d;
    EXPECT_EQ(decode_snapshot(b.data(), b.size(), d, nullptr), k.status);
    // Lines go to the sink as they are decoded, so a cut stream has already delivered some when
    // the failure is returned. A bad signature or header is found before the first line, and the
    // sink stays empty.
    if (k.status == kSnapshotCutOff) {
      EXPECT_GE(d.lines.size(), 1u);
      EXPECT_EQ(d.lines[0], c.lines[0]);
    } else {
      EXPECT_TRUE(d.lines.empty());
    }
  }
  // A polygon of more vertices than a record may hold stops the stream.
  std::vector<std::uint8_t> b(good.begin(), good.begin() + kSnapshotHeaderSize);
  // The polygon record stands directly after the header, its words pushed low byte first. None of
  // the 5000 vertices follow, so the answer "bad record" instead of "cut off" shows that the count
  // is tested before the vertices are looked for.
  for (int v : {0xFD00, 5000, 1}) b.push_back(static_cast<std::uint8_t>(v & 0xff)), b.push_back(static_cast<std::uint8_t>(v >> 8));
  Collect d;
  EXPECT_EQ(decode_snapshot(b.data(), b.size(), d, nullptr), kSnapshotBadRecord);
}

TEST(SnapshotFile, ASnapshotWrittenWithItsBytesSwappedReadsTheSame) {
  SnapshotWriter w(header_of(320, 200));
  w.colour(4);
  w.line(5, 6, 250, 150);
  std::vector<std::uint8_t> b = w.finish();
  // Swap every 16-bit word after the signature bytes (the aspect stays as it is).
  std::vector<std::uint8_t> s = b;
  // These are the width, height, plot output and byte-order words. The format at 18 is a single
  // byte and has nothing to swap.
  for (std::size_t at : {std::size_t{19}, std::size_t{21}, std::size_t{27}, std::size_t{29}}) std::swap(s[at], s[at + 1]);
  // Swapping in pairs works because this stream is whole words: colour, one absolute line, end. A
  // 3-byte or 5-byte record would put the later pairs out of step, so the line above must stay too
  // long for the short forms.
  for (std::size_t at = kSnapshotHeaderSize; at + 1 < s.size(); at += 2) std::swap(s[at], s[at + 1]);
  Collect a, c;
  SnapshotHeader ha, hc;
  ASSERT_EQ(decode_snapshot(b.data(), b.size(), a, &ha), kSnapshotOk);
  ASSERT_EQ(decode_snapshot(s.data(), s.size(), c, &hc), kSnapshotOk);
  EXPECT_EQ(a.lines, c.lines);
  EXPECT_EQ(hc.width, 320);
  EXPECT_EQ(hc.height, 200);
}

// The same snapshot in the older 40-byte header of format 1 (or 0).
std::vector<std::uint8_t> in_old_layout(const std::vector<std::uint8_t>& b, std::uint8_t format) {
  // The 18 bytes before the format are the same in both layouts. An extra zero after the format
  // moves the fields one byte on, so the width is at 20 and the byte order at 30. Eight zeros then
  // fill the header: 18 + 2 + 12 + 8 = 40.
  std::vector<std::uint8_t> o(b.begin(), b.begin() + 18);
  o.push_back(format);
  o.push_back(0);
  o.insert(o.end(), b.begin() + 19, b.begin() + 31);  // width, height, aspect, plot output, byte order
  o.insert(o.end(), 8, 0);
  o.insert(o.end(), b.begin() + kSnapshotHeaderSize, b.end());
  return o;
}

TEST(SnapshotFile, OlderSnapshotsOfFormatOneAndBelowReadTheSameAndTheirDamageIsRefused) {
  SnapshotWriter w(header_of(320, 200));
  w.colour(6);
  w.line(5, 6, 250, 150);
  // Starts at the last point and ends 10 pixels away, so the stream also holds a short record,
  // which must read the same after the longer header.
  w.line(250, 150, 260, 140);
  const std::vector<std::uint8_t> b = w.finish();
  Collect now;
  ASSERT_EQ(decode_snapshot(b.data(), b.size(), now, nullptr), kSnapshotOk);
  for (std::uint8_t format : {1, 0}) {
    SCOPED_TRACE(format);
    const std::vector<std::uint8_t> o = in_old_layout(b, format);
    ASSERT_EQ(o.size(), b.size() + kSnapshotOldHeaderSize - kSnapshotHeaderSize);
    Collect c;
    SnapshotHeader h;
    ASSERT_EQ(decode_snapshot(o.data(), o.size(), c, &h), kSnapshotOk);
    EXPECT_EQ(h.format, format);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_DOUBLE_EQ(h.aspect, 1.0);
    EXPECT_EQ(c.lines, now.lines);
    // Cut inside its longer header, a width out of range, a byte-order word not there.
    std::vector<std::uint8_t> bad(o.begin(), o.begin() + 35);
    // Thirty-five bytes would hold the current 31-byte header but not the old one, so the length
    // has to be checked against the layout that the format byte names.
    EXPECT_EQ(decode_snapshot(bad.data(), bad.size(), c, nullptr), kSnapshotNotSnapshot);
    bad = o;
    bad[20] = 0xFF, bad[21] = 0x7F;
    EXPECT_EQ(decode_snapshot(bad.data(), bad.size(), c, nullptr), kSnapshotBadHeader);
    bad = o;
    bad[30] = 0x99;
    EXPECT_EQ(decode_snapshot(bad.data(), bad.size(), c, nullptr), kSnapshotBadHeader);
  }
  // The writer writes the current layout whatever format its header names.
  SnapshotHeader old = header_of(10, 10);
  old.format = 1;
  SnapshotWriter o(old);
  EXPECT_EQ(o.finish()[18], kSnapshotFormat);
}

TEST(SnapshotLibrary, EntriesAreFoundByNameAndDamagedDirectoriesRefused) {
  SnapshotWriter a(header_of(10, 10)), r(header_of(20, 20));
  a.colour(1);
  a.line(1, 1, 5, 5);
  r.colour(2);
  r.line(2, 2, 9, 9);
  std::vector<std::uint8_t> lib;
  ASSERT_EQ(build_snapshot_library({{"plan", a.finish()}, {"Roof", r.finish()}}, &lib), 0);
  std::size_t begin = 0, end = 0;
  ASSERT_EQ(find_snapshot_library_entry(lib.data(), lib.size(), "roof", &begin, &end), kLibraryFound);
  // The last entry runs to the end of the library. The entry before it, checked below, has exactly
  // its snapshot's length, with no padding counted in.
  EXPECT_EQ(end, lib.size());
  Collect c;
  // Names match whatever their case: "Roof" is found as "roof", and "plan" as "PLAN".
  SnapshotHeader h;
  ASSERT_EQ(decode_snapshot(lib.data() + begin, end - begin, c, &h), kSnapshotOk);
  EXPECT_EQ(h.width, 20);
  ASSERT_EQ(find_snapshot_library_entry(lib.data(), lib.size(), "PLAN", &begin, &end), kLibraryFound);
  EXPECT_EQ(end - begin, a.bytes().size());
  EXPECT_EQ(find_snapshot_library_entry(lib.data(), lib.size(), "WALL", &begin, &end), kLibraryNoEntry);
  EXPECT_EQ(find_snapshot_library_entry(a.bytes().data(), a.bytes().size(), "PLAN", &begin, &end), kLibraryNotLibrary);
  // A name without its NUL, an offset past the end, a directory cut off.
  std::vector<std::uint8_t> bad = lib;
  // The name looked for is the second entry's, so the search must pass the first. Its name field,
  // filled to the last byte, has no end, and the whole directory is refused.
  for (int i = 0; i < kSnapshotEntryNameSize; ++i) bad[kSnapshotLibraryHeaderSize + i] = 'A';
  EXPECT_EQ(find_snapshot_library_entry(bad.data(), bad.size(), "ROOF", &begin, &end), kLibraryDamaged);
  bad = lib;
  // The fourth byte after the name is the high byte of the entry's offset, so 0x7F there points
  // far beyond this small library.
  bad[kSnapshotLibraryHeaderSize + kSnapshotEntryNameSize + 3] = 0x7F;
  EXPECT_EQ(find_snapshot_library_entry(bad.data(), bad.size(), "PLAN", &begin, &end), kLibraryDamaged);
  // The buffer is whole, but the length passed is 50, so the bound must come from that argument.
  EXPECT_EQ(find_snapshot_library_entry(lib.data(), 50, "ROOF", &begin, &end), kLibraryDamaged);
  // A name of 32 characters is refused when the library is built, as the name parser below refuses
  // a 32-character entry.
  EXPECT_EQ(build_snapshot_library({{std::string(32, 'N'), a.bytes()}}, &lib), -1);
}

// Blanks around the text are dropped, a leading star sets the extract flag, and the entry is
// turned to capitals while the file keeps its case. Empty brackets, a missing closing bracket or a
// missing file name fail.
TEST(SnapshotName, FilesLibraryEntriesAndTheExtractFlag) {
  struct Case {
    const char* text;
    int result;
    bool extract;
    const char* file;
    const char* entry;
  };
  const Case cases[] = {
      {"front", 0, false, "front", ""},
      {"plans(roof)", 0, false, "plans", "ROOF"},
      {"*plans(Roof)", 0, true, "plans", "ROOF"},
      {"  lib/plans(a) ", 0, false, "lib/plans", "A"},
      {"plans()", -1, false, "", ""},
      {"plans(roof", -1, false, "", ""},
      {"(roof)", -1, false, "", ""},
      {"", -1, false, "", ""},
      {"plans(ABCDEFGHIJKLMNOPQRSTUVWXYZ012345)", -1, false, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SnapshotName n;
    ASSERT_EQ(parse_snapshot_name(k.text, &n), k.result);
    // What a failed parse leaves in the result is not checked, so the empty strings in those rows
    // are fillers.
    if (k.result != 0) continue;
    EXPECT_EQ(n.extract, k.extract);
    EXPECT_EQ(n.file, k.file);
    EXPECT_EQ(n.entry, k.entry);
  }
  // An extracted entry needs a plain file name: one with a slash, which would lead into another
  // directory, is refused, and so is an empty one.
  EXPECT_TRUE(snapshot_extract_name_allowed("ROOF.tsn"));
  EXPECT_FALSE(snapshot_extract_name_allowed("../ROOF.tsn"));
  EXPECT_FALSE(snapshot_extract_name_allowed("a/b.tsn"));
  EXPECT_FALSE(snapshot_extract_name_allowed(""));
}

}  // namespace
}  // namespace tracery
