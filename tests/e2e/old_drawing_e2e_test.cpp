// The program started on a drawing of the oldest version converts it, keeps the original under
// the backup name and opens the converted drawing; a damaged old drawing is refused and the
// session goes on with a new drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// A file of the oldest version holding lines: the 588-byte header, then one record a line.
std::string old_drawing(const std::vector<std::vector<double>>& lines) {
  std::string b("TR1001", 6);
  b.resize(12, '\0');
  auto i16 = [&](int16_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xff);
  };
  auto f64 = [&](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) b += static_cast<char>((bits >> (8 * i)) & 0xff);
  };
  b.append(4, '\0');
  for (double v : {0.0, 0.0, 0.0, 0.0, 12.0, 9.0, 0.2}) f64(v);
  i16(127);
  i16(256);
  for (int i = 0; i < 256; ++i) i16(7);
  for (const auto& l : lines) {
    i16(1);
    i16(127);
    for (double v : l) f64(v);
  }
  const uint32_t end = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[12 + static_cast<size_t>(i)] = static_cast<char>((end >> (8 * i)) & 0xff);
  return b;
}

class OldDrawingProgram : public testing::EntityListingRun {
 protected:
  testing::ProgramResult run(const std::string& drawing, const std::string& script) {
    return runWith(script, {drawing});
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(OldDrawingProgram, OldDrawingIsConvertedKeptAsBackupAndOpened) {
  const std::string original = old_drawing({{0, 0, 3, 4}, {1, 1, 2, 2}});
  const std::string path = writeTempFile("plan.trd", original);
  auto r = run(path, "LINE\n5,5\n6,6\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(tempPath("plan.bak")), std::string::npos) << r.out;
  EXPECT_EQ(contents(tempPath("plan.bak")), original);
  EXPECT_EQ(contents(path).compare(0, 6, "TR1020"), 0) << "the drawing's name holds the converted drawing";
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 3,4,0", "1 1,1,0 2,2,0", "1 5,5,0 6,6,0"})) << r.out;
  // The converted drawing's settings name records its tables have.
  EXPECT_EQ((r.out + r.err).find("assertion failed"), std::string::npos) << r.out << r.err;
}

TEST_F(OldDrawingProgram, DamagedOldDrawingIsRefusedAndLeftAsItWas) {
  std::string damaged = old_drawing({{0, 0, 3, 4}});
  damaged.resize(damaged.size() - 3);  // the last record is cut short, the stream end is not
  const std::string path = writeTempFile("broken.trd", damaged);
  auto r = run(path, "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("damaged and cannot be converted"), std::string::npos) << r.out;
  EXPECT_EQ(contents(path), damaged);
  EXPECT_EQ(contents(tempPath("broken.bak")), "");
}

}  // namespace
}  // namespace tracery
