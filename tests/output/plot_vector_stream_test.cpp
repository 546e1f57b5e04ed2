/*
 * Checks the byte coding of plotted vectors: vectors are encoded into a stream, the stream is
 * decoded, and the text noted by the replay callback is compared with what went in. The callback
 * and the tests share g_replayed, so it has to be emptied between replays that are checked
 * separately. The tests go from the exact bytes of single vectors through runs and cut streams to
 * a stream long enough to spill to a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "display/device_output.h"
#include "foundation/base_services.h"
#include "platform/work_dir.h"
#include "output/plot_engine.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> g_replayed;
// The pen is no argument but is read from g_draw_colour, so the decoder has to set that global
// before it calls back. Pen 1 from (1, 0) to (0, 0) is noted as 1:1,0-0,0.
int record(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  g_replayed.push_back(std::to_string(g_draw_colour) + ":" + std::to_string(x1) + "," + std::to_string(y1) + "-" +
                       std::to_string(x2) + "," + std::to_string(y2));
  return 0;
}

class VectorStreamCoding : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_replayed.clear();
  }
};

TEST_F(VectorStreamCoding, RecordsOfTheCases) {
  // A step of 1 to 256 takes one byte, its size less one. In SmallSteps x goes from 0 to 1 and
  // back, two steps of size 1, hence two 0 bytes after 0x21; 256 gives 255. A first x of 257 is
  // too far for that and is written as a two-byte coordinate, 0x01 0x01, while the equal x2 adds
  // no bytes.
  const struct { const char* name; int colour; int x1, y1, x2, y2; Bytes expected; } kCases[] = {
      // Against the last x and y (0, 0) at the start; with the pen record first.
      {"SmallSteps", 1, 1, 0, 0, 0, {0, 1, 0x21, 0, 0}},
      {"AllEqualIsCodedAsATwoByteX", 1, 0, 0, 0, 0, {0, 1, 0x03, 0, 0}},
      {"ExactlyTwoFiftySix", 1, 256, 0, 0, 0, {0, 1, 0x21, 255, 255}},
      {"TwoFiftySevenNeedsTwoBytes", 1, 257, 0, 257, 0, {0, 1, 0x03, 0x01, 0x01}},
      {"ColourAbove255KeepsItsLowByte", 300, 0, 5, 0, 5, {0, 44, 0x04, 4}},
  };
  for (const auto& c : kCases) {
    // Each case needs a fresh stream, because the bytes depend on the position and pen left by the
    // vector before.
    VectorStream s;
    encode_vector(s, c.colour, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(s.bytes, c.expected) << c.name;
    g_replayed.clear();
    EXPECT_EQ(decode_vector_stream(s.bytes.data(), s.bytes.size(), record), 1) << c.name;
    ASSERT_EQ(g_replayed.size(), 1u) << c.name;
    EXPECT_EQ(g_replayed[0], std::to_string(c.colour & 0xff) + ":" + std::to_string(c.x1) + "," + std::to_string(c.y1) +
                                 "-" + std::to_string(c.x2) + "," + std::to_string(c.y2))
        << c.name;
  }
}

TEST_F(VectorStreamCoding, ARunOfVectorsComesBackInOrderWithItsPens) {
  VectorStream s;
  const int kVectors[][5] = {{1, 100, 200, 300, 200}, {1, 300, 200, 300, 5000}, {2, 65535, 0, 0, 65535},
                             {2, 65535, 0, 0, 65535}, {1, 7, 7, 7, 7}};
  std::vector<std::string> expected;
  for (const auto& v : kVectors) {
    encode_vector(s, v[0], v[1], v[2], v[3], v[4]);
    expected.push_back(std::to_string(v[0]) + ":" + std::to_string(v[1]) + "," + std::to_string(v[2]) + "-" +
                       std::to_string(v[3]) + "," + std::to_string(v[4]));
  }
  // The result counts vectors only; pen records are not included.
  EXPECT_EQ(decode_vector_stream(s.bytes.data(), s.bytes.size(), record), 5);
  EXPECT_EQ(g_replayed, expected);
}

TEST_F(VectorStreamCoding, AnEmptyStreamReplaysNothingACutOneIsDamaged) {
  EXPECT_EQ(decode_vector_stream(nullptr, 0, record), 0);
  VectorStream s;
  encode_vector(s, 1, 1000, 2000, 3000, 4000);
  // A cut at 1 splits the pen record, a cut from 3 on splits the vector record. Neither may hand a
  // partial vector to the callback, which the last check of the test confirms.
  for (size_t cut = 1; cut < s.bytes.size(); ++cut) {
    if (cut == 2) continue;  // just the pen record: a whole stream without vectors
    EXPECT_EQ(decode_vector_stream(s.bytes.data(), cut, record), -2) << cut;
  }
  EXPECT_EQ(decode_vector_stream(s.bytes.data(), 2, record), 0);
  EXPECT_TRUE(g_replayed.empty());
}

// A stream larger than memory holds goes to a work file of the private work directory and comes
// back whole, records cut by the file's read pieces included; closing removes the file.
TEST_F(VectorStreamCoding, ALargeStreamSpillsToAPrivateWorkFileAndReplaysWhole) {
  VectorStream s;
  std::vector<std::string> expected;
  int spills = 0;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 40000; ++i) {
    // The fixed seed and the defined wrap of unsigned arithmetic give the same vectors in each
    // run. x2 lies 0 to 299 beyond x1, so steps on both sides of the 256 limit occur.
    seed = seed * 1103515245u + 12345u;
    const int colour = 1 + static_cast<int>((seed >> 8) % 3);
    const std::int32_t x1 = static_cast<std::int32_t>((seed >> 4) & 0xffff), y1 = static_cast<std::int32_t>(i & 0xffff);
    const std::int32_t x2 = (x1 + static_cast<std::int32_t>(seed % 300)) & 0xffff, y2 = (y1 * 7) & 0xffff;
    encode_vector(s, colour, x1, y1, x2, y2);
    expected.push_back(std::to_string(colour) + ":" + std::to_string(x1) + "," + std::to_string(y1) + "-" +
                       std::to_string(x2) + "," + std::to_string(y2));
    if (s.bytes.size() >= kVectorStreamMemory) {
      ASSERT_EQ(spill_vector_stream(s), 0);
      ++spills;
    }
  }
  // At least two spills, so that adding to an existing work file is covered as well as creating
  // it.
  ASSERT_GE(spills, 2);
  ASSERT_NE(s.spill, nullptr);
  // Some records are still in memory here, so the replay has to join the file's part and the
  // buffer's part in order.
  EXPECT_FALSE(s.bytes.empty());
  // The name has to be fetched while the file is open, as it is needed after closing to see that
  // the file has gone.
  char name[300] = {};
  stream_file_name(s.spill, name, sizeof name);
  const std::string work = private_work_dir();
  EXPECT_EQ(std::string(name).rfind(work + "/", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0) << name;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), s.spilled);

  EXPECT_EQ(replay_vector_stream(s, record), 40000);
  EXPECT_EQ(g_replayed, expected);
  // A second pass replays the same again.
  g_replayed.clear();
  EXPECT_EQ(replay_vector_stream(s, record), 40000);
  EXPECT_EQ(g_replayed.size(), expected.size());

  // A record cut at the end of the stream is damage, also after a spill.
  s.bytes.push_back(0x03);
  // The added 0x03 announces a two-byte coordinate that never follows. Damage is reported even
  // when no callback is given.
  EXPECT_EQ(replay_vector_stream(s, nullptr), -2);
  close_vector_stream(s);
  EXPECT_NE(stat(name, &st), 0);
  EXPECT_EQ(s.spill, nullptr);
  EXPECT_EQ(s.spilled, 0u);
}

}  // namespace
}  // namespace tracery
