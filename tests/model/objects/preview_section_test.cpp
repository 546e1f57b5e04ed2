#include "model/objects/preview_section.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "drawing/header_globals.h"
#include "foundation/config_store.h"
#include "model/objects/preview_image.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "model/objects/display_link.h"
#include "serialization/stream_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Bytes = std::vector<uint8_t>;

const Bytes kSentinel = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                         0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

void put_le(Bytes& out, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
uint32_t get_le32(const Bytes& in, size_t at) {
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// The blank pictures a capture makes: a 256 by 256 bitmap of background and a vector image with
// its header and no records.
Bytes blank_bitmap() {
  Bytes out = {0x00, 0x01, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00};
  out.resize(out.size() + 256 * 256, 0);
  return out;
}
Bytes blank_vector() { return {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }

// The section as it must lie in the file when it starts at `start`, built from the layout.
Bytes expected_section(uint32_t start, const std::string& description, const Bytes* bitmap, const Bytes* vector) {
  Bytes text(description.begin(), description.end());
  text.push_back(0);
  if (text.size() < 80) text.resize(80, 0);
  std::vector<std::pair<uint8_t, const Bytes*>> blocks = {{1, &text}};
  if (bitmap) blocks.push_back({2, bitmap});
  if (vector) blocks.push_back({3, vector});

  const uint32_t directory_end = start + 16 + 4 + 1 + 9 * static_cast<uint32_t>(blocks.size());
  uint32_t content = 1 + 9 * static_cast<uint32_t>(blocks.size());
  for (const auto& b : blocks) content += static_cast<uint32_t>(b.second->size());

  Bytes out = kSentinel;
  put_le(out, content, 4);
  out.push_back(static_cast<uint8_t>(blocks.size()));
  uint32_t offset = directory_end;
  for (const auto& b : blocks) {
    out.push_back(b.first);
    put_le(out, offset, 4);
    put_le(out, static_cast<uint32_t>(b.second->size()), 4);
    offset += static_cast<uint32_t>(b.second->size());
  }
  for (const auto& b : blocks) out.insert(out.end(), b.second->begin(), b.second->end());
  for (uint8_t byte : kSentinel) out.push_back(static_cast<uint8_t>(~byte));
  return out;
}

class PreviewSectionTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    resetAll();
  }
  void TearDown() override {
    for (Stream* s : streams_) stream_close(s);
    resetAll();
    TraceryTest::TearDown();
  }
  static void resetAll() {
    reset_config_store_state();
    reset_viewport_record_state();
    reset_display_link_state();
    reset_header_globals_state();
  }

  // Two model viewports in the chain, optionally behind the sheet viewport, which is installed
  // as the display's sheet in every case.
  void setUpViewports(bool sheetHeadsChain) {
    model_[0].next_viewport = &model_[1];
    model_[1].next_viewport = nullptr;
    sheet_.next_viewport = &model_[0];
    g_viewport_list = sheetHeadsChain ? &sheet_ : &model_[0];
    set_display_index_access(nullptr, &sheet_);
  }

  Stream* open(const Bytes& contents, const char* mode = "r+b") {
    const std::string name = "preview" + std::to_string(streams_.size()) + ".bin";
    path_ = writeTempFile(name, std::string(contents.begin(), contents.end()));
    Stream* s = stream_open(path_.c_str(), mode);
    EXPECT_NE(s, nullptr);
    if (s) streams_.push_back(s);
    return s;
  }
  Bytes contents(Stream* s) {
    stream_flush(s);
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A file holding a section written with the given mode and description.
  Bytes writtenSection(int mode, const char* description) {
    set_preview_image_mode(static_cast<int16_t>(mode));
    setUpViewports(false);
    PreviewSection section;
    EXPECT_EQ(section.setDescription(description), StatusOk);
    Stream* s = open({});
    StreamSerializer serializer(s);
    EXPECT_EQ(section.write(&serializer), StatusOk);
    return contents(s);
  }

  ViewportRecord sheet_{};
  ViewportRecord model_[2]{};
  std::vector<Stream*> streams_;
  std::string path_;
};

struct LayoutCase {
  const char* name;
  int mode;
  bool viewports;
  std::string description;
  size_t prefix;  // bytes in the file before the section
  bool bitmap;
  bool vector;
};

TEST_F(PreviewSectionTest, WritesTheLayoutByteForByteAndReadsItBack) {
  const LayoutCase cases[] = {
      {"no description, no image kinds", 1, true, "", 0, false, false},
      {"description of 79 characters", 1, true, std::string(79, 'a'), 0, false, false},
      {"description of 80 characters", 1, true, std::string(80, 'b'), 0, false, false},
      {"second image only", 3, true, "plan", 0, false, true},
      {"both images after other data", 2, true, "site plan, level 2", 37, true, true},
      {"bitmap made from the sheet", 0, true, "", 5, true, false},
      {"bitmap kind without a viewport to capture", 0, false, "x", 0, false, false},
  };
  const Bytes bitmap = blank_bitmap();
  const Bytes vector = blank_vector();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    set_preview_image_mode(static_cast<int16_t>(c.mode));
    if (c.viewports) setUpViewports(false);
    PreviewSection section;
    ASSERT_EQ(section.setDescription(c.description.empty() ? nullptr : c.description.c_str()), StatusOk);

    const Bytes prefix(c.prefix, 0xEE);
    Stream* s = open(prefix);
    StreamSerializer serializer(s);
    ASSERT_EQ(serializer.seek(0, 2), StatusOk);
    ASSERT_EQ(section.write(&serializer), StatusOk);
    EXPECT_EQ(section.bitmapImage(), nullptr);
    EXPECT_EQ(section.vectorImage(), nullptr);

    Bytes expected = prefix;
    const Bytes body = expected_section(static_cast<uint32_t>(c.prefix), c.description, c.bitmap ? &bitmap : nullptr,
                                        c.vector ? &vector : nullptr);
    expected.insert(expected.end(), body.begin(), body.end());
    const Bytes file = contents(s);
    ASSERT_EQ(file, expected);
    EXPECT_EQ(serializer.tell(), static_cast<int32_t>(file.size()));

    ASSERT_EQ(serializer.seek(static_cast<int32_t>(c.prefix), 0), StatusOk);
    PreviewSection* loaded = &section;
    ASSERT_EQ(read_preview_section(&loaded, nullptr, &serializer), StatusOk);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->description(), nullptr);
    EXPECT_EQ(loaded->bitmapImage(), nullptr);
    EXPECT_EQ(loaded->enabled(), 1);
    EXPECT_EQ(serializer.tell(), static_cast<int32_t>(file.size()));
    delete loaded;

    ASSERT_EQ(serializer.seek(static_cast<int32_t>(c.prefix), 0), StatusOk);
    PreviewContents read;
    ASSERT_EQ(read_preview_contents(&serializer, &read), StatusOk);
    EXPECT_EQ(read.start, static_cast<int32_t>(c.prefix));
    EXPECT_EQ(read.description, c.description);
    EXPECT_EQ(read.bitmap, c.bitmap ? bitmap : Bytes());
    EXPECT_EQ(read.vector, c.vector ? vector : Bytes());
    EXPECT_EQ(read.entries.size(), 1u + c.bitmap + c.vector);
    EXPECT_EQ(serializer.tell(), static_cast<int32_t>(file.size()));
  }
}

TEST_F(PreviewSectionTest, EmptySectionHasTheLeastSize) {
  set_preview_image_mode(1);
  PreviewSection section;
  Stream* s = open({});
  StreamSerializer serializer(s);
  ASSERT_EQ(section.write(&serializer), StatusOk);
  const Bytes file = contents(s);
  EXPECT_EQ(file.size(), 16u + 4 + 1 + 9 + 80 + 16);
  EXPECT_EQ(get_le32(file, 16), 90u);
}

TEST_F(PreviewSectionTest, ImagesAreMadeAnewForEveryWriteWhileEnabled) {
  set_preview_image_mode(2);
  setUpViewports(false);
  PreviewSection section;
  ASSERT_EQ(section.makeImages(0, -1), StatusOk);
  ASSERT_NE(section.bitmapImage(), nullptr);
  ASSERT_NE(section.vectorImage(), nullptr);

  Stream* s = open({});
  StreamSerializer serializer(s);
  ASSERT_EQ(section.write(&serializer), StatusOk);
  const Bytes first = contents(s);
  ASSERT_EQ(section.write(&serializer), StatusOk);
  const Bytes both = contents(s);
  ASSERT_EQ(both.size(), 2 * first.size());
  const Bytes bitmap = blank_bitmap();
  const Bytes vector = blank_vector();
  EXPECT_EQ(Bytes(both.begin() + first.size(), both.end()),
            expected_section(static_cast<uint32_t>(first.size()), "", &bitmap, &vector));

  // Disabled: no images are made, and makeImages leaves everything alone.
  section.setEnabled(0);
  EXPECT_EQ(section.makeImages(0, -1), StatusOk);
  EXPECT_EQ(section.bitmapImage(), nullptr);
  ASSERT_EQ(section.write(&serializer), StatusOk);
  const Bytes third = contents(s);
  EXPECT_EQ(Bytes(third.begin() + both.size(), third.end()),
            expected_section(static_cast<uint32_t>(both.size()), "", nullptr, nullptr));
}

struct CaptureCase {
  const char* name;
  int mode;
  int fromCurrent;
  bool current;  // the current viewport is the second model viewport
  bool tiled;
  bool sheetHeadsChain;
  int number;
  Status expected;
};

TEST_F(PreviewSectionTest, MakeImagesCapturesTheChosenViewport) {
  const CaptureCase cases[] = {
      {"current viewport wins over the number", 0, 1, true, false, false, 99, StatusOk},
      {"no current viewport", 0, 1, false, false, false, 1, StatusOutOfMemory},
      {"sheet heading the chain is taken", 2, 0, false, false, true, 99, StatusOk},
      {"tiled mode takes the number", 0, 0, false, true, true, 99, StatusOutOfMemory},
      {"tiled mode with a viewport of that number", 3, 0, false, true, true, 3, StatusOk},
      {"sheet not heading the chain", 0, 0, false, false, false, 99, StatusOutOfMemory},
      {"model viewport by number", 0, 0, false, false, false, 2, StatusOk},
      {"no image kinds count as rendered", 1, 0, false, false, false, 99, StatusOk},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    setUpViewports(c.sheetHeadsChain);
    g_current_viewport = c.current ? &model_[1] : nullptr;
    g_tiled_mode = c.tiled ? 1 : 0;
    set_preview_image_mode(static_cast<int16_t>(c.mode));
    PreviewSection section;
    EXPECT_EQ(section.makeImages(c.fromCurrent, c.number), c.expected);
    const int kinds = c.expected == StatusOk ? preview_image_kinds(c.mode) : 0;
    EXPECT_EQ(section.bitmapImage() != nullptr, (kinds & kPreviewKindBitmap) != 0);
    EXPECT_EQ(section.vectorImage() != nullptr, (kinds & kPreviewKindVector) != 0);
    if (section.bitmapImage()) {
      EXPECT_TRUE(section.bitmapImage()->isRendered());
    }
  }
}

TEST_F(PreviewSectionTest, ImageKindsFollowTheConfiguration) {
  set_preview_image_mode(2);
  PreviewSection section;
  EXPECT_EQ(section.imageKinds(), kPreviewKindBitmap | kPreviewKindVector);
  set_preview_image_mode(3);
  setUpViewports(false);
  ASSERT_EQ(section.makeImages(0, -1), StatusOk);
  EXPECT_EQ(section.imageKinds(), kPreviewKindVector);
  for (int mode : {-1, 4, 32767}) EXPECT_EQ(preview_image_kinds(mode), 0) << mode;
}

TEST_F(PreviewSectionTest, DescriptionIsCopiedReplacedAndBounded) {
  PreviewSection section;
  std::string text = "first";
  ASSERT_EQ(section.setDescription(text.c_str()), StatusOk);
  text[0] = 'X';
  EXPECT_STREQ(section.description(), "first");
  ASSERT_EQ(section.setDescription("second"), StatusOk);
  EXPECT_STREQ(section.description(), "second");
  ASSERT_EQ(section.setDescription(nullptr), StatusOk);
  EXPECT_EQ(section.description(), nullptr);
  const std::string longest(kPreviewDescriptionLongest, 'd');
  EXPECT_EQ(section.setDescription(longest.c_str()), StatusOk);
  EXPECT_EQ(section.setDescription((longest + "d").c_str()), StatusTextTooLong);
  EXPECT_EQ(section.description(), nullptr);
}

TEST_F(PreviewSectionTest, WriteAnswersTheSerializersFailure) {
  set_preview_image_mode(2);
  setUpViewports(false);
  {
    PreviewSection section;
    Stream* s = open({});
    StreamSerializer serializer(s);
    serializer.setStatus(StatusValueMismatch);
    EXPECT_EQ(section.write(&serializer), StatusValueMismatch);
    EXPECT_EQ(section.bitmapImage(), nullptr);
  }
  {
    PreviewSection section;
    Stream* s = open(Bytes(4, 0), "rb");
    StreamSerializer serializer(s);
    EXPECT_EQ(section.write(&serializer), StatusStreamError);
    EXPECT_EQ(section.write(&serializer), StatusStreamError);
  }
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  Status section;   // read_preview_section
  Status contents;  // read_preview_contents
};

TEST_F(PreviewSectionTest, DamagedSectionsAreRefusedWithAClearStatus) {
  const Bytes good = writtenSection(2, std::string(100, 'q').c_str());
  // Offsets in the good section: the length at 16, the count at 20, the directory from 21.
  const size_t closing = good.size() - 16;
  const size_t description_end = get_le32(good, 21 + 1) + get_le32(good, 21 + 5);
  auto set32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const DamageCase cases[] = {
      {"opening sentinel changed", [](Bytes& b) { b[3] ^= 0x40; }, StatusSentinelMismatch, StatusSentinelMismatch},
      {"closing sentinel changed", [&](Bytes& b) { b[closing + 15] ^= 1; }, StatusSentinelMismatch,
       StatusSentinelMismatch},
      {"cut inside the opening sentinel", [](Bytes& b) { b.resize(10); }, StatusStreamError, StatusStreamError},
      {"cut inside the length", [](Bytes& b) { b.resize(18); }, StatusStreamError, StatusStreamError},
      {"cut inside the closing sentinel", [&](Bytes& b) { b.resize(closing + 5); }, StatusStreamError,
       StatusStreamError},
      {"length one past the end", [&](Bytes& b) { set32(b, 16, get_le32(b, 16) + 1); }, StatusStreamError,
       StatusStreamError},
      {"length at its largest", [&](Bytes& b) { set32(b, 16, 0xFFFFFFFFu); }, StatusStreamError, StatusStreamError},
      {"length one short", [&](Bytes& b) { set32(b, 16, get_le32(b, 16) - 1); }, StatusSentinelMismatch,
       StatusFileNotAvailable},
      {"no directory entries", [](Bytes& b) { b[20] = 0; }, StatusOk, StatusFileNotAvailable},
      {"four directory entries", [](Bytes& b) { b[20] = 4; }, StatusOk, StatusFileNotAvailable},
      {"first entry not the description", [](Bytes& b) { b[21] = 2; }, StatusOk, StatusFileNotAvailable},
      {"image entries out of order", [](Bytes& b) { std::swap(b[30], b[39]); }, StatusOk, StatusFileNotAvailable},
      {"gap before the second block", [&](Bytes& b) { set32(b, 31, get_le32(b, 31) + 1); }, StatusOk,
       StatusFileNotAvailable},
      {"block size past the length", [&](Bytes& b) { set32(b, 44, 0x7FFFFFF0u); }, StatusOk,
       StatusFileNotAvailable},
      {"description without its zero", [&](Bytes& b) { b[description_end - 1] = 'z'; }, StatusOk,
       StatusFileNotAvailable},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    c.damage(damaged);
    Stream* s = open(damaged, "rb");
    StreamSerializer serializer(s);
    PreviewSection stale;
    PreviewSection* out = &stale;
    EXPECT_EQ(read_preview_section(&out, nullptr, &serializer), c.section);
    EXPECT_EQ(out != nullptr, c.section == StatusOk);
    if (out != &stale) delete out;

    serializer.clearStatus();
    ASSERT_EQ(serializer.seek(0, 0), StatusOk);
    PreviewContents contents;
    EXPECT_EQ(read_preview_contents(&serializer, &contents), c.contents);
  }
}

TEST_F(PreviewSectionTest, SectionWithoutContentIsAccepted) {
  Bytes bytes = kSentinel;
  put_le(bytes, 0, 4);
  for (uint8_t byte : kSentinel) bytes.push_back(static_cast<uint8_t>(~byte));
  Stream* s = open(bytes, "rb");
  StreamSerializer serializer(s);
  PreviewContents contents;
  ASSERT_EQ(read_preview_contents(&serializer, &contents), StatusOk);
  EXPECT_TRUE(contents.entries.empty());
  EXPECT_EQ(serializer.tell(), static_cast<int32_t>(bytes.size()));
}

TEST_F(PreviewSectionTest, ImagesRefuseBadSetUpAndShortBuffers) {
  struct SetUpCase {
    PreviewImageKind kind;
    int32_t first;
    int32_t second;
    Status expected;
  };
  const SetUpCase cases[] = {
      {PreviewImageKind::Bitmap, 256, 256, StatusOk},
      {PreviewImageKind::Bitmap, 0, 256, StatusInvalidInput},
      {PreviewImageKind::Bitmap, 256, 1025, StatusInvalidInput},
      {PreviewImageKind::Vector, 32000, 0, StatusOk},
      {PreviewImageKind::Vector, 7, 0, StatusInvalidInput},
      {PreviewImageKind::Vector, 32000, 0x10000, StatusInvalidInput},
  };
  for (const SetUpCase& c : cases) {
    PreviewImage image(c.kind);
    EXPECT_EQ(image.setUp(c.first, c.second), c.expected) << c.first << " " << c.second;
    EXPECT_EQ(image.isSetUp(), c.expected == StatusOk);
  }
  setUpViewports(false);
  PreviewImage image(PreviewImageKind::Bitmap);
  ASSERT_EQ(image.setUp(3, 2), StatusOk);
  PreviewCaptureContext capture(1);
  ASSERT_EQ(capture.attach(&image), StatusOk);
  EXPECT_EQ(capture.attach(&image), StatusInvalidInput);
  ASSERT_EQ(capture.render(0), StatusOk);
  ASSERT_EQ(image.dataSize(), 8u + 6);
  Bytes data(image.dataSize() - 1, 0xAA);
  EXPECT_EQ(image.copyData(data.data(), static_cast<uint32_t>(data.size())), StatusInvalidInput);
  EXPECT_EQ(data, Bytes(data.size(), 0xAA));
  data.resize(image.dataSize());
  ASSERT_EQ(image.copyData(data.data(), static_cast<uint32_t>(data.size())), StatusOk);
  EXPECT_EQ(data, (Bytes{3, 0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  PreviewImage unset(PreviewImageKind::Vector);
  PreviewCaptureContext second(2);
  ASSERT_EQ(second.attach(&unset), StatusOk);
  EXPECT_EQ(second.render(0), StatusOutOfMemory);
}

}  // namespace
}  // namespace tracery
