/*
 * Checks how symbol table records are written to and read from a section of a drawing file, for
 * record kinds 1 to 11 and several file versions. The fixture's section() makes a small file and a
 * TypedRecordTable describing it; tests then either write records through the table and read them
 * back, or build the bytes by hand with Bytes and let the reader decode them. Writing a record and
 * storing its check value are separate steps, in that order. Reads answer 1 for a record, 0 at the
 * end of the table and a negative code on failure. One stream is open at a time and belongs to the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/table_record_file.h"
#include "foundation/base_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The output sink is a plain function without a context argument, so the captured text has to live
// in a global, cleared in SetUp.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// Little-endian bytes of a hand-built record.
struct Bytes {
  std::vector<uint8_t> data;
  // Each writer returns the object itself, so a record can be written as one chain in the order of
  // its fields.
  Bytes& u8(int v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // The low byte comes first: -3 becomes FD FF and 0x0102 becomes 02 01.
  Bytes& i16(int v) {
    u8(v & 0xFF);
    return u8((v >> 8) & 0xFF);
  }
  // The bits are copied to an integer and taken out by shifting, so the result does not depend on
  // the byte order of the machine running the test.
  Bytes& f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  // Writes exactly size bytes: shorter text is filled up with zeros, longer text is cut and then
  // has no terminating zero.
  Bytes& text(const std::string& t, int size) {
    for (int i = 0; i < size; ++i) u8(i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : 0);
    return *this;
  }
  Bytes& zeros(int n) {
    for (int i = 0; i < n; ++i) u8(0);
    return *this;
  }
};

class TableRecordFileTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // The messages must be loaded because one test looks for the wording of the failure message in
    // the captured output.
    loadMessages();
    g_printed.clear();
    set_output_sink(capture_output);
  }
  void TearDown() override {
    // The last section's stream is still open here; those before it were closed by section().
    if (stream_) stream_close(stream_);
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // A section of the kind at the written version in a fresh file (or over the given bytes).
  TypedRecordTable section(int kind, const std::vector<uint8_t>& bytes = {}, int stride = 0, int version = 16) {
    // Closes the stream of the section made before, so a table returned by an earlier call must
    // not be used any more.
    if (stream_) stream_close(stream_);
    std::string path = tempPath("section.bin");
    // The file is created even when there are no bytes, because the mode r+b opens only a file
    // that exists. The temporary ofstream closes at the end of this statement, so the bytes are in
    // the file before it is opened again.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    stream_ = stream_open(path.c_str(), "r+b");
    TypedRecordTable table;
    table.kind = static_cast<int16_t>(kind);
    table.record_size = kind == 4 ? 104 : 0;
    // A record's distance to the next is its length plus two bytes for the check value, 39 + 2 =
    // 41 for a layer. Kind 4 is a plain block of 104 bytes without a check value. A stride passed
    // in describes an older or shorter layout.
    table.stride = static_cast<int16_t>(stride ? stride : kind == 4 ? 104 : typed_record_length(kind) + 2);
    table.stream = stream_;
    table.version = static_cast<int16_t>(version);
    // Whole records only: no bytes give 0, and a record cut short also gives 0, so a test of
    // damaged records has to set the count itself.
    table.count = static_cast<int16_t>(bytes.size() / static_cast<size_t>(table.stride));
    return table;
  }
  // Returns the raw bytes of one record, check value included. It reads through stream_, so the
  // table must come from the latest section(). The result shrinks to what the file holds, which
  // lets a caller notice a short record by its size.
  std::vector<uint8_t> recordBytes(const TypedRecordTable& table, int index) {
    std::vector<uint8_t> out(static_cast<size_t>(table.stride));
    stream_seek(stream_, typed_record_offset(&table, index), 0);
    out.resize(read_records(out.data(), 1, out.size(), stream_));
    return out;
  }
  Stream* stream_ = nullptr;
};

// One record of every kind with a value in each field group, so that a field written or read
// at the wrong place shows.
struct AnyRecord {
  TypedBlockRecord block;
  TypedLayerRecord layer;
  TypedTextStyleRecord style;
  uint8_t font[104];
  TypedLinetypeRecord linetype;
  TypedViewRecord view;
  TypedCoordSysRecord coordsys;
  TypedViewportConfigRecord config;
  TypedAppNameRecord app;
  TypedDimStyleRecord dim;
  TypedViewportEntryRecord entry;
  // Gives the record of a kind as an untyped pointer, so that loops can run over the kinds. The
  // kind is used directly as an index and must be 1 to 11; slot 0 is a null filler.
  void* of(int kind) {
    void* slots[] = {nullptr, &block, &layer, &style, font, &linetype, &view, &coordsys, &config, &app, &dim, &entry};
    return slots[kind];
  }
};

// Gives the records values that depend on the kind and the seed, so that records of different
// kinds or tests cannot be taken for each other.
void fill(AnyRecord& r, int seed) {
  for (int kind = 1; kind <= 11; ++kind) {
    // Kind 4 is bare bytes with no head, so flags and name must not be written into it.
    if (kind == 4) continue;
    auto* head = static_cast<TypedRecordHead*>(r.of(kind));
    // The in-use bit together with the kind: 0x42 for a layer, 0x4B for kind 11. Tests below work
    // out their expected flags from this.
    head->flags = static_cast<uint8_t>(0x40 | kind);
    std::snprintf(head->name, sizeof head->name, "NAME%d_%d", kind, seed);
    // Negative and too large for one byte: seed 1 gives -299, which comes back only if both bytes
    // and the sign are kept.
    head->owner_reference = static_cast<int16_t>(seed - 300);
  }
  // The four bytes differ, so a wrong byte order would change the value.
  r.block.definition_start = 0x12345678 + seed;
  r.block.reference_definition_start = -7;
  r.layer.colour = -5;
  r.layer.linetype = 3;
  r.style.fixed_height = 2.5;
  r.style.oblique_angle = 0.25;
  r.style.generation_flags = 4;
  r.style.last_height = 1.75;
  std::strcpy(r.style.font_file, "romans");
  std::strcpy(r.style.big_font_file, "bigfont");
  // The cast wraps at 256: with seed 1, index 37 gives 260 and is stored as 4.
  for (int i = 0; i < 104; ++i) r.font[i] = static_cast<uint8_t>(i * 7 + seed);
  std::strcpy(r.linetype.description, "__ . __ . __");
  r.linetype.dash_count = 12;
  r.linetype.pattern_length = 1.5;
  // Runs from -5.5 to 5.5, so all twelve dashes differ.
  for (int i = 0; i < 12; ++i) r.linetype.dashes[i] = i - 5.5;
  r.view.height = 10;
  r.view.centre[1] = -3;
  r.view.width = 20;
  r.view.direction[2] = 1;
  r.view.viewport_word = 9;
  r.view.target[0] = 4;
  r.view.lens_length = 50;
  r.view.back_clip = -2;
  r.view.twist = 0.5;
  r.view.view_mode = 3;
  r.coordsys.origin[2] = 8;
  r.coordsys.y_axis[0] = 0.5;
  r.config.corners[0] = 0.25;
  r.config.corners[3] = 0.75;
  r.config.values[13] = 99;
  r.config.settings[7] = -4;
  r.config.more_values[6] = 6.5;
  for (int i = 0; i < 15; ++i) r.dim.reals[i] = i * 0.125;
  for (int i = 0; i < 14; ++i) r.dim.bytes[i] = static_cast<uint8_t>(i + 1);
  std::strcpy(r.dim.short_texts[1], "mm");
  std::strcpy(r.dim.long_texts[2], "ARROWBLK");
  r.dim.words[2] = 256;
  r.dim.more_reals[1] = 3.25;
  // Needs more than 16 bits, so a field stored too narrow would lose it.
  r.entry.value = -70000;
  r.entry.word = 12;
}

TEST_F(TableRecordFileTest, EveryKindRoundTripsAtTheWrittenVersion) {
  AnyRecord written;
  fill(written, 1);
  for (int kind = 1; kind <= 11; ++kind) {
    SCOPED_TRACE(kind);
    TypedRecordTable table = section(kind);
    // Writing at index 0 of an empty table appends, which is why the count is 1 afterwards.
    ASSERT_EQ(write_typed_record(&table, 0, written.of(kind)), 0);
    ASSERT_EQ(table.count, 1);
    if (kind != 4) {
      ASSERT_EQ(store_typed_record_check(&table, 0), 0);
    }
    // A new object in each pass, so nothing left over from another kind can stand in for a field
    // that was not read.
    AnyRecord read;
    ASSERT_EQ(read_typed_record(&table, 0, read.of(kind)), 1);
    // What was read writes the same bytes again.
    ASSERT_EQ(write_typed_record(&table, 1, read.of(kind)), 0);
    if (kind != 4) {
      ASSERT_EQ(store_typed_record_check(&table, 1), 0);
    }
    // Comparing the bytes of the two records covers the stored fields without naming them. A field
    // dropped by both the writer and the reader would still compare equal, so values are also
    // compared directly with those written.
    EXPECT_EQ(recordBytes(table, 0), recordBytes(table, 1));
    // The full stride shows that the record reaches the file up to the end of its check value.
    EXPECT_EQ(recordBytes(table, 0).size(), static_cast<size_t>(table.stride));
    if (kind == 4) {
      EXPECT_EQ(std::memcmp(read.font, written.font, 104), 0);
      continue;
    }
    EXPECT_EQ(verify_typed_record_check(&table, 0), 0);
    auto* head = static_cast<TypedRecordHead*>(read.of(kind));
    EXPECT_EQ(head->flags, 0x40 | kind);
    EXPECT_STREQ(head->name, static_cast<TypedRecordHead*>(written.of(kind))->name);
    EXPECT_EQ(head->owner_reference, -299);
  }
  // The last field of each kind, and fields behind texts, are where they were written.
  TypedRecordTable table = section(3);
  write_typed_record(&table, 0, &written.style);
  AnyRecord read;
  read_typed_record(&table, 0, &read.style);
  EXPECT_STREQ(read.style.big_font_file, "bigfont");
  EXPECT_EQ(read.style.last_height, 1.75);
  table = section(5);
  write_typed_record(&table, 0, &written.linetype);
  read_typed_record(&table, 0, &read.linetype);
  EXPECT_EQ(read.linetype.dashes[11], 5.5);
  EXPECT_STREQ(read.linetype.description, "__ . __ . __");
  table = section(10);
  write_typed_record(&table, 0, &written.dim);
  read_typed_record(&table, 0, &read.dim);
  EXPECT_EQ(read.dim.more_reals[1], 3.25);
  EXPECT_STREQ(read.dim.long_texts[2], "ARROWBLK");
  EXPECT_EQ(read.dim.words[2], 256);
  table = section(11);
  write_typed_record(&table, 0, &written.entry);
  read_typed_record(&table, 0, &read.entry);
  EXPECT_EQ(read.entry.value, -70000);
  EXPECT_EQ(read.entry.word, 12);
  table = section(8);
  write_typed_record(&table, 0, &written.config);
  read_typed_record(&table, 0, &read.config);
  EXPECT_EQ(read.config.more_values[6], 6.5);
  EXPECT_EQ(read.config.settings[7], -4);
}

// A round trip cannot notice a mistake that writer and reader share, so here the bytes are
// compared with a record built by hand.
TEST_F(TableRecordFileTest, LayerRecordHasTheFileLayoutFieldByField) {
  TypedLayerRecord layer;
  layer.flags = 0x41;
  std::strcpy(layer.name, "WALLS");
  layer.owner_reference = -1;
  layer.colour = -3;
  layer.linetype = 0x0102;
  TypedRecordTable table = section(2);
  ASSERT_EQ(write_typed_record(&table, 0, &layer), 0);
  ASSERT_EQ(store_typed_record_check(&table, 0), 0);
  Bytes expected;
  // Flags 1, name 32, then three 16-bit fields: 1 + 32 + 6 = 39 bytes. With the check value the
  // record takes 41.
  expected.u8(0x41).text("WALLS", 32).i16(-1).i16(-3).i16(0x0102);
  std::vector<uint8_t> got = recordBytes(table, 0);
  ASSERT_EQ(got.size(), 41u);
  // The last two bytes are left out of the comparison, since they hold the check value and not a
  // field.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 39), expected.data);
}

TEST_F(TableRecordFileTest, WritingPastTheCountWritesErasedFillers) {
  AnyRecord r;
  fill(r, 2);
  TypedRecordTable table = section(2);
  ASSERT_EQ(write_typed_record(&table, 0, &r.layer), 0);
  ASSERT_EQ(write_typed_record(&table, 1, &r.layer), 0);
  // The count is 2, so indexes 2, 3 and 4 have to be filled before record 5 and the count becomes
  // 6. The fillers carry the erased flag, so searches pass over them.
  ASSERT_EQ(write_typed_record(&table, 5, &r.layer), 0);
  EXPECT_EQ(table.count, 6);
  for (int i = 2; i <= 4; ++i) {
    TypedLayerRecord filler;
    ASSERT_EQ(read_typed_record(&table, i, &filler), 1);
    EXPECT_EQ(filler.flags, kTypedErased) << i;
    EXPECT_STREQ(filler.name, "") << i;
    EXPECT_EQ(filler.colour, 0) << i;
  }
  TypedLayerRecord last;
  ASSERT_EQ(read_typed_record(&table, 5, &last), 1);
  // Kind 2 and seed 2, as fill() composes the name.
  EXPECT_STREQ(last.name, "NAME2_2");
}

TEST_F(TableRecordFileTest, ReadingAtTheCountLeavesTheBufferAlone) {
  AnyRecord r;
  fill(r, 3);
  TypedRecordTable table = section(2);
  ASSERT_EQ(write_typed_record(&table, 0, &r.layer), 0);
  TypedLayerRecord untouched;
  std::strcpy(untouched.name, "KEEP");
  // Index 1 equals the count, so this is the ordinary end of a table: 0 and not a negative code. A
  // loop may read until it gets 0.
  EXPECT_EQ(read_typed_record(&table, 1, &untouched), 0);
  EXPECT_STREQ(untouched.name, "KEEP");
  TypedRecordHead head;
  EXPECT_EQ(read_typed_record_head(&table, 1, &head), 0);
}

TEST_F(TableRecordFileTest, LongNameIsStoredAsItsFirst31Characters) {
  TypedAppNameRecord app;
  // The copy takes 41 bytes with its terminator, so the name in memory has to be larger than the
  // 32-byte field in the file.
  std::strcpy(app.name, std::string(40, 'Q').c_str());
  TypedRecordTable table = section(9);
  ASSERT_EQ(write_typed_record(&table, 0, &app), 0);
  TypedAppNameRecord back;
  ASSERT_EQ(read_typed_record(&table, 0, &back), 1);
  EXPECT_EQ(std::string(back.name), std::string(31, 'Q'));
  // A character of two bytes is never cut in two at the field's end.
  std::string text = std::string(30, 'a') + "\xC3\xA9";
  std::strcpy(app.name, text.c_str());
  ASSERT_EQ(write_typed_record(&table, 0, &app), 0);
  ASSERT_EQ(read_typed_record(&table, 0, &back), 1);
  EXPECT_EQ(std::string(back.name), std::string(30, 'a'));
}

// Values outside 0 to 1 move to the nearer end, -0.2 to 0 and 1.5 to 1, while 0.5 and the limit
// 1.0 pass unchanged. The test sees only the value after writing and reading, not which of the two
// steps clamps.
TEST_F(TableRecordFileTest, ViewportConfigurationCornersAreClampedIntoTheScreen) {
  TypedViewportConfigRecord config;
  config.corners[0] = -0.2;
  config.corners[1] = 0.5;
  config.corners[2] = 1.5;
  config.corners[3] = 1.0;
  TypedRecordTable table = section(8);
  ASSERT_EQ(write_typed_record(&table, 0, &config), 0);
  TypedViewportConfigRecord back;
  ASSERT_EQ(read_typed_record(&table, 0, &back), 1);
  EXPECT_EQ(back.corners[0], 0.0);
  EXPECT_EQ(back.corners[1], 0.5);
  EXPECT_EQ(back.corners[2], 1.0);
  EXPECT_EQ(back.corners[3], 1.0);
}

TEST_F(TableRecordFileTest, OlderLayoutsReadWithTheirDefaults) {
  // Version 11: no owner reference, and a view ends at its viewport word.
  Bytes v11;
  // Flags 1, name 32, seven reals 56 and the viewport word 2 make 91 bytes, with the check value
  // 93, which is the stride given below.
  v11.u8(0x01).text("PLAN", 32).f64(12).f64(1).f64(2).f64(30).f64(0).f64(0).f64(1).i16(7).zeros(2);
  TypedRecordTable views = section(6, v11.data, 93, 11);
  ASSERT_EQ(views.count, 1);
  TypedViewRecord view;
  // Values that the record does not hold are set beforehand, to show that the reader puts in
  // defaults and does not leave what was in the buffer: the lens length becomes 1.0 and the target
  // 0.
  view.lens_length = 35;
  view.target[1] = 9;
  ASSERT_EQ(read_typed_record(&views, 0, &view), 1);
  EXPECT_STREQ(view.name, "PLAN");
  EXPECT_EQ(view.owner_reference, -1);
  EXPECT_EQ(view.height, 12);
  EXPECT_EQ(view.centre[1], 2);
  EXPECT_EQ(view.viewport_word, 7);
  EXPECT_EQ(view.target[1], 0);
  EXPECT_EQ(view.lens_length, 1.0);
  EXPECT_EQ(view.view_mode, 0);

  // Version 14: the layer's fields follow the name at once.
  Bytes v14;
  // 1 + 32 + 2 + 2 = 37 bytes and the check value make 39, two fewer than at version 16, because
  // there is no owner reference.
  v14.u8(0).text("L1", 32).i16(5).i16(2).zeros(2);
  TypedRecordTable layers = section(2, v14.data, 39, 14);
  TypedLayerRecord layer;
  layer.owner_reference = 4;
  ASSERT_EQ(read_typed_record(&layers, 0, &layer), 1);
  EXPECT_EQ(layer.owner_reference, -1);
  EXPECT_EQ(layer.colour, 5);
  EXPECT_EQ(layer.linetype, 2);

  // A text-style section 64 bytes shorter has no second font name.
  Bytes style;
  style.u8(0).text("STANDARD", 32).i16(-1).f64(0).f64(1).f64(0).u8(0).f64(2.5).text("txt", 64).zeros(2);
  // The version is the current 16; only the stride of 134, in place of 198, tells the reader that
  // the second font name is absent.
  TypedRecordTable styles = section(3, style.data, 134, 16);
  TypedTextStyleRecord text_style;
  std::strcpy(text_style.big_font_file, "stale");
  ASSERT_EQ(read_typed_record(&styles, 0, &text_style), 1);
  EXPECT_STREQ(text_style.font_file, "txt");
  EXPECT_STREQ(text_style.big_font_file, "");
  EXPECT_EQ(text_style.last_height, 2.5);

  // Version 17 texts begin with their code-page byte.
  Bytes v17;
  // The code-page byte takes one byte of the 32-byte name field, leaving 31 for text, so the
  // stride stays 37. The reader must skip that byte, or it would become the first character of the
  // name.
  v17.u8(0).u8(30).text("TAGGED", 31).i16(2).zeros(2);
  TypedRecordTable apps = section(9, v17.data, 37, 17);
  TypedAppNameRecord app;
  ASSERT_EQ(read_typed_record(&apps, 0, &app), 1);
  EXPECT_STREQ(app.name, "TAGGED");
  EXPECT_EQ(app.owner_reference, 2);
}

TEST_F(TableRecordFileTest, MemoryImagesOfVersion10AreConverted) {
  Bytes image;
  // A memory image has gaps that a file record lacks: one byte after the 33 bytes of flags and
  // name puts the 16-bit fields at an even offset. With the two zeros at the end it takes 40
  // bytes.
  image.u8(0x40).text("OLDLAYER", 32).u8(0).i16(3).i16(1).zeros(2);
  ASSERT_EQ(image.data.size(), 40u);
  TypedRecordTable layers = section(2, image.data, 40, 10);
  // Selects the memory layout; it must be set before the read, since section() leaves it alone.
  layers.converting = 1;
  TypedLayerRecord layer;
  ASSERT_EQ(read_typed_record(&layers, 0, &layer), 1);
  EXPECT_STREQ(layer.name, "OLDLAYER");
  EXPECT_EQ(layer.colour, 3);
  EXPECT_EQ(layer.linetype, 1);
  EXPECT_EQ(layer.owner_reference, -1);

  Bytes view;
  // Seven filler bytes bring the first real to offset 40, a multiple of 8. The reals end at 96,
  // the word at 98, and six more bytes make 104.
  view.u8(0).text("OLDVIEW", 32).zeros(7).f64(4).f64(1).f64(2).f64(8).f64(0).f64(0).f64(1).i16(5).zeros(6);
  ASSERT_EQ(view.data.size(), 104u);
  TypedRecordTable views = section(6, view.data, 104, 10);
  views.converting = 1;
  TypedViewRecord v;
  ASSERT_EQ(read_typed_record(&views, 0, &v), 1);
  EXPECT_EQ(v.height, 4);
  EXPECT_EQ(v.centre[0], 1);
  EXPECT_EQ(v.width, 8);
  EXPECT_EQ(v.direction[2], 1);
  EXPECT_EQ(v.viewport_word, 5);
  EXPECT_EQ(v.lens_length, 1.0);
  // Coordinate systems did not exist in those files.
  TypedRecordTable systems = section(7, std::vector<uint8_t>(104, 0), 104, 10);
  systems.converting = 1;
  TypedCoordSysRecord cs;
  EXPECT_EQ(read_typed_record(&systems, 0, &cs), -3);
  takeReports();
}

TEST_F(TableRecordFileTest, FindSkipsErasedRecordsAndFlagsChangeInPlace) {
  AnyRecord r;
  fill(r, 4);
  TypedRecordTable table = section(2);
  std::strcpy(r.layer.name, "OTHER");
  write_typed_record(&table, 0, &r.layer);
  std::strcpy(r.layer.name, "DOORS");
  r.layer.colour = 1;
  write_typed_record(&table, 1, &r.layer);
  r.layer.colour = 2;
  write_typed_record(&table, 2, &r.layer);
  ASSERT_EQ(erase_typed_record(&table, 1), 0);
  TypedLayerRecord found;
  // The name is matched without regard to case. Index 1 has the same name but is erased, so the
  // search goes on and answers 2; the colour confirms which record was copied out.
  EXPECT_EQ(find_typed_record(&table, "doors", &found), 2);
  EXPECT_EQ(found.colour, 2);
  EXPECT_EQ(find_typed_record(&table, "WINDOWS", &found), -1);

  TypedRecordHead head;
  ASSERT_EQ(read_typed_record_head(&table, 1, &head), 1);
  EXPECT_EQ(head.flags, 0x40 | 0x80 | 2);
  // Erasing twice succeeds and changes nothing: the flags stay 0x40 | 0x80 | 2 = 0xC2.
  ASSERT_EQ(erase_typed_record(&table, 1), 0);
  ASSERT_EQ(read_typed_record_head(&table, 1, &head), 1);
  EXPECT_EQ(head.flags, 0x40 | 0x80 | 2);
  // The first mask says which bits are kept, the second which are set: 0x42 & 0x0F = 0x02, and
  // with 0x20 it becomes 0x22. The in-use bit is therefore cleared here.
  ASSERT_EQ(set_typed_record_flags(&table, 0, 0x0F, 0x20), 0);
  ASSERT_EQ(read_typed_record_head(&table, 0, &head), 1);
  EXPECT_EQ(head.flags, 0x20 | 2);
  EXPECT_STREQ(head.name, "OTHER");
}

TEST_F(TableRecordFileTest, TableAccessKeepsTheStreamPosition) {
  AnyRecord r;
  fill(r, 5);
  TypedRecordTable table = section(2);
  write_typed_record(&table, 3, &r.layer);
  // Position 17 lies inside the first record and not on a record's boundary, so finding it again
  // shows that the position was put back.
  stream_seek(stream_, 17, 0);
  TypedLayerRecord layer;
  ASSERT_EQ(read_typed_record(&table, 3, &layer), 1);
  EXPECT_EQ(stream_tell(stream_), 17);
  set_typed_record_flags(&table, 3, 0xFF, 0x01);
  // The count is 4, so this write also has to add a filler at index 4, and the position must
  // survive that too.
  write_typed_record(&table, 5, &r.layer);
  EXPECT_EQ(stream_tell(stream_), 17);
}

TEST_F(TableRecordFileTest, DamagedRecordsGiveTheirFailureCodeAndLeaveTheBuffer) {
  // A layer record cut short at each field: the code of the field that could not be read.
  Bytes whole;
  // The fields begin at offsets 0 (flags), 1 (name), 33 (owner reference), 35 (colour) and 37
  // (linetype). Keeping 10 bytes thus breaks off in the name, 34 in the middle of the owner
  // reference, and 37 just before the linetype.
  whole.u8(0).text("CUT", 32).i16(-1).i16(4).i16(1).zeros(2);
  struct Case {
    size_t keep;
    int status;
  } cases[] = {{0, -4}, {10, -5}, {34, -7}, {37, -9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    std::vector<uint8_t> bytes(whole.data.begin(), whole.data.begin() + static_cast<long>(c.keep));
    TypedRecordTable table = section(2, bytes);
    // section() works out a count of 0 for these cut records, and the read would then answer 0 for
    // the end of the table without reaching the damage.
    table.count = 1;  // the section header claims one record
    TypedLayerRecord layer;
    std::strcpy(layer.name, "BEFORE");
    EXPECT_EQ(read_typed_record(&table, 0, &layer), c.status);
    // Nothing of a partly read record may reach the caller, even when its name could still be read
    // in full.
    EXPECT_STREQ(layer.name, "BEFORE");
  }
  // The message shows the code without its sign; 9 belongs to the last case.
  EXPECT_NE(g_printed.find("table record could not be read or written (code 9)"), std::string::npos) << g_printed;
  // The whole record reads.
  TypedRecordTable table = section(2, whole.data);
  TypedLayerRecord layer;
  EXPECT_EQ(read_typed_record(&table, 0, &layer), 1);
  EXPECT_EQ(layer.colour, 4);
  // A flipped byte fails the check value; a negative index is refused.
  whole.data[5] ^= 0x20;
  table = section(2, whole.data);
  EXPECT_EQ(verify_typed_record_check(&table, 0), 1);
  EXPECT_EQ(read_typed_record(&table, -1, &layer), -1);
  // A stride no table has is refused before anything is read.
  table.stride = 30000;
  EXPECT_EQ(read_typed_record(&table, 0, &layer), -1);
  takeReports();
}

}  // namespace
}  // namespace tracery
