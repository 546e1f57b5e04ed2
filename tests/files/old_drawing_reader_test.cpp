// Conversion of drawings of the oldest versions: files built here by a writer of the old format
// (forward references, nested definitions, definitions stored elsewhere) convert into the
// expected drawing; damaged files are refused with their message and never lose the original;
// a backup name that cannot be taken leaves the original in place and the converted file under
// its own name.
#include "files/old_drawing_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "entities/entity_classes.h"
#include "files/drawing_open.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "platform/shell.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::printed_lines;

// ---- The writer of old files --------------------------------------------------------------

class OldFileWriter {
 public:
  // Writes the header at once, so records added later start right behind it. The sizes add up to
  // 12 (signature) + 4 (stream end) + 56 (seven doubles) + 4 (layer and colour) + 512 (colour
  // table) = 588 bytes for version 0. Version 1 adds one double for 596, version 2 another for
  // 604. The damage cases count their offsets from this size.
  explicit OldFileWriter(int version) : version_(version) {
    static const char* const kSignatures[] = {"TR1001", "TR1002", "TR1003"};
    text_field(kSignatures[version], 12);
    i32(0);  // the entity stream's end, set by finish
    // The tests read two of these values back: the fifth, 420, as the upper x limit, and the
    // seventh, 2.5, as the text height. Reordering the list would break those checks.
    for (double v : {1.0, 2.0, 0.0, 0.0, 420.0, 297.0, 2.5}) f64(v);
    i16(127);  // current layer
    i16(256);  // current colour
    // One colour for each layer number. Layers 5 and 9 stand out on purpose: 5 has colour 3, and 9
    // has 255, which must come back as -7, a layer that is off.
    for (int i = 0; i < 256; ++i) i16(static_cast<int16_t>(i == 5 ? 3 : i == 9 ? 255 : 7));
    if (version >= 1) f64(0.5);
    if (version >= 2) f64(1.25);
  }
  // The offset at which the next record will start. Positions count from the beginning of the
  // file, header included, so the value can go straight into patch_elsewhere.
  int32_t here() const { return static_cast<int32_t>(bytes_.size()); }

  // Starts a record with its four common bytes, type then layer, and returns the record's offset;
  // the record methods below pass that offset on. The default layer 127 converts to layer "0",
  // while other numbers become layers named after the number, as 5 becomes "5".
  int32_t head(int16_t type, int16_t layer = 127) {
    const int32_t at = here();
    i16(type);
    i16(layer);
    return at;
  }
  // Takes 36 bytes: the head's 4 and four doubles. The offsets of the damaged text cases depend on
  // this size.
  int32_t line(double x1, double y1, double x2, double y2, int16_t layer = 127) {
    const int32_t at = head(1, layer);
    for (double v : {x1, y1, x2, y2}) f64(v);
    return at;
  }
  int32_t circle(double x, double y, double r, int16_t layer = 127) {
    const int32_t at = head(3, layer);
    for (double v : {x, y, r}) f64(v);
    return at;
  }
  int32_t arc(double x, double y, double r, double a, double b) {
    const int32_t at = head(8);
    for (double v : {x, y, r, a, b}) f64(v);
    return at;
  }
  // The text's length follows the head and four doubles, so it lies 36 bytes into the record. The
  // rotation is written as given: the reader takes it as degrees in versions 0 and 1 and unchanged
  // in version 2.
  int32_t text(double x, double y, double height, double rotation, const std::string& value) {
    const int32_t at = head(7);
    for (double v : {x, y, height, rotation}) f64(v);
    str(value);
    return at;
  }
  // Opens a definition: the records that follow belong to it until the matching end(). Begins may
  // nest, and the writer checks no balance, which lets a test write an end without a begin.
  int32_t begin(const std::string& name, double x = 0, double y = 0) {
    const int32_t at = head(12);
    f64(x);
    f64(y);
    str(name);
    return at;
  }
  int32_t end() { return head(13); }
  // Names a block without saying where it is defined, so the name may come before its definition,
  // or without one.
  int32_t reference(const std::string& name) {
    const int32_t at = head(14);
    for (double v : {0.0, 0.0, 1.0, 1.0, 0.0}) f64(v);
    str(name);
    return at;
  }
  int32_t marker() {
    const int32_t at = head(5);
    f64(0);
    f64(0);
    str("old");
    return at;
  }
  // A definition stored elsewhere; its two positions are filled in later by patch_elsewhere.
  int32_t elsewhere(const std::string& name) {
    // The two zeros hold places at offsets 4 and 12 of the record, just behind the head. The
    // returned offset is needed to fill them once the targets have been written and their
    // positions are known.
    const int32_t at = head(15);
    f64(0);
    f64(0);
    str(name);
    return at;
  }
  // The first position is where reading of the stream goes on, the second where the definition, or
  // another such reference, lies. Both are stored as doubles, so a test can also write a
  // fractional position.
  void patch_elsewhere(int32_t record, double continue_at, double definition) {
    put_f64(static_cast<size_t>(record) + 4, continue_at);
    put_f64(static_cast<size_t>(record) + 12, definition);
  }
  // Puts the stream's end into a copy, at offset 12 behind the signature, low byte first. The
  // writer itself is unchanged, so finish may be called early to measure the header and again
  // after more records are added.
  Bytes finish() {
    Bytes out = bytes_;
    const uint32_t end = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(end >> (8 * i));
    return out;
  }

  void i16(int16_t v) {
    // Low byte first, whatever the machine's own order. For example 256 is written as 00 01, and
    // -1 as ff ff.
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  void i32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  void f64(double v) {
    bytes_.resize(bytes_.size() + 8);
    put_f64(bytes_.size() - 8, v);
  }
  void str(const std::string& s) {
    // A 16-bit length and then the bare characters, with no terminating zero: "abc" takes five
    // bytes.
    i16(static_cast<int16_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }

 private:
  // Fills the field up to its size with zeros. The padding matters, because a signature with
  // another byte after the text is not recognised.
  void text_field(const char* text, size_t size) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < size; ++i) bytes_.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
  }
  // Overwrites eight bytes that must already exist: f64 grows the buffer first, and
  // patch_elsewhere writes into the places kept by elsewhere. Going through the bit pattern gives
  // the same byte order on every machine.
  void put_f64(size_t at, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
  }
  int version_;
  Bytes bytes_;
};

// A file that cannot be opened reads as empty, so comparing it with a non-empty original fails the
// test instead of stopping it.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before. The stream is closed on return, so the reader called next
// finds all the bytes.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// What a converted entity is, compared as a whole.
struct Seen {
  // What a to d hold depends on the type and is set in seen_of_current; fields a type does not use
  // stay zero. The comparison of doubles is exact, so it suits values that pass through the
  // conversion without arithmetic.
  int16_t type = 0;
  std::string layer;
  double a = 0, b = 0, c = 0, d = 0;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print the entities' values instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.type << " '" << s.layer << "' " << s.a << " " << s.b << " " << s.c << " " << s.d << " '"
             << s.text << "'}";
}

class OldDrawingReaderTest : public testing::DatabaseTest {
 protected:
  OldDrawingReaderTest() : testing::DatabaseTest(testing::DatabaseSetup{false, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    install_table_hooks();
    reset_table_index_caches();
    init_cursor_module();
    make_database_current_full(db_);
    clear_entity();
  }
  void TearDown() override {
    close_current_entity();
    clear_entity();
    // The current database may be one that the test opened, so it is left and the global pointers
    // cleared before the loop deletes the opened ones. Otherwise they would point at a deleted
    // database.
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    for (DatabaseFacade* d : opened_) delete_database(d);
    opened_.clear();
    reset_entity_cursor_state();
    reset_table_index_caches();
    reset_table_hooks_state();
    DatabaseTest::TearDown();
  }
  static void clear_entity() {
    // The texts are freed before the record is overwritten, since the assignment drops the
    // pointers to them.
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
  }
  // Writes the old file and converts it: the result.
  int convert(const Bytes& bytes, int version, const std::string& name = "old.trd") {
    // Keeps the path for the checks that follow, and writes the file afresh on each call, so a
    // test may convert the same name repeatedly. The printed lines are cleared, so that printed()
    // finds only messages of this conversion.
    path_ = tempPath(name);
    write_file(path_, bytes);
    printed_lines().clear();
    return read_old_version_file(path_.c_str(), version, 1);
  }
  static std::string printed_text() {
    std::string all;
    for (const std::string& l : printed_lines()) all += l;
    return all;
  }
  // Looks for the text anywhere within a single printed line; a message split over two lines would
  // not be found.
  bool printed(const std::string& line) const {
    for (const std::string& l : printed_lines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  // Builds the expected text from the message table itself, so the tests depend on message numbers
  // and not on wording. A message without a place for a value ignores the argument.
  static std::string message(int id, const std::string& value = "") {
    char text[4200];
    std::snprintf(text, sizeof text, lookup_message(75, id), value.c_str());
    return text;
  }
  // Opens the converted drawing and makes it current.
  void open_converted(const std::string& path) {
    // The open entity belongs to the database being left, so it is closed first. The new database
    // goes into opened_, from which TearDown deletes it. A failed assertion here returns from this
    // helper only; the calling test runs on.
    close_current_entity();
    if (g_current_database_impl) leave_current_database(g_current_database_impl);
    DatabaseFacade* d = nullptr;
    ASSERT_EQ(open_database_file(&d, path.c_str(), 0), 0) << path;
    opened_.push_back(d);
    make_database_current(database_impl_of(d), 1);
  }
  static std::string layer_name(int16_t index) {
    CoreRecordHead head;
    // A result of 0 means there is no such record. The "?" then shows up as a wrong layer in the
    // comparison instead of passing unnoticed.
    if (get_table_record_name(current_table_id(kTableKindLayer), index, &head) == 0) return "?";
    return head.name;
  }
  static Seen seen_of_current() {
    const EntityRecord& e = g_current_entity;
    Seen s;
    s.type = e.type;
    s.layer = layer_name(e.layer);
    // An arc's centre y and a text's y do not fit into the four values and are not compared. An
    // arc with centre (-1, 1), radius 4 and angles 0.5 to 2 gives a = -1, b = 4, c = 0.5, d = 2.
    switch (e.type) {
      case kCoreLine: s.a = e.point1.x, s.b = e.point1.y, s.c = e.point2.x, s.d = e.point2.y; break;
      case kCoreCircle: s.a = e.centre.x, s.b = e.centre.y, s.c = e.radius; break;
      case kCoreArc: s.a = e.centre.x, s.b = e.radius, s.c = e.start_angle, s.d = e.end_angle; break;
      case kCoreText:
        s.a = e.text_point.x, s.b = e.text_height, s.c = e.text_rotation;
        s.text = e.text ? e.text : "";
        break;
      default: break;
    }
    return s;
  }
  static std::vector<Seen> walk() {
    std::vector<Seen> out;
    // Closing and rewinding first makes the walk start at the first entity, wherever an earlier
    // one stopped. Entities inside block definitions do not appear here; block() reads those.
    close_current_entity();
    rewind_entity_iterator();
    while (next_entity() == 0) out.push_back(seen_of_current());
    close_current_entity();
    return out;
  }
  // The entities of a block definition, markers included; empty for a block not in the table.
  static std::vector<Seen> block(const char* name) {
    std::vector<Seen> out;
    DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
    ObjectId id;
    // A name that is not found leaves the id null, which is how a missing block is told apart. The
    // table is closed before that early return, so it is not left open.
    static_cast<TableFacade*>(table)->getIdByName(name, &id, 0);
    table->close();
    if (id.isNull()) return out;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    // The begin and end markers are not among the entities the iterator gives, so their presence
    // is taken from the block's record. The entries added for them are fixed values with layer
    // "0", and show only that the markers exist.
    const bool has_begin = !static_cast<BlockRecordFacade*>(object)->impl()->blockBeginId().isNull();
    const bool has_end = !static_cast<BlockRecordFacade*>(object)->impl()->blockEndId().isNull();
    object->close();
    if (has_begin) out.push_back(Seen{kCoreBlockBegin, "0", 0, 0, 0, 0, ""});
    ObjectIterator it;
    it.startOnId(id, 0);
    for (ObjectId e = it.current(); !e.isNull(); e = it.step(0, 1)) {
      // The current entity is global, so it is closed before the cursor moves to the next and
      // again once its values are copied out.
      close_current_entity();
      seek_current_entity(e);
      out.push_back(seen_of_current());
      close_current_entity();
    }
    if (has_end) out.push_back(Seen{kCoreBlockEnd, "0", 0, 0, 0, 0, ""});
    return out;
  }

  std::string path_;
  std::vector<DatabaseFacade*> opened_;
};

TEST_F(OldDrawingReaderTest, SignaturesAndHeaderSizesOfTheThreeVersions) {
  for (int v = 0; v < kOldVersionCount; ++v) {
    // With no records added, the finished file is the header alone, so its length checks the
    // writer's layout against the reader's own idea of it.
    const Bytes bytes = OldFileWriter(v).finish();
    EXPECT_EQ(old_version_of_signature(bytes.data(), bytes.size()), v);
    EXPECT_EQ(static_cast<int>(bytes.size()), old_header_size(v));
  }
  const unsigned char current[12] = {'T', 'R', '1', '0', '2', '1'};
  EXPECT_EQ(old_version_of_signature(current, sizeof current), -1);
  const unsigned char tail[12] = {'T', 'R', '1', '0', '0', '1', 0, 'x'};  // not zero-filled
  EXPECT_EQ(old_version_of_signature(tail, sizeof tail), -1);
  EXPECT_EQ(old_version_of_signature(current, 6), -1);
  // A version past the last known one, counted from 0, has no header size.
  EXPECT_EQ(old_header_size(3), 0);
}

TEST_F(OldDrawingReaderTest, PlainEntitiesConvertWithTheirLayersAndTheHeader) {
  // Version 2 is the one whose header carries both extra doubles, the linetype scale and the
  // fillet radius checked at the end.
  OldFileWriter w(2);
  w.line(0, 0, 10, 5);
  w.line(1, 2, 3, 4, 5);
  w.circle(3, 3, 2.5, 9);
  w.arc(-1, 1, 4, 0.5, 2.0);
  w.text(7, 8, 0.4, 0.25, "Label");
  const Bytes original = w.finish();
  ASSERT_EQ(convert(original, 2), kOldConversionDone);
  const std::string backup = tempPath("old.bak");
  EXPECT_EQ(read_file(backup), original) << "the original is kept under the backup name";
  EXPECT_STREQ(g_old_conversion_report.converted, path_.c_str());
  EXPECT_EQ(g_old_conversion_report.entities, 5);
  EXPECT_TRUE(printed(message(14, backup)));  // a newer old version: check it

  open_converted(path_);
  const std::vector<Seen> expected = {
      {kCoreLine, "0", 0, 0, 10, 5, ""},
      {kCoreLine, "5", 1, 2, 3, 4, ""},
      {kCoreCircle, "9", 3, 3, 2.5, 0, ""},
      {kCoreArc, "0", -1, 4, 0.5, 2.0, ""},
      {kCoreText, "0", 7, 0.4, 0.25, 0, "Label"},
  };
  EXPECT_EQ(walk(), expected);
  // Layer colours from the old colour table; 255 is a layer that is off.
  ASSERT_EQ(get_layer_record(lookup_layer_index("5")), 1);
  EXPECT_EQ(g_layer_record.colour, 3);
  ASSERT_EQ(get_layer_record(lookup_layer_index("9")), 1);
  EXPECT_EQ(g_layer_record.colour, -7);
  EXPECT_DOUBLE_EQ(g_text_height, 2.5);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[0], 420.0);
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 0.5);
  EXPECT_DOUBLE_EQ(g_fillet_radius, 1.25);
}

TEST_F(OldDrawingReaderTest, TextRotationOfTheTwoOldestVersionsIsInDegrees) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    OldFileWriter w(version);
    w.text(0, 0, 1, 90, "T");
    // Each version gets its own file name because the databases stay open until TearDown; a shared
    // name would write over a drawing that is still open.
    ASSERT_EQ(convert(w.finish(), version, "text" + std::to_string(version) + ".trd"), kOldConversionDone);
    open_converted(path_);
    const std::vector<Seen> all = walk();
    ASSERT_EQ(all.size(), 1u);
    // Versions 0 and 1 turn 90 into pi/2, about 1.5708, and version 2 keeps 90.0. The conversion
    // involves arithmetic, hence the tolerance.
    EXPECT_NEAR(all[0].c, version < 2 ? M_PI / 2 : 90.0, 1e-12);
  }
}

TEST_F(OldDrawingReaderTest, ForwardReferencesAndNestedDefinitionsGiveTheExpectedBlocks) {
  OldFileWriter w(0);
  w.reference("DOOR");  // before its definition: the block is made and defined later
  w.line(0, 0, 1, 1);
  w.begin("OUTER");
  w.line(0, 0, 0, 2);
  // INNER's circle must not end up in OUTER, and the arc written after INNER's end must still go
  // to OUTER, as the expected blocks below show.
  w.begin("INNER");  // delivered after OUTER ends
  w.circle(5, 5, 1);
  w.end();
  w.arc(0, 0, 3, 0, 1);
  w.end();
  w.line(9, 9, 8, 8);  // reading resumes here after INNER
  w.begin("DOOR");
  w.line(0, 0, 0, 3);
  w.end();
  // A chain of two references to a definition stored elsewhere, stepped over by the stream.
  const int32_t first = w.elsewhere("WINDOW");
  const int32_t chained = w.elsewhere("WINDOW");
  const int32_t definition = w.begin("WINDOW");
  w.circle(1, 1, 0.5);
  w.end();
  // Taken behind WINDOW's end, so both references send the stream straight to the next line, past
  // the second reference and the definition. WINDOW is then reached only by following the chain.
  const int32_t after = w.here();
  w.patch_elsewhere(first, after, chained);  // first -> chained -> definition
  w.patch_elsewhere(chained, after, definition);
  w.line(4, 4, 5, 5);
  // A second definition of a block leaves the first as it is.
  w.begin("DOOR");
  w.circle(7, 7, 7);
  w.end();
  w.begin("*U7");  // anonymous
  w.line(0, 0, 7, 7);
  w.end();
  w.begin("*U9");
  w.line(0, 0, 9, 9);
  w.end();
  w.marker();  // obsolete: passed over, the result asks for a check
  ASSERT_EQ(convert(w.finish(), 0), kOldConversionCheck) << printed_text();
  // The two counters are separate: the reference to DOOR counts as passed over, the marker only as
  // obsolete.
  EXPECT_EQ(g_old_conversion_report.passed_over, 1);  // the block reference has no class yet
  EXPECT_EQ(g_old_conversion_report.obsolete_seen, 1);
  EXPECT_TRUE(printed(message(10, "DOOR")));

  open_converted(path_);
  // Only the three lines outside any definition remain, in the order of the stream.
  EXPECT_EQ(walk(), (std::vector<Seen>{{kCoreLine, "0", 0, 0, 1, 1, ""},
                                       {kCoreLine, "0", 9, 9, 8, 8, ""},
                                       {kCoreLine, "0", 4, 4, 5, 5, ""}}));
  const Seen begin{kCoreBlockBegin, "0", 0, 0, 0, 0, ""}, end{kCoreBlockEnd, "0", 0, 0, 0, 0, ""};
  EXPECT_EQ(block("OUTER"), (std::vector<Seen>{begin, {kCoreLine, "0", 0, 0, 0, 2, ""},
                                               {kCoreArc, "0", 0, 3, 0, 1, ""}, end}));
  EXPECT_EQ(block("INNER"), (std::vector<Seen>{begin, {kCoreCircle, "0", 5, 5, 1, 0, ""}, end}));
  // The line comes from the first DOOR; the circle of radius 7 from the second definition must not
  // appear.
  EXPECT_EQ(block("DOOR"), (std::vector<Seen>{begin, {kCoreLine, "0", 0, 0, 0, 3, ""}, end}));
  EXPECT_EQ(block("WINDOW"), (std::vector<Seen>{begin, {kCoreCircle, "0", 1, 1, 0.5, 0, ""}, end}));
  // The two anonymous definitions are two anonymous blocks.
  int anonymous = 0;
  ObjectId* blocks = current_table_id(kTableKindBlock);
  for (int i = 0; i < table_record_count(blocks); ++i) {
    CoreRecordHead head;
    if (get_table_record_name(blocks, i, &head) == 0) continue;
    // Bit 1 of the flags marks an anonymous block. Only the "*U" prefix is checked, so the numbers
    // may differ from the 7 and 9 in the old file.
    if (head.flags & 1) {
      ++anonymous;
      EXPECT_EQ(std::string(head.name).rfind("*U", 0), 0u) << head.name;
    } else {
      EXPECT_NE(head.name[0], '*') << head.name;
    }
  }
  EXPECT_EQ(anonymous, 2);
}

TEST_F(OldDrawingReaderTest, BlockNeverDefinedFailsAndKeepsTheOriginal) {
  OldFileWriter w(0);
  // The missing definition cannot be noticed at this record, since a later one would be valid;
  // only the end of the stream settles it.
  w.reference("GHOST");
  w.line(0, 0, 1, 1);
  const Bytes original = w.finish();
  EXPECT_EQ(convert(original, 0), kOldConversionFailed);
  EXPECT_TRUE(printed(message(12, "GHOST")));
  EXPECT_TRUE(printed(lookup_message(75, 3)));
  EXPECT_EQ(read_file(path_), original);
  EXPECT_FALSE(exists(tempPath("old.bak")));
  // The unfinished output is removed as well, so a failed conversion leaves the folder as it was.
  EXPECT_FALSE(exists(path_ + ".0.converted"));
  EXPECT_EQ(g_current_database, db_) << "the database current before is current again";
}

TEST_F(OldDrawingReaderTest, DamagedOldFilesAreRefusedWithAMessage) {
  OldFileWriter base(0);
  // Measured before any record is added: 588. The line then lies at 588 and the text at 624, with
  // its length at 660, and the whole file is 665 bytes long.
  const size_t header = base.finish().size();
  base.line(0, 0, 1, 1);
  base.text(0, 0, 1, 0, "abc");
  const Bytes good = base.finish();
  struct Case {
    const char* what;
    Bytes bytes;
    int message;
  };
  // Damages a copy of the good file in place, so each case differs from a file that converts only
  // in the bytes named. The values must fit within the file.
  auto changed = [&](size_t at, std::vector<uint8_t> values) {
    Bytes b = good;
    for (size_t i = 0; i < values.size(); ++i) b[at + i] = values[i];
    return b;
  };
  // Starts a fresh file for damage that needs records of its own; the first record lies at 588.
  auto with_tail = [&](std::function<void(OldFileWriter&)> add) {
    OldFileWriter w(0);
    add(w);
    return w.finish();
  };
  const std::vector<Case> cases = {
      {"header cut short", Bytes(good.begin(), good.begin() + 300), 17},
      {"signature of another version", changed(5, {'3'}), 1},
      {"stream end beyond the file", changed(12, {0xff, 0xff, 0, 0}), 17},
      {"stream end inside the header", changed(12, {4, 0, 0, 0}), 17},
      {"record type 0", changed(header, {0, 0}), 17},
      {"record type 16", changed(header, {16, 0}), 17},
      {"record type -16", changed(header, {0xf0, 0xff}), 17},
      {"text longer than its bound", changed(header + 36 + 36, {0x2c, 0x01}), 17},
      {"negative text length", changed(header + 36 + 36, {0xff, 0xff}), 17},
      {"record cut short", [&] {
         // Drops the last two letters of "abc" and sets the stream's end to the new size of 663.
         // The end then agrees with the file, so it is the record itself that has to be found too
         // short.
         Bytes b = good;
         b.resize(b.size() - 2);
         for (int i = 0; i < 4; ++i) b[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(b.size() >> (8 * i));
         return b;
       }(),
       17},
      {"reference position outside the stream", with_tail([](OldFileWriter& w) {
         // The continuation lies 100000 bytes on, far past the end of this short file.
         const int32_t r = w.elsewhere("X");
         w.patch_elsewhere(r, r + 100000, r);
       }),
       17},
      {"reference position not whole", with_tail([](OldFileWriter& w) {
         // The definition lies at 611, behind a 23-byte reference, so the position written is
         // 611.5.
         const int32_t r = w.elsewhere("X");
         const int32_t b = w.begin("X");
         w.end();
         w.patch_elsewhere(r, w.here(), b + 0.5);
       }),
       17},
      {"reference that points at itself", with_tail([](OldFileWriter& w) {
         // Following either position would lead back to the same record, so the reader has to
         // refuse it rather than go round without end.
         const int32_t r = w.elsewhere("X");
         w.patch_elsewhere(r, r, r);
       }),
       17},
      {"reference to a record that is no definition", with_tail([](OldFileWriter& w) {
         const int32_t r = w.elsewhere("X");
         const int32_t l = w.line(0, 0, 1, 1);
         w.patch_elsewhere(r, l, l);
       }),
       17},
      {"definition at the stream's end", with_tail([](OldFileWriter& w) {
         // The position equals the stream's end: it is not beyond it, but no record begins there.
         const int32_t r = w.elsewhere("X");
         w.patch_elsewhere(r, w.here(), w.here());
       }),
       17},
      {"block end without a begin", with_tail([](OldFileWriter& w) { w.end(); }), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int result = convert(c.bytes, 0);
    EXPECT_EQ(result, kOldConversionFailed);
    // Message 11 stands alone, while the others used here name the file.
    const std::string expected = c.message == 11 ? lookup_message(75, 11) : message(c.message, path_);
    EXPECT_TRUE(printed(expected)) << expected;
    EXPECT_EQ(read_file(path_), c.bytes) << "the original stays as it was";
    EXPECT_FALSE(exists(tempPath("old.bak")));
    EXPECT_FALSE(exists(path_ + ".0.converted"));
    EXPECT_EQ(g_current_database, db_);
  }
  // The good file itself converts.
  EXPECT_EQ(convert(good, 0), kOldConversionDone);
  // A version 0 file is reported with message 13, where the version 2 file above gets message 14.
  EXPECT_TRUE(printed(message(13, tempPath("old.bak"))));
}

TEST_F(OldDrawingReaderTest, BackupNameThatCannotBeTakenLeavesTheOriginalAndTheConvertedFile) {
  OldFileWriter w(0);
  w.line(0, 0, 2, 2);
  const Bytes original = w.finish();
  // A directory with a file in it holds the backup name: the rename onto it fails.
  const std::string backup = tempPath("old.bak");
  ASSERT_EQ(::mkdir(backup.c_str(), 0700), 0);
  write_file(backup + "/inside", {1});
  EXPECT_EQ(convert(original, 0), kOldConversionFailed);
  EXPECT_EQ(read_file(path_), original);
  const std::string converted = path_ + ".0.converted";
  ASSERT_TRUE(exists(converted));
  EXPECT_TRUE(printed(message(16, backup)));
  // Both names are reported: the backup that could not be made, and where the finished drawing now
  // lies.
  EXPECT_TRUE(printed(message(15, converted)));
  // The file left behind is a complete drawing that opens under its temporary name.
  open_converted(converted);
  EXPECT_EQ(walk(), (std::vector<Seen>{{kCoreLine, "0", 0, 0, 2, 2, ""}}));
}

TEST_F(OldDrawingReaderTest, OldFileOfAnotherNameBecomesTheDrawingOfTheDrawingExtension) {
  OldFileWriter w(1);
  w.circle(0, 0, 1);
  const Bytes original = w.finish();
  ASSERT_EQ(convert(original, 1, "legacy.old"), kOldConversionDone);
  EXPECT_EQ(read_file(tempPath("legacy.bak")), original);
  // The old name is gone: the original moved to legacy.bak and the result took legacy.trd.
  EXPECT_FALSE(exists(path_));
  EXPECT_STREQ(g_old_conversion_report.converted, tempPath("legacy.trd").c_str());
  // A drawing of that name already there is never replaced.
  const Bytes converted_before = read_file(tempPath("legacy.trd"));
  // convert writes legacy.old anew, but legacy.trd now exists from the first run. This run
  // therefore fails and leaves its result under the temporary name.
  ASSERT_EQ(convert(original, 1, "legacy.old"), kOldConversionFailed);
  EXPECT_TRUE(printed(message(15, path_ + ".0.converted")));
  EXPECT_EQ(read_file(path_), original) << "the old file keeps its name";
  EXPECT_EQ(read_file(tempPath("legacy.trd")), converted_before);
}

TEST_F(OldDrawingReaderTest, CancelStopsTheConversionAndChangesNothing) {
  OldFileWriter w(0);
  w.line(0, 0, 1, 1);
  const Bytes original = w.finish();
  // The request is already pending when the conversion starts, so the test does not depend on
  // timing.
  request_cancel();
  EXPECT_EQ(convert(original, 0), kOldConversionCancelled);
  EXPECT_TRUE(printed(lookup_message(75, 2)));
  EXPECT_EQ(read_file(path_), original);
  EXPECT_FALSE(exists(tempPath("old.bak")));
  // Without the convert flag only the notice is given.
  printed_lines().clear();
  EXPECT_EQ(read_old_version_file(path_.c_str(), 0, 0), kOldConversionFailed);
  EXPECT_TRUE(printed(message(1, path_)));
}

TEST_F(OldDrawingReaderTest, TheOpenerConvertsAnOldDrawingAndOpensTheResult) {
  // With the converter registered, opening the old file is a single call: it converts the file,
  // moves the original to opened.bak and returns the new drawing's database.
  set_old_version_converter(convert_old_drawing_for_open);
  OldFileWriter w(0);
  w.line(3, 3, 4, 4);
  path_ = tempPath("opened.trd");
  write_file(path_, w.finish());
  DatabaseFacade* d = nullptr;
  ASSERT_EQ(open_database_file(&d, path_.c_str(), 0), 0);
  opened_.push_back(d);
  // The opener does not replace the current database here, so the test switches to the new one
  // itself, closing the entity first as open_converted does.
  close_current_entity();
  leave_current_database(g_current_database_impl);
  make_database_current(database_impl_of(d), 1);
  EXPECT_EQ(walk(), (std::vector<Seen>{{kCoreLine, "0", 3, 3, 4, 4, ""}}));
  EXPECT_TRUE(exists(tempPath("opened.bak")));
}

}  // namespace
}  // namespace tracery
