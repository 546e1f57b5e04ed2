#include "model/file_layout/object_map.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/file_layout/section_directory.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

Handle64 h(uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); }

// ---- Number coding ------------------------------------------------------------------------

struct HandleCase {
  uint64_t value;
  Bytes bytes;
};

const HandleCase kHandleCases[] = {
    {0, {0x00}},
    {1, {0x01}},
    {0x7F, {0x7F}},
    {0x80, {0x80, 0x01}},
    {0x3FFF, {0xFF, 0x7F}},
    {0x4000, {0x80, 0x80, 0x01}},
    {uint64_t{1} << 32, {0x80, 0x80, 0x80, 0x80, 0x10}},
    {~uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
};

struct PositionCase {
  int64_t value;
  Bytes bytes;
};

const PositionCase kPositionCases[] = {
    {0, {0x00}},
    {1, {0x01}},
    {-1, {0x41}},
    {63, {0x3F}},
    {-63, {0x7F}},
    {64, {0xC0, 0x00}},   // the top group uses the sign bit: a further byte carries the sign
    {-64, {0xC0, 0x40}},
    {0x80, {0x80, 0x01}},
    {0x1FFF, {0xFF, 0x3F}},
    {0x2000, {0x80, 0xC0, 0x00}},
    {-0x2000, {0x80, 0xC0, 0x40}},
    {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    {-0x80000000LL, {0x80, 0x80, 0x80, 0x80, 0x48}},
};

TEST(ObjectMapCodingTest, HandleDifferencesCodeAndDecodeAsTabled) {
  for (const HandleCase& c : kHandleCases) {
    uint8_t out[kMaxHandleCodeBytes] = {};
    const int n = encode_handle_difference(c.value, out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << std::hex << c.value;
    uint64_t back = 12345;
    EXPECT_EQ(decode_handle_difference(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &back),
              static_cast<int>(c.bytes.size()));
    EXPECT_EQ(back, c.value);
    // Cut off by the end of the data.
    EXPECT_EQ(decode_handle_difference(c.bytes.data(), static_cast<int32_t>(c.bytes.size()) - 1, &back), 0);
  }
}

TEST(ObjectMapCodingTest, PositionDifferencesCodeAndDecodeAsTabled) {
  for (const PositionCase& c : kPositionCases) {
    uint8_t out[kMaxPositionCodeBytes] = {};
    const int n = encode_position_difference(c.value, out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.value;
    int64_t back = 12345;
    EXPECT_EQ(decode_position_difference(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &back),
              static_cast<int>(c.bytes.size()));
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(decode_position_difference(c.bytes.data(), static_cast<int32_t>(c.bytes.size()) - 1, &back), 0);
  }
}

TEST(ObjectMapCodingTest, OverlongNumbersAreRefused) {
  const Bytes eleven(11, 0x80);
  uint64_t handle = 0;
  EXPECT_EQ(decode_handle_difference(eleven.data(), 11, &handle), 0);
  // A tenth group above bit 63.
  Bytes too_wide(9, 0xFF);
  too_wide.push_back(0x02);
  EXPECT_EQ(decode_handle_difference(too_wide.data(), 10, &handle), 0);
  const Bytes seven(7, 0x80);
  int64_t position = 0;
  EXPECT_EQ(decode_position_difference(seven.data(), 7, &position), 0);
}

// Entries read back from a section as written, across the one- and two-byte codes of
// both numbers and their sign, and positions stepping down as well as up.
TEST(ObjectMapCodingTest, SectionEntriesReadBackAsAppended) {
  const std::vector<std::pair<uint64_t, int32_t>> entries = {
      {1, 0},          {2, 63},         {3, 0},          {4, 64},           {0x83, 127},     {0x84, 8191},
      {0x85, 8192},    {0x86, 1},       {0x4086, 8193},  {0x4087, 16384},   {0x4088, 8192},  {0x4089, 0x7FFFFFFF},
      {0x408A, 0},     {uint64_t{1} << 40, 70},          {(uint64_t{1} << 40) + 1, 6}};
  MapSection section;
  section.startWrite();
  for (const auto& [handle, position] : entries) ASSERT_EQ(section.append(handle, position), StatusOk);
  section.startRead();
  for (const auto& [handle, position] : entries) {
    uint64_t got_handle = 0;
    int32_t got_position = -1;
    ASSERT_EQ(section.next(&got_handle, &got_position), StatusOk) << handle;
    EXPECT_EQ(got_handle, handle);
    EXPECT_EQ(got_position, position) << handle;
  }
  uint64_t got_handle = 0;
  int32_t got_position = 0;
  EXPECT_EQ(section.next(&got_handle, &got_position), StatusEndOfList);
  // Cut inside the last entry's two-byte position code: refused, not read past the length.
  section.length -= 1;
  section.startRead();
  Status status = StatusOk;
  while ((status = section.next(&got_handle, &got_position)) == StatusOk) {}
  EXPECT_EQ(status, StatusBadRecordLength);
}

// ---- Fixture over a file ------------------------------------------------------------------

class ObjectMapTest : public TraceryTest {
 protected:
  void TearDown() override {
    for (auto& s : serializers_) delete s;
    for (Stream* s : streams_) stream_close(s);
    reset_object_map_state();
    reset_section_directory_state();
    set_check_options(kCheckOptionVerify);
    TraceryTest::TearDown();
  }

  StreamSerializer* open(const std::string& name, const Bytes& contents = {}) {
    const std::string path = writeTempFile(name, std::string(contents.begin(), contents.end()));
    Stream* stream = stream_open(path.c_str(), "r+b");
    EXPECT_NE(stream, nullptr);
    streams_.push_back(stream);
    paths_[stream] = path;
    auto* serializer = new StreamSerializer(stream);
    serializers_.push_back(serializer);
    return serializer;
  }
  Bytes contents(StreamSerializer* serializer) {
    stream_flush(serializer->stream());
    const int32_t here = serializer->tell();
    serializer->seek(0, 2);
    const int32_t end = serializer->tell();
    Bytes out(static_cast<size_t>(end));
    serializer->seek(0, 0);
    if (end > 0) {
      EXPECT_EQ(serializer->readRaw(out.data(), end), StatusOk);
    }
    serializer->seek(here, 0);
    return out;
  }

  // Writes the pairs as a map at the serializer's position.
  Status writeMap(StreamSerializer* serializer, const std::map<uint64_t, int32_t>& pairs,
                  SectionList* sections = nullptr) {
    ChangedHandleList list;
    for (const auto& [handle, position] : pairs) {
      ChangedHandle record;
      record.handleLow = static_cast<uint32_t>(handle);
      record.handleHigh = static_cast<uint32_t>(handle >> 32);
      record.position = position;
      EXPECT_EQ(list.add(record), StatusOk);
    }
    list.sort();
    return write_object_map(serializer, &list, sections);
  }

  // What the table holds: handle to record position, for entries not yet loaded.
  static std::map<uint64_t, int32_t> tableContents(const HandleTable& table) {
    std::map<uint64_t, int32_t> out;
    HandleTableIterator it(&table);
    for (; !it.done(); it.next()) {
      IdEntry* entry = it.current();
      EXPECT_EQ(entry->flags & (kIdStorageMask | kIdResident), 1);
      const Handle64 handle = it.handle();
      out[(uint64_t{handle.highWord()} << 32) | handle.lowWord()] =
          static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
    }
    return out;
  }

  static std::map<uint64_t, int32_t> somePairs(int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::map<uint64_t, int32_t> pairs;
    uint64_t handle = 0;
    while (static_cast<int>(pairs.size()) < n) {
      const int kind = static_cast<int>(random() % 10);
      handle += kind == 0 ? (uint64_t{random()} << 20) : 1 + random() % (kind < 5 ? 3 : 500);
      pairs[handle] = static_cast<int32_t>(random() & 0x7FFFFFFF);
    }
    return pairs;
  }

  std::vector<StreamSerializer*> serializers_;
  std::vector<Stream*> streams_;
  std::map<Stream*, std::string> paths_;
};

uint16_t check_of(const Bytes& bytes, size_t n) { return crc16_continue(crc16_start_value(), bytes.data(), n); }

TEST_F(ObjectMapTest, SectionsAreStoredWithABigEndianLengthAndCheckValue) {
  StreamSerializer* file = open("map");
  ASSERT_EQ(writeMap(file, {{0x80, 100}, {0x81, 99}, {0x100, 163}}), StatusOk);
  // 0x80 at +100 (0x64 uses the sign bit), +1 at -1, +0x7F at +64.
  Bytes expected = {0x00, 0x0B, 0x80, 0x01, 0xE4, 0x00, 0x01, 0x41, 0x7F, 0xC0, 0x00};
  const uint16_t check = check_of(expected, expected.size());
  expected.push_back(static_cast<uint8_t>(check >> 8));
  expected.push_back(static_cast<uint8_t>(check));
  const Bytes empty = {0x00, 0x02};
  const uint16_t empty_check = check_of(empty, 2);
  expected.insert(expected.end(), {0x00, 0x02, static_cast<uint8_t>(empty_check >> 8), static_cast<uint8_t>(empty_check)});
  EXPECT_EQ(contents(file), expected);
}

TEST_F(ObjectMapTest, AnEmptyMapIsOneEmptySectionAfterAReport) {
  StreamSerializer* file = open("map");
  SectionList sections(file, 0);
  EXPECT_EQ(writeMap(file, {}, &sections), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  const Bytes empty = {0x00, 0x02};
  const uint16_t check = check_of(empty, 2);
  EXPECT_EQ(contents(file), (Bytes{0x00, 0x02, static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)}));
  EXPECT_EQ(sections.nodeCount(), 0);
  EXPECT_EQ(sections.last_handle(), Handle64());

  HandleTable table(nullptr);
  file->seek(0, 0);
  EXPECT_EQ(read_object_map(&table, file, nullptr), StatusOk);
  EXPECT_EQ(table.count(), 0u);
}

TEST_F(ObjectMapTest, AMapReadBackFillsTheTableWithEntriesNotYetLoaded) {
  for (int load = 0; load <= 1; ++load) {
    const auto pairs = somePairs(3000, 7 + load);
    StreamSerializer* file = open("map" + std::to_string(load), Bytes(5, 0xEE));
    file->seek(5, 0);
    SectionList written(file, load);
    ASSERT_EQ(writeMap(file, pairs, &written), StatusOk);
    const int32_t end = file->tell();

    HandleTable table(nullptr);
    SectionList read(file, load);
    file->seek(5, 0);
    ASSERT_EQ(read_object_map(&table, file, &read), StatusOk);
    EXPECT_EQ(file->tell(), end);
    EXPECT_EQ(tableContents(table), pairs);
    EXPECT_EQ(table.count(), pairs.size());

    // Both lists describe the same sections: full ones but the last, ascending, covering all.
    ASSERT_GT(read.nodeCount(), 2);
    EXPECT_EQ(read.nodeCount(), written.nodeCount());
    int32_t expected_position = 5;
    const SectionNode* w = written.firstNode();
    uint64_t previous_last = 0;
    for (const SectionNode* r = read.firstNode(); r; r = r->next, w = w->next) {
      EXPECT_EQ(r->position, expected_position);
      EXPECT_EQ(r->position, w->position);
      EXPECT_EQ(r->firstHandle, w->firstHandle);
      EXPECT_EQ(r->lastHandle, w->lastHandle);
      EXPECT_GT(r->firstHandle, previous_last);
      EXPECT_LE(r->size, kMapSectionMaxLength + 2);
      if (r->next) {
        EXPECT_GE(r->size, kMapSectionFullLength + 2);
      }
      EXPECT_EQ(r->stored, load ? 0 : 1);
      previous_last = r->lastHandle;
      expected_position += r->size;
    }
    EXPECT_EQ(previous_last, pairs.rbegin()->first);
    EXPECT_EQ(read.last_handle(), h(pairs.rbegin()->first));
    EXPECT_EQ(expected_position + 4, end);  // the end mark
  }
}

TEST_F(ObjectMapTest, AHandleThatOccursTwiceKeepsTheLaterPosition) {
  StreamSerializer* file = open("map");
  ASSERT_EQ(writeMap(file, {{5, 50}, {9, 90}}), StatusOk);
  file->seek(-4, 2);  // over the end mark
  ASSERT_EQ(writeMap(file, {{9, 900}, {12, 120}}), StatusOk);
  HandleTable table(nullptr);
  file->seek(0, 0);
  ASSERT_EQ(read_object_map(&table, file, nullptr), StatusOk);
  EXPECT_EQ(tableContents(table), (std::map<uint64_t, int32_t>{{5, 50}, {9, 900}, {12, 120}}));
  EXPECT_EQ(table.count(), 3u);
}

TEST_F(ObjectMapTest, AnEntryWhoseObjectIsInMemoryKeepsIt) {
  StreamSerializer* file = open("map");
  ASSERT_EQ(writeMap(file, {{5, 50}, {6, 60}}), StatusOk);
  HandleTable table(nullptr);
  IdEntry* entry = nullptr;
  ASSERT_EQ(table.add(&entry, h(5)), StatusOk);
  int object = 0;
  entry->target = &object;
  file->seek(0, 0);
  ASSERT_EQ(read_object_map(&table, file, nullptr), StatusOk);
  EXPECT_EQ(entry->target, &object);
  EXPECT_EQ(entry->flags & (kIdResident | kIdStorageMask), kIdResident);
  EXPECT_EQ(table.find(h(6))->flags & (kIdResident | kIdStorageMask), 1);
  entry->target = nullptr;
}

// A map file of one section with the given entry bytes, sealed with a correct check value.
Bytes section_with(const Bytes& entries) {
  Bytes out = {static_cast<uint8_t>((entries.size() + 2) >> 8), static_cast<uint8_t>(entries.size() + 2)};
  out.insert(out.end(), entries.begin(), entries.end());
  const uint16_t check = check_of(out, out.size());
  out.push_back(static_cast<uint8_t>(check >> 8));
  out.push_back(static_cast<uint8_t>(check));
  const Bytes empty = {0x00, 0x02};
  const uint16_t empty_check = check_of(empty, 2);
  out.insert(out.end(), {0x00, 0x02, static_cast<uint8_t>(empty_check >> 8), static_cast<uint8_t>(empty_check)});
  return out;
}

TEST_F(ObjectMapTest, DamagedSectionsGiveAClearStatus) {
  struct Case {
    const char* what;
    Bytes file;
    Status expected;
  };
  Bytes too_long = section_with({0x01, 0x01});
  Bytes no_end_mark = section_with({0x05, 0x05});
  no_end_mark.erase(no_end_mark.end() - 4, no_end_mark.end());
  too_long[0] = 0x08;
  too_long[1] = 0x01;  // 2049
  const Case cases[] = {
      {"length below 2", {0x00, 0x01, 0x00, 0x00}, StatusBadRecordLength},
      {"length above 2048", too_long, StatusBadRecordLength},
      {"null handle", section_with({0x00, 0x05}), StatusNullHandle},
      {"handle cut off", section_with({0x05, 0x05, 0x81}), StatusBadRecordLength},
      {"position missing", section_with({0x05, 0x05, 0x01}), StatusBadRecordLength},
      {"a last byte alone after two entries", section_with({0x05, 0x05, 0x01, 0x01, 0x01}), StatusBadRecordLength},
      {"position before the file", section_with({0x05, 0x41}), StatusBadRecordLength},
      {"position beyond 31 bits", section_with({0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), StatusBadRecordLength},
      {"no end mark", no_end_mark, StatusStreamError},
      {"empty file", {}, StatusStreamError},
  };
  int n = 0;
  for (const Case& c : cases) {
    StreamSerializer* file = open("damaged" + std::to_string(n++), c.file);
    HandleTable table(nullptr);
    EXPECT_EQ(read_object_map(&table, file, nullptr), c.expected) << c.what;
  }
}

// One entry as stored: the differences from the entry before.
struct Step {
  uint64_t handle;
  int64_t position;
};
using Steps = std::vector<Step>;

Bytes entry_bytes(const Steps& steps) {
  Bytes out;
  for (const Step& step : steps) {
    uint8_t code[kMaxHandleCodeBytes + kMaxPositionCodeBytes];
    int n = encode_handle_difference(step.handle, code);
    n += encode_position_difference(step.position, code + n);
    out.insert(out.end(), code, code + n);
  }
  return out;
}

// A map file of the sections, each sealed with a correct check value, and the end mark.
Bytes map_file_of(const std::vector<Bytes>& sections) {
  Bytes out;
  for (const Bytes& entries : sections) {
    Bytes section = {static_cast<uint8_t>((entries.size() + 2) >> 8), static_cast<uint8_t>(entries.size() + 2)};
    section.insert(section.end(), entries.begin(), entries.end());
    const uint16_t check = check_of(section, section.size());
    section.push_back(static_cast<uint8_t>(check >> 8));
    section.push_back(static_cast<uint8_t>(check));
    out.insert(out.end(), section.begin(), section.end());
  }
  const Bytes empty = {0x00, 0x02};
  const uint16_t empty_check = check_of(empty, 2);
  out.insert(out.end(), {0x00, 0x02, static_cast<uint8_t>(empty_check >> 8), static_cast<uint8_t>(empty_check)});
  return out;
}

// Every entry of a table but one handle left out: its flags and target.
std::map<uint64_t, std::pair<uint16_t, intptr_t>> entries_of(const HandleTable& table, uint64_t left_out) {
  std::map<uint64_t, std::pair<uint16_t, intptr_t>> out;
  for (HandleTableIterator it(&table); !it.done(); it.next()) {
    const Handle64 handle = it.handle();
    const uint64_t value = (uint64_t{handle.highWord()} << 32) | handle.lowWord();
    if (value != left_out) out[value] = {it.current()->flags, reinterpret_cast<intptr_t>(it.current()->target)};
  }
  return out;
}

// A map read into an empty table places every entry as it does in a table that held entries
// before (where each handle is added in turn): the same status, the same entries not yet
// loaded with the same positions, on sound maps and on maps damaged part way.
TEST_F(ObjectMapTest, AMapReadsIntoAnEmptyTableAsIntoOneHoldingEntries) {
  struct Case {
    const char* what;
    std::vector<Steps> sections;
    Status expected;
    // The entries placed: of the first sections whole and of the one after them these many.
    size_t whole_sections;
    size_t placed_of_next;
  };
  Steps dense = {{1, 40}};  // two bytes an entry, across leaves and pages
  for (int i = 0; i < 900; ++i) dense.push_back({1, i % 5 == 0 ? -3 : 63});
  Steps wide;  // several bytes an entry
  for (int i = 0; i < 200; ++i) wide.push_back({i % 3 == 0 ? 70000u : 129u, i % 2 ? -0x2000 : 0x2040});
  const uint64_t back = ~uint64_t{0} - 2;  // wraps three handles back
  const Case cases[] = {
      {"dense ascending", {dense}, StatusOk, 1, 0},
      {"wide gaps", {wide}, StatusOk, 1, 0},
      {"sections that go back", {dense, {{5, 7}, {1, 1}}, {{uint64_t{3} << 32, 9}}}, StatusOk, 3, 0},
      {"a repeated handle keeps the later position", {{{9, 5}, {0, 6}, {1, 1}, {0, -2}}}, StatusOk, 1, 0},
      {"a handle going back", {{{300, 5}, {back, 1}, {1, 1}, {back, 1}}}, StatusOk, 1, 0},
      {"the largest handles", {{{~uint64_t{0} - 1, 0x7FFFFFFF}, {1, -1}}, {{6, 0}}}, StatusOk, 2, 0},
      {"the largest position", {{{1, 0x7FFFFFFE}, {1, 1}, {1, -63}}}, StatusOk, 1, 0},
      {"a position before the file", {{{1, 2}, {1, 1}}, {{4, 3}, {1, -3}, {1, -1}}}, StatusBadRecordLength, 1, 0},
      {"a position beyond 31 bits", {{{1, 0x7FFFFFFF}, {1, 1}}}, StatusBadRecordLength, 0, 0},
      {"the largest position by one-byte steps", {{{1, 0x7FFFFFFE}, {1, 1}, {1, 0}, {1, -1}}}, StatusOk, 1, 0},
      {"one-byte steps past the largest position", {{{1, 0x7FFFFFFE}, {1, 0}, {1, 1}, {1, 1}}}, StatusBadRecordLength, 0, 0},
      {"one-byte steps before the file, first of two", {{{1, 2}}, {{1, -1}, {1, 1}}}, StatusBadRecordLength, 1, 0},
      {"one-byte steps before the file, second of two", {{{1, 2}}, {{1, 1}, {1, -2}, {1, 5}}}, StatusBadRecordLength, 1, 0},
      {"a null handle part way", {dense, {{4, 3}, {5, 6}, {~uint64_t{0} - 8, 1}, {1, 1}}}, StatusNullHandle, 1, 2},
  };
  constexpr uint64_t kHeld = uint64_t{0x77} << 40;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> sections;
    for (const Steps& steps : c.sections) sections.push_back(entry_bytes(steps));
    const Bytes bytes = map_file_of(sections);
    StreamSerializer* file = open("roads" + std::to_string(n++), bytes);
    HandleTable empty(nullptr);
    EXPECT_EQ(read_object_map(&empty, file, nullptr), c.expected);
    HandleTable holding(nullptr);
    IdEntry* held = nullptr;
    ASSERT_EQ(holding.add(&held, h(kHeld)), StatusOk);
    file->seek(0, 0);
    EXPECT_EQ(read_object_map(&holding, file, nullptr), c.expected);
    EXPECT_EQ(entries_of(empty, kHeld), entries_of(holding, kHeld));
    EXPECT_EQ(holding.count(), empty.count() + 1);
    EXPECT_EQ(held->flags, kIdResident);

    // The positions the steps give, a later entry of a handle replacing an earlier one.
    std::map<uint64_t, std::pair<uint16_t, intptr_t>> expected;
    for (size_t s = 0; s < c.sections.size() && s <= c.whole_sections; ++s) {
      const size_t count = s < c.whole_sections ? c.sections[s].size() : c.placed_of_next;
      uint64_t handle = 0;
      int64_t position = 0;
      for (size_t i = 0; i < count; ++i) {
        handle += c.sections[s][i].handle;
        position += c.sections[s][i].position;
        expected[handle] = {1, static_cast<intptr_t>(position)};
      }
    }
    EXPECT_EQ(entries_of(empty, kHeld), expected);
  }
}

// A section of exactly the largest length is read whole; one byte longer is refused although
// every entry in it is well formed (its bytes would not fit a section's buffer).
TEST_F(ObjectMapTest, ASectionOfTheLargestLengthIsReadAndOneByteMoreIsRefused) {
  for (int32_t length : {kMapSectionMaxLength, kMapSectionMaxLength + 1}) {
    // Entries of one byte each for the handle and the position difference (1, 1): handles and
    // positions 1, 2, 3, ...; a last entry of three bytes makes the odd length.
    const size_t bytes = static_cast<size_t>(length) - 2;
    const bool odd = bytes % 2 != 0;
    const size_t pairs = odd ? (bytes - 3) / 2 : bytes / 2;
    Bytes entries;
    for (size_t i = 0; i < pairs; ++i) entries.insert(entries.end(), {0x01, 0x01});
    if (odd) entries.insert(entries.end(), {0x01, 0x81, 0x00});
    const int count = static_cast<int>(pairs) + (odd ? 1 : 0);
    ASSERT_EQ(static_cast<int32_t>(entries.size()) + 2, length);
    StreamSerializer* file = open("largest" + std::to_string(length), section_with(entries));
    HandleTable table(nullptr);
    if (length == kMapSectionMaxLength) {
      ASSERT_EQ(read_object_map(&table, file, nullptr), StatusOk);
      const std::map<uint64_t, int32_t> read = tableContents(table);
      ASSERT_EQ(read.size(), static_cast<size_t>(count));
      for (const auto& [handle, position] : read) EXPECT_EQ(static_cast<uint64_t>(position), handle);
    } else {
      EXPECT_EQ(read_object_map(&table, file, nullptr), StatusBadRecordLength);
    }
  }
}

// Compared as shipped (check_options bit 8) or with the debug switch; skipped only with both
// off, as a recovery reads.
TEST_F(ObjectMapTest, CheckValuesAreComparedUnlessVerificationIsTurnedOff) {
  StreamSerializer* writer = open("good");
  ASSERT_EQ(writeMap(writer, somePairs(400, 3)), StatusOk);
  const Bytes good = contents(writer);
  Bytes bad_check = good;
  bad_check[(size_t{good[0]} << 8 | good[1])] ^= 0x01;  // the first section's check value

  struct Case {
    int16_t options;
    uint16_t switches;
    Status expected;
  };
  const Case cases[] = {{kCheckOptionVerify, 0, StatusValueMismatch},
                        {0, kDebugVerifyCheckValues, StatusValueMismatch},
                        {0, 0, StatusOk}};
  int n = 0;
  for (const Case& c : cases) {
    set_check_options(c.options);
    g_debug_switches = c.switches;
    HandleTable table(nullptr);
    StreamSerializer* file = open("bad" + std::to_string(++n), bad_check);
    EXPECT_EQ(read_object_map(&table, file, nullptr), c.expected) << c.options << " " << c.switches;
    HandleTable good_table(nullptr);
    StreamSerializer* good_file = open("good" + std::to_string(n), good);
    EXPECT_EQ(read_object_map(&good_table, good_file, nullptr), StatusOk);
  }
}

TEST_F(ObjectMapTest, EveryFlippedByteOrCutIsRefusedWithVerificationOn) {
  StreamSerializer* writer = open("good");
  ASSERT_EQ(writeMap(writer, somePairs(300, 11)), StatusOk);
  const Bytes good = contents(writer);
  g_debug_switches = kDebugVerifyCheckValues;
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes flipped = good;
    flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
    StreamSerializer* file = open("flip", flipped);
    HandleTable table(nullptr);
    EXPECT_NE(read_object_map(&table, file, nullptr), StatusOk) << "byte " << at;
    serializers_.pop_back();
    delete file;
    stream_close(streams_.back());
    streams_.pop_back();
  }
  for (size_t length = 0; length < good.size(); length += 7) {
    StreamSerializer* file = open("cut", Bytes(good.begin(), good.begin() + static_cast<long>(length)));
    HandleTable table(nullptr);
    EXPECT_NE(read_object_map(&table, file, nullptr), StatusOk) << "length " << length;
    serializers_.pop_back();
    delete file;
    stream_close(streams_.back());
    streams_.pop_back();
  }
}

// ---- Changed-handle list ------------------------------------------------------------------

TEST_F(ObjectMapTest, TheChangedListSortsStablyByHandle) {
  struct Case {
    const char* what;
    std::vector<uint64_t> handles;
  };
  std::vector<uint64_t> wide;
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) wide.push_back(random() >> (random() % 64));
  std::vector<uint64_t> narrow;
  for (int i = 0; i < 300; ++i) narrow.push_back(random() % 40);
  const Case cases[] = {
      {"empty", {}},
      {"one", {7}},
      {"low byte only, duplicates", {3, 1, 2, 1, 3, 0xFF, 0}},
      {"high word only", {uint64_t{3} << 40, uint64_t{1} << 63, uint64_t{2} << 32}},
      {"narrow with repeats", narrow},
      {"spread over every byte", wide},
  };
  for (const Case& c : cases) {
    ChangedHandleList list;
    std::vector<std::pair<uint64_t, int32_t>> expected;
    for (size_t i = 0; i < c.handles.size(); ++i) {
      ChangedHandle record;
      record.handleLow = static_cast<uint32_t>(c.handles[i]);
      record.handleHigh = static_cast<uint32_t>(c.handles[i] >> 32);
      record.position = static_cast<int32_t>(i);
      ASSERT_EQ(list.add(record), StatusOk);
      expected.emplace_back(c.handles[i], static_cast<int32_t>(i));
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(list.first(), nullptr) << "unsorted";
    list.sort();
    std::vector<std::pair<uint64_t, int32_t>> got;
    for (const ChangedHandle* r = list.first(); r; r = r->link) got.emplace_back(r->handle(), r->position);
    EXPECT_EQ(got, expected) << c.what;
  }
}

TEST_F(ObjectMapTest, AddedIdsAreMarkedUnderTheirFinalHandleUntilSortedOrDiscarded) {
  HandleTable table(nullptr);
  IdEntry* a = nullptr;
  IdEntry* b = nullptr;
  IdEntry* c = nullptr;
  ASSERT_EQ(table.add(&a, h(0x30)), StatusOk);
  ASSERT_EQ(table.add(&b, h(0x10)), StatusOk);
  ASSERT_EQ(table.add(&c, h(0x20)), StatusOk);
  // a forwards to c: a's record counts under c's handle.
  a->flags |= kIdForwarded;
  a->target = c;
  {
    ChangedHandleList list;
    ASSERT_EQ(list.add(a, 300), StatusOk);
    ASSERT_EQ(list.add(b, 100), StatusOk);
    EXPECT_TRUE(a->flags & kIdInChangedList);
    EXPECT_TRUE(b->flags & kIdInChangedList);
    list.sort();
    EXPECT_FALSE(a->flags & kIdInChangedList);
    EXPECT_FALSE(b->flags & kIdInChangedList);
    ASSERT_NE(list.first(), nullptr);
    EXPECT_EQ(list.first()->handle(), 0x10u);
    EXPECT_EQ(list.first()->link->handle(), 0x20u);
    EXPECT_EQ(list.first()->link->id, a);
    ASSERT_EQ(list.add(b, 101), StatusOk);
    EXPECT_TRUE(b->flags & kIdInChangedList);
  }
  EXPECT_FALSE(b->flags & kIdInChangedList) << "discarding the list clears the mark";
  a->flags &= static_cast<uint16_t>(~kIdForwarded);
  a->target = nullptr;

  ChangedHandleList list;
  EXPECT_EQ(list.add(nullptr, 1), StatusMissingArgument);
  expectReports(ReportKind::Assertion, 1);
}

// ---- Merge of a partial save --------------------------------------------------------------

// Merges run over a file whose records carry their length words, so that the allocator can
// read the size of a record given back.
class ObjectMapMergeTest : public ObjectMapTest {};

TEST_F(ObjectMapMergeTest, MergedChangesGiveTheMapOfTheNewState) {
  for (int load = 0; load <= 1; ++load) {
    // Records live at 16 + 64 * k, each 60 bytes long (length word 56).
    constexpr int32_t kRecords = 16;
    const int n_records = 4000;
    Bytes image(static_cast<size_t>(kRecords + 64 * n_records), 0);
    for (int k = 0; k < n_records; ++k) {
      image[static_cast<size_t>(kRecords + 64 * k)] = 56;
    }
    StreamSerializer* file = open("merge" + std::to_string(load), image);
    std::map<uint64_t, int32_t> model;
    for (int k = 0; k < 2500; ++k) model[uint64_t{2} * k + 100] = kRecords + 64 * k;
    file->seek(0, 2);
    SectionList sections(file, load);
    ASSERT_EQ(writeMap(file, model, &sections), StatusOk);
    const int nodes_before = sections.nodeCount();
    ASSERT_GE(nodes_before, 3);
    const uint64_t first_node_last = sections.firstNode()->lastHandle;

    SectionDirectory directory;
    FreeSpace allocator(nullptr, nullptr);
    ASSERT_EQ(allocator.attach(file, &directory), StatusOk);
    allocator.setReuse(1);

    std::map<uint64_t, int32_t> changes;  // 0: dropped
    // Every entry of the first node is dropped: the node goes.
    for (const auto& [handle, position] : model)
      if (handle <= first_node_last) changes[handle] = 0;
    // Many new handles into the second node make it overflow and split.
    const uint64_t second_first = sections.firstNode()->next->firstHandle;
    for (uint64_t k = 0; k < 600; ++k) changes[second_first + 2 * k + 1] = kRecords + 64 * static_cast<int32_t>(k % 100);
    // A moved record and a handle that never was in the map, in the last node.
    const uint64_t last = model.rbegin()->first;
    changes[last - 2] = 12345;
    changes[last - 1] = 0;
    // Handles beyond the last node; a dropped one there is skipped.
    changes[last + 10] = 777;
    changes[last + 11] = 0;
    changes[last + 1000000] = 778;

    uint32_t freed = 0;
    for (const auto& [handle, position] : changes) {
      ASSERT_EQ(sections.addChangedHandle(h(handle), position), StatusOk);
      if (position == 0) {
        if (model.erase(handle)) freed += 60;
      } else {
        model[handle] = position;
      }
    }

    file->seek(0, 2);
    const int32_t map_start = file->tell();
    int32_t start = -1;
    int32_t size = -1;
    ASSERT_EQ(sections.merge(&allocator, &start, &size), StatusOk);
    EXPECT_EQ(start, map_start);
    EXPECT_EQ(file->tell(), start + size);
    EXPECT_EQ(sections.changeCount(), 0);
    EXPECT_EQ(allocator.freeBytes(), freed);

    HandleTable table(nullptr);
    SectionList reread(file, 0);
    file->seek(start, 0);
    ASSERT_EQ(read_object_map(&table, file, &reread), StatusOk);
    EXPECT_EQ(file->tell(), start + size);
    EXPECT_EQ(tableContents(table), model);

    // The in-memory list describes the sections as written.
    EXPECT_EQ(reread.nodeCount(), sections.nodeCount());
    const SectionNode* r = reread.firstNode();
    for (const SectionNode* node = sections.firstNode(); node && r; node = node->next, r = r->next) {
      EXPECT_EQ(node->position, r->position);
      EXPECT_EQ(node->firstHandle, r->firstHandle);
      EXPECT_EQ(node->lastHandle, r->lastHandle);
    }
    EXPECT_GT(sections.firstNode()->firstHandle, first_node_last);
    EXPECT_EQ(sections.last_handle(), h(last + 1000000));
  }
}

TEST_F(ObjectMapMergeTest, ChangesOutOfOrderAreReportedAndLeftOut) {
  StreamSerializer* file = open("merge");
  SectionList sections(file, 1);
  ASSERT_EQ(writeMap(file, {{10, 100}, {20, 200}}, &sections), StatusOk);
  ASSERT_EQ(sections.addChangedHandle(h(15), 150), StatusOk);
  ASSERT_EQ(sections.addChangedHandle(h(12), 120), StatusOk);
  ASSERT_EQ(sections.addChangedHandle(h(30), 300), StatusOk);
  int32_t start = 0;
  int32_t size = 0;
  ASSERT_EQ(sections.merge(nullptr, &start, &size), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  HandleTable table(nullptr);
  file->seek(start, 0);
  ASSERT_EQ(read_object_map(&table, file, nullptr), StatusOk);
  EXPECT_EQ(tableContents(table), (std::map<uint64_t, int32_t>{{10, 100}, {15, 150}, {20, 200}, {30, 300}}));
}

TEST_F(ObjectMapTest, ThePoolKeepsAtMostItsLimitOfFreeBuffers) {
  g_map_section_pool_limit = 2;
  MapSection* taken[4];
  for (MapSection*& s : taken) {
    s = take_map_section();
    ASSERT_NE(s, nullptr);
  }
  for (MapSection* s : taken) give_back_map_section(s);
  EXPECT_EQ(map_section_pool_size(), 2);
  MapSection* again = take_map_section();
  EXPECT_TRUE(again == taken[0] || again == taken[1]);
  EXPECT_EQ(map_section_pool_size(), 1);
  give_back_map_section(again);
}

}  // namespace
}  // namespace tracery
