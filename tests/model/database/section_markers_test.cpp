// The section-marker scan of a damaged drawing file: markers and complements found wherever they
// lie (across the 512-byte blocks too), a repeat and the progress told, the user's break, the
// quick test of whether a file can be recovered.
#include "model/database/section_markers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "model/database/table_handle_block.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/header_variables.h"
#include "serialization/memory_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::string g_output;
void capture(const char* text) { g_output += text; }
int g_polls = 0;
int g_break_at = 0;
int counting_poll() { return ++g_polls == g_break_at ? 1 : 0; }

class SectionMarkersTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_output.clear();
    g_polls = 0;
    g_break_at = 0;
    set_output_sink(capture);
    g_section_scan_poll = counting_poll;
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }

  // A file of size bytes of filler with the pattern (or its complement) at each place.
  struct Place {
    const uint8_t* marker;
    int32_t at;
    bool complement;
  };
  static std::vector<uint8_t> file_of(int32_t size, const std::vector<Place>& places) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0x41);
    for (const Place& p : places)
      for (int i = 0; i < kSectionMarkerSize; ++i)
        bytes[static_cast<size_t>(p.at + i)] = p.complement ? static_cast<uint8_t>(~p.marker[i]) : p.marker[i];
    return bytes;
  }
  static void load(MemorySerializer& s, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) {
      ASSERT_EQ(s.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size())), StatusOk);
    }
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(SectionMarkersTest, MarkersAndComplementsAreFoundWhereverTheyLieAcrossBlocks) {
  // Places at the start, across the first block boundary (497..512), right at the second block's
  // start, and ending the file.
  struct Case {
    int32_t size;
    std::vector<Place> places;
  } const cases[] = {
      {64, {{kHeaderBlockSentinel, 0, false}, {kHeaderBlockSentinel, 48, true}}},
      {1400, {{kClassSectionSentinel, 500, false}, {kClassSectionSentinel, 1384, true}}},
      {1400, {{kTableHandleBlockSentinel, 497, false}, {kTableHandleBlockSentinel, 481, true}}},
      {2000, {{kHeaderBlockSentinel, 511, true}, {kClassSectionSentinel, 1010, false}, {kTableHandleBlockSentinel, 1984, true}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    MemorySerializer s;
    load(s, file_of(k.size, k.places));
    SectionMarkerScan scan;
    g_output.clear();
    EXPECT_EQ(scan_section_markers(&s, &scan, 0), 1);
    EXPECT_TRUE(scan.complete);
    EXPECT_EQ(scan.length, k.size);
    EXPECT_EQ(scan.matches, static_cast<int>(k.places.size()));
    for (const Place& p : k.places) {
      const int m = p.marker == kHeaderBlockSentinel ? 0 : p.marker == kClassSectionSentinel ? 2 : 4;
      EXPECT_EQ(scan.found[m][p.complement ? 1 : 0], p.at);
    }
    EXPECT_EQ(scan.found[3][0], -1);
    EXPECT_NE(g_output.find("The search for section markers is finished."), std::string::npos) << g_output;
    // One percentage before every block after the first.
    const size_t blocks = static_cast<size_t>(k.size - 16) / 497 + 1;
    EXPECT_EQ(count(g_output, "percent read"), blocks - 1) << g_output;
  }
}

TEST_F(SectionMarkersTest, DamagedMarkersAreNotFoundAndOneMarkerIsNotEnough) {
  std::vector<uint8_t> bytes = file_of(900, {{kHeaderBlockSentinel, 10, false}, {kClassSectionSentinel, 600, false}});
  // One byte changed in the second marker: only the first is left.
  bytes[605] ^= 0x01;
  MemorySerializer s;
  load(s, bytes);
  SectionMarkerScan scan;
  EXPECT_EQ(scan_section_markers(&s, &scan, 0), 0);
  EXPECT_TRUE(scan.complete);
  EXPECT_EQ(scan.matches, 1);
  EXPECT_EQ(scan.found[0][0], 10);
  EXPECT_EQ(scan.found[2][0], -1);
  EXPECT_EQ(drawing_file_recoverable(&s), 0);

  // A marker found twice is told, and the later place kept.
  MemorySerializer twice;
  load(twice, file_of(900, {{kHeaderBlockSentinel, 10, false}, {kHeaderBlockSentinel, 700, false}}));
  g_output.clear();
  EXPECT_EQ(scan_section_markers(&twice, &scan, 0), 1);
  EXPECT_EQ(scan.found[0][0], 700);
  EXPECT_NE(g_output.find("found once more"), std::string::npos) << g_output;
  EXPECT_EQ(drawing_file_recoverable(&twice), 1);
}

TEST_F(SectionMarkersTest, AShortOrTruncatedFileIsNotRecoverableAndAGoodOneIs) {
  for (int32_t size : {0, 1, 15}) {
    SCOPED_TRACE(size);
    MemorySerializer s;
    load(s, std::vector<uint8_t>(static_cast<size_t>(size), 0x41));
    EXPECT_EQ(drawing_file_recoverable(&s), 0);
    SectionMarkerScan scan;
    EXPECT_EQ(scan_section_markers(&s, &scan, 0), 0);
    EXPECT_TRUE(scan.complete);
    EXPECT_EQ(scan.matches, 0);
  }
  // Cut inside its second marker: the first alone is found.
  std::vector<uint8_t> bytes = file_of(400, {{kHeaderBlockSentinel, 0, false}, {kHeaderBlockSentinel, 384, true}});
  MemorySerializer good;
  load(good, bytes);
  EXPECT_EQ(drawing_file_recoverable(&good), 1);
  bytes.resize(390);
  MemorySerializer cut;
  load(cut, bytes);
  EXPECT_EQ(drawing_file_recoverable(&cut), 0);
}

TEST_F(SectionMarkersTest, TheScanPollsEveryTenthBlockAndABreakEndsIt) {
  // 30 blocks: polls before blocks 10 and 20.
  const int32_t size = 512 + 29 * 497;
  MemorySerializer s;
  load(s, file_of(size, {{kHeaderBlockSentinel, 0, false}, {kClassSectionSentinel, size - 16, false}}));
  SectionMarkerScan scan;
  EXPECT_EQ(scan_section_markers(&s, &scan, 0), 1);
  EXPECT_EQ(g_polls, 2);
  EXPECT_FALSE(scan.interrupted);
  g_polls = 0;
  g_break_at = 2;
  EXPECT_EQ(scan_section_markers(&s, &scan, 0), 0);
  EXPECT_TRUE(scan.interrupted);
  EXPECT_FALSE(scan.complete);
  EXPECT_EQ(scan.found[2][0], -1) << "read past the break";
  // The quick test is stopped as well; stopping early at the second match comes before any poll.
  g_polls = 0;
  g_break_at = 1;
  EXPECT_EQ(drawing_file_recoverable(&s), 0);
  MemorySerializer early;
  load(early, file_of(size, {{kHeaderBlockSentinel, 0, false}, {kClassSectionSentinel, 40, false}}));
  g_polls = 0;
  EXPECT_EQ(drawing_file_recoverable(&early), 1);
  EXPECT_EQ(g_polls, 0);
}

}  // namespace
}  // namespace tracery
