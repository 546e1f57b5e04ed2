#include "model/file_layout/section_directory.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "drawing/header_section.h"
#include "foundation/record_stream.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"
#include "file_image_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

void put_le(Bytes& out, uint64_t value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Entry {
  uint8_t kind;
  uint32_t position;
  uint32_t size;
};

// The long body as the file holds it, built field by field from the layout.
Bytes body_of(const char* version, uint32_t preview, uint16_t word, uint8_t code_page, uint8_t byte,
              const std::vector<Entry>& entries, uint32_t count_override = 0) {
  Bytes out(12, 0);
  std::memcpy(out.data(), version, std::min<size_t>(12, std::strlen(version)));
  out.push_back(1);
  put_le(out, preview, 4);
  put_le(out, word, 2);
  out.push_back(code_page);
  out.push_back(byte);
  put_le(out, count_override ? count_override : entries.size(), 4);
  for (const Entry& e : entries) {
    out.push_back(e.kind);
    put_le(out, e.position, 4);
    put_le(out, e.size, 4);
  }
  return out;
}

// The framed section: body, check value (low byte first) and sentinel.
Bytes section_of(const Bytes& body) {
  Bytes out = body;
  put_le(out, crc16_continue(crc16_start_value(), body.data(), body.size()), 2);
  out.insert(out.end(), kSectionDirectorySentinel, kSectionDirectorySentinel + kDirectorySentinelSize);
  return out;
}

const std::vector<Entry> kFixedEntries = {{0, 79, 1806}, {1, 1885, 300}, {2, 9000, 44}, {3, 9044, 53}};

class SectionDirectoryTest : public testing::FileImageTest {
 protected:
  void TearDown() override {
    closeFiles();
    reset_section_directory_state();
    set_check_options(kCheckOptionVerify);
    TraceryTest::TearDown();
  }
};

TEST_F(SectionDirectoryTest, ANewDirectoryWritesItsSeventyNineByteSection) {
  SectionDirectory directory;
  EXPECT_EQ(directory.versionKey(), kCurrentVersionKey);
  EXPECT_EQ(directory.sectionSize(), 79);
  StreamSerializer* file = open();
  ASSERT_EQ(directory.writeSection(file), StatusOk);
  const Bytes expected =
      section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(contents(file), expected);
  EXPECT_EQ(static_cast<int32_t>(expected.size()), directory.sectionSize());
  EXPECT_EQ(file->filingContext()->checkEnabled, 0) << "the serializer's check state is put back";
}

TEST_F(SectionDirectoryTest, TheFieldsSurviveAWriteAndARead) {
  SectionDirectory written;
  written.setVersionKey(17);
  written.setCodePage(30);
  written.setPreviewPosition(0x01020304);
  written.setDirectoryWord(0xBEEF);
  written.setDirectoryByte(0x7A);
  for (int i = 0; i < kFixedSectionCount; ++i) {
    written.setEntryPosition(i, kFixedEntries[i].position);
    written.setEntrySize(i, kFixedEntries[i].size);
  }
  StreamSerializer* file = open();
  ASSERT_EQ(written.writeSection(file), StatusOk);
  EXPECT_EQ(contents(file), section_of(body_of(kDrawingVersions[17].text, 0x01020304, 0xBEEF, 30, 0x7A, kFixedEntries)));

  for (uint16_t switches : {uint16_t{0}, kDebugVerifyCheckValues}) {
    g_debug_switches = switches;
    SectionDirectory read;
    file->seek(0, 0);
    ASSERT_EQ(read.readSection(file), StatusOk);
    EXPECT_EQ(file->tell(), written.sectionSize());
    EXPECT_EQ(read.versionKey(), 17);
    EXPECT_EQ(read.codePage(), 30);
    EXPECT_EQ(read.previewPosition(), 0x01020304u);
    EXPECT_EQ(read.directoryWord(), 0xBEEF);
    EXPECT_EQ(read.directoryByte(), 0x7A);
    for (int i = 0; i < kFixedSectionCount; ++i) {
      EXPECT_EQ(read.entryKind(i), i);
      EXPECT_EQ(read.entryPosition(i), kFixedEntries[i].position);
      EXPECT_EQ(read.entrySize(i), kFixedEntries[i].size);
    }
    EXPECT_EQ(read.extraCount(), 0);
  }
}

TEST_F(SectionDirectoryTest, TheShortBodyLeavesThePreviewPositionOut) {
  SectionDirectory written;
  written.setPreviewPosition(0x11223344);
  written.setDirectoryWord(9);
  StreamSerializer* file = open();
  ASSERT_EQ(written.writeBody(file, 1), StatusOk);
  EXPECT_EQ(file->tell(), written.sectionSize() - 2 - kDirectorySentinelSize - 4);
  SectionDirectory read;
  read.setPreviewPosition(5);
  file->seek(0, 0);
  ASSERT_EQ(read.readBody(file, 1), StatusOk);
  EXPECT_EQ(read.previewPosition(), 5u);
  EXPECT_EQ(read.directoryWord(), 9);
}

TEST_F(SectionDirectoryTest, FurtherEntriesAreReadAndWrittenBack) {
  std::vector<Entry> entries = kFixedEntries;
  entries.push_back({9, 200, 7});
  entries.push_back({12, 207, 3});
  const Bytes image = section_of(body_of(kCurrentVersionText, 0, 0, 2, 0, entries));
  StreamSerializer* file = open(image);
  SectionDirectory directory;
  ASSERT_EQ(directory.readSection(file), StatusOk);
  EXPECT_EQ(directory.extraCount(), 2);
  EXPECT_EQ(directory.sectionSize(), 97);
  EXPECT_EQ(directory.extraKind(0), 9);
  EXPECT_EQ(directory.extraPosition(0), 200u);
  EXPECT_EQ(directory.extraSize(0), 7u);
  EXPECT_EQ(directory.extraKind(1), 12);
  EXPECT_EQ(directory.hasExtraStream(1), 0);

  StreamSerializer* copy = open();
  ASSERT_EQ(directory.writeSection(copy), StatusOk);
  EXPECT_EQ(contents(copy), image);
}

TEST_F(SectionDirectoryTest, AFurtherSectionKeepsItsKindAndBytesInANewFile) {
  std::vector<Entry> entries = kFixedEntries;
  const Bytes payload = {'u', 'n', 'k', 'n', 'o', 'w', 'n', 0, 1, 2, 3};
  entries.push_back({42, 88, static_cast<uint32_t>(payload.size())});
  Bytes image = section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, entries));
  ASSERT_EQ(image.size(), 88u);
  image.insert(image.end(), payload.begin(), payload.end());
  StreamSerializer* file = open(image);
  SectionDirectory directory;
  ASSERT_EQ(directory.readSection(file), StatusOk);
  const int32_t here = file->tell();
  ASSERT_EQ(directory.loadExtraSection(0, file), StatusOk);
  EXPECT_EQ(file->tell(), here) << "the position is kept";
  EXPECT_EQ(directory.hasExtraStream(0), 1);

  // A new file: three bytes of something else, then the section at its new place.
  StreamSerializer* target = open(Bytes{0xAA, 0xBB, 0xCC});
  target->seek(0, 2);
  directory.setExtraPosition(0, static_cast<uint32_t>(target->tell()));
  ASSERT_EQ(directory.storeExtraSection(0, target), StatusOk);
  Bytes expected = {0xAA, 0xBB, 0xCC};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(contents(target), expected);
  EXPECT_EQ(directory.extraKind(0), 42);
  EXPECT_EQ(directory.extraPosition(0), 3u);

  directory.dropExtraStream(0);
  EXPECT_EQ(directory.hasExtraStream(0), 0);
}

TEST_F(SectionDirectoryTest, AFurtherSectionBeyondTheFileIsRefused) {
  std::vector<Entry> entries = kFixedEntries;
  entries.push_back({42, 97, 1000});
  entries.push_back({43, 0x7FFFFFF0, 4});
  StreamSerializer* file = open(section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, entries)));
  SectionDirectory directory;
  ASSERT_EQ(directory.readSection(file), StatusOk);
  EXPECT_EQ(directory.loadExtraSection(0, file), StatusBadRecordLength);
  EXPECT_NE(directory.loadExtraSection(1, file), StatusOk);
  EXPECT_EQ(directory.hasExtraStream(0), 0);
}

// The check value is compared as shipped (check_options bit 8) or with the debug switch, and
// skipped only with both off, as a recovery reads; the sentinel is compared always.
TEST_F(SectionDirectoryTest, StoredCheckValueIsComparedUnlessTurnedOffButTheSentinelAlways) {
  const Bytes good = section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, kFixedEntries));
  const size_t check_at = good.size() - kDirectorySentinelSize - 2;
  struct Case {
    int16_t options;
    uint16_t switches;
    bool bad_check;
    bool bad_sentinel;
    Status expected;
  };
  const Case cases[] = {
      {0, 0, false, false, StatusOk},
      {0, 0, true, false, StatusOk},
      {0, 0, false, true, StatusSentinelMismatch},
      {0, kDebugVerifyCheckValues, false, false, StatusOk},
      {0, kDebugVerifyCheckValues, true, false, StatusValueMismatch},
      {0, kDebugVerifyCheckValues, false, true, StatusSentinelMismatch},
      {kCheckOptionVerify, 0, false, false, StatusOk},
      {kCheckOptionVerify, 0, true, false, StatusValueMismatch},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    if (c.bad_check) image[check_at] ^= 0x10;
    if (c.bad_sentinel) image.back() ^= 0x01;
    set_check_options(c.options);
    g_debug_switches = c.switches;
    SectionDirectory directory;
    StreamSerializer* file = open(image);
    EXPECT_EQ(directory.readSection(file), c.expected)
        << "options " << c.options << " switches " << c.switches << " check " << c.bad_check << " sentinel " << c.bad_sentinel;
  }
}

TEST_F(SectionDirectoryTest, DamagedDirectoriesGiveAClearStatus) {
  const Bytes good = section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, kFixedEntries));
  Bytes unknown = good;
  std::memcpy(unknown.data(), "NOTAVERSION", 11);
  struct Case {
    const char* what;
    Bytes image;
    Status expected;
  };
  const Case cases[] = {
      {"version text not in the table", unknown, StatusNotVersionText},
      {"more entries announced than bytes remain",
       section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, kFixedEntries, 7)), StatusBadRecordLength},
      {"an absurd entry count", section_of(body_of(kCurrentVersionText, 0, 0, 0, 0, kFixedEntries, 0xFFFFFFFF)),
       StatusBadRecordLength},
  };
  for (const Case& c : cases) {
    SectionDirectory directory;
    StreamSerializer* file = open(c.image);
    EXPECT_EQ(directory.readSection(file), c.expected) << c.what;
    EXPECT_EQ(directory.extraCount(), 0) << c.what;
  }
  // Every cut of the section fails.
  for (size_t length = 0; length < good.size(); ++length) {
    SectionDirectory directory;
    StreamSerializer* file = open(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
    EXPECT_NE(directory.readSection(file), StatusOk) << "length " << length;
  }
}

TEST_F(SectionDirectoryTest, VersionLookupsGoBothWays) {
  for (int32_t key = 0; key < kDrawingVersionCount; ++key) {
    const char* text = version_text_of_key(key);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(version_key_of_text(text), key);
    EXPECT_EQ(is_version_text(text), 1);
  }
  EXPECT_EQ(is_version_text("TR"), 0);
  EXPECT_EQ(is_version_text(nullptr), 0);
  EXPECT_EQ(version_text_of_key(kDrawingVersionCount), nullptr);
  EXPECT_EQ(version_key_of_text("nothing"), kCurrentVersionKey);
  expectReports(ReportKind::Assertion, 2);

  SectionDirectory directory;
  directory.setVersionFromText(kDrawingVersions[3].text);
  EXPECT_EQ(directory.versionKey(), 3);
  char* text = directory.versionText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, kDrawingVersions[3].text);
  free_interface_string(&text);
  directory.setVersionFromText(nullptr);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(directory.versionKey(), 3);
}

TEST_F(SectionDirectoryTest, IndicesOutsideTheEntriesAreReportedAndTouchNothing) {
  SectionDirectory directory;
  directory.setEntryPosition(4, 99);
  directory.setEntrySize(-1, 99);
  EXPECT_EQ(directory.entryPosition(4), 0u);
  directory.setExtraPosition(0, 5);
  EXPECT_EQ(directory.extraKind(0), 0);
  EXPECT_EQ(directory.hasExtraStream(0), 0);
  StreamSerializer* file = open();
  EXPECT_NE(directory.storeExtraSection(0, file), StatusOk);
  expectReports(ReportKind::Assertion, 7);
  for (int i = 0; i < kFixedSectionCount; ++i) EXPECT_EQ(directory.entryPosition(i), 0u);
}

}  // namespace
}  // namespace tracery
