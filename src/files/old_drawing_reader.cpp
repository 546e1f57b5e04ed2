/*
 * Reads a drawing in one of three old formats and rebuilds it in a new database, which is then
 * saved as a current drawing. read_old_version_file drives the work: after the header it
 * alternates next_old_entity, which finds the next record, with convert_old_entity, which builds
 * it in the shared current-entity record and appends it. Block definitions may lie elsewhere in
 * the stream or inside each other, so the reading order follows positions kept in the Converter.
 * finish_old_conversion saves under a temporary name and then renames both files. The database
 * that was current before is made current again after success, failure or cancelling.
 */
#include "files/old_drawing_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "annotation/font_services.h"
#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "core/startup.h"
#include "files/drawing_save.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "drawing/header_section.h"
#include "foundation/messages.h"
#include "foundation/owned_stream.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"

namespace tracery {

// Cleared when a conversion starts and filled as it goes. The converted name is first that of the
// temporary file and becomes the drawing's own once both renames have worked.
OldConversionReport g_old_conversion_report;

namespace {

constexpr int kGroup = 75;
constexpr int kNotConvertibleId = 1;
constexpr int kCancelledId = 2;
constexpr int kFailedId = 3;
constexpr int kUnmappedShapeId = 8;
constexpr int kNestedBeginId = 9;
constexpr int kDefinedTwiceId = 10;
constexpr int kEndWithoutBeginId = 11;
constexpr int kNeverDefinedId = 12;
constexpr int kConvertedId = 13;
constexpr int kConvertedCheckId = 14;
constexpr int kConvertedKeptId = 15;
constexpr int kBackupFailedId = 16;
constexpr int kDamagedId = 17;

constexpr size_t kSignatureSize = 12;
constexpr int kLayerColourCount = 256;
constexpr int16_t kOldLayerZero = 127;
constexpr int16_t kOldColourOff = 255;
constexpr int16_t kLayerColourOff = -7;
constexpr int kMaxOldText = 255;
// Texts of TR1001 and TR1002 keep their rotation in degrees.
constexpr double kOldDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr int kFirstRadianTextVersion = 2;

// The version table: signature text, header size (the last field ends there).
struct OldVersion {
  const char* signature;
  int header_size;
};
// The place in this table is the version index used all through the reader. The sizes follow from
// the header fields: 12 + 4 + 7 * 8 + 2 * 2 + 512 = 588 for the first, and one more real of 8
// bytes for each later version.
constexpr OldVersion kOldVersions[kOldVersionCount] = {{"TR1001", 588}, {"TR1002", 596}, {"TR1003", 604}};

// ---- Header fields ----------------------------------------------------------------------

enum HeaderKind { kHeaderSkip, kHeaderInt32, kHeaderInt16, kHeaderReal, kHeaderColourTable };
struct HeaderField {
  int kind;
  int bytes;
  int first_version;  // the oldest version index that has the field
};

// Destinations, by field index (see read_old_header).
constexpr HeaderField kHeaderFields[] = {
    {kHeaderSkip, 12, 0},                       // signature
    {kHeaderInt32, 4, 0},                       // end of the entity stream
    {kHeaderReal, 8, 0}, {kHeaderReal, 8, 0},   // base point
    {kHeaderReal, 8, 0}, {kHeaderReal, 8, 0},   // limits lower left
    {kHeaderReal, 8, 0}, {kHeaderReal, 8, 0},   // limits upper right
    {kHeaderReal, 8, 0},                        // text height
    {kHeaderInt16, 2, 0},                       // current layer
    {kHeaderInt16, 2, 0},                       // current colour
    {kHeaderColourTable, 2 * kLayerColourCount, 0},
    {kHeaderReal, 8, 1},                        // global linetype scale
    {kHeaderReal, 8, 2},                        // fillet radius
};

// ---- Entity records ----------------------------------------------------------------------

enum FieldKind : uint8_t { kFieldPoint = 1, kFieldLength = 2, kFieldAngle = 3, kFieldShort = 4, kFieldText = 5,
                           kFieldPosition = 6 };
struct FieldDescriptor {
  uint8_t kind;
  uint8_t slot;  // index into OldRecord::reals (a point takes slot and slot + 1) or ::shorts
};
// The first count places of fields are in use, in the order in which they stand in the file.
struct TypeDescriptor {
  uint8_t count;
  FieldDescriptor fields[5];
};
// Indexed by the magnitude of the type, with an empty place 0 so that type n stands at index n.
// Type 15 puts the position to continue at into reals[0], the position of the definition into
// reals[1], and then has the block's name.
const TypeDescriptor kTypeFields[kOldEntityTypeCount + 1] = {
    {0, {}},
    {2, {{kFieldPoint, 0}, {kFieldPoint, 2}}},                                              // 1 line
    {1, {{kFieldPoint, 0}}},                                                                // 2 point
    {2, {{kFieldPoint, 0}, {kFieldLength, 2}}},                                             // 3 circle
    {4, {{kFieldPoint, 0}, {kFieldLength, 2}, {kFieldAngle, 3}, {kFieldShort, 0}}},         // 4 shape
    {2, {{kFieldPoint, 0}, {kFieldText, 0}}},                                               // 5 old marker
    {1, {{kFieldPoint, 0}}},                                                                // 6 old dot
    {4, {{kFieldPoint, 0}, {kFieldLength, 2}, {kFieldAngle, 3}, {kFieldText, 0}}},          // 7 text
    {4, {{kFieldPoint, 0}, {kFieldLength, 2}, {kFieldAngle, 3}, {kFieldAngle, 4}}},         // 8 arc
    {4, {{kFieldPoint, 0}, {kFieldPoint, 2}, {kFieldPoint, 4}, {kFieldPoint, 6}}},          // 9 trace
    {1, {{kFieldText, 0}}},                                                                 // 10 font file
    {4, {{kFieldPoint, 0}, {kFieldPoint, 2}, {kFieldPoint, 4}, {kFieldPoint, 6}}},          // 11 solid
    {2, {{kFieldPoint, 0}, {kFieldText, 0}}},                                               // 12 block begin
    {0, {}},                                                                                // 13 block end
    {5, {{kFieldPoint, 0}, {kFieldLength, 2}, {kFieldLength, 3}, {kFieldAngle, 4}, {kFieldText, 0}}},  // 14
    {3, {{kFieldPosition, 0}, {kFieldPosition, 1}, {kFieldText, 0}}},                      // 15
};

// Eight reals hold the largest case, the four points of types 9 and 11. The members start at zero,
// so a field that a type lacks reads as 0 or as an empty text.
struct OldRecord {
  int16_t type = 0;
  int16_t layer = 0;
  double reals[8] = {};
  int16_t shorts[1] = {};
  std::string text;
};

// The converter's state while one conversion runs.
struct Converter {
  OwnedStream stream;
  long long file_size = 0;
  int version = 0;
  // The bounds of the entity stream, set by read_old_header. Every position taken from the file is
  // checked against them before it is used.
  long long section_start = 0;
  long long section_end = 0;
  // Above 0 while a definition is passed over. Records are then dropped until the ends have
  // brought it back to 0.
  int skip_depth = 0;
  // True from a block begin that was delivered until its end; definitions met in between are put
  // off.
  bool expanding = false;
  // Where reading goes on after a definition that was stored elsewhere; -1 when there is no such
  // place.
  long long return_position = -1;
  // Where reading goes on once all the definitions put off have been delivered; -1 when there is
  // no such place.
  long long outer_position = -1;
  std::vector<uint32_t> stack;  // positions of nested definitions still to deliver
  bool inside = false;          // a block definition is being built
  bool ignoring = false;        // the definition is a second one of its block: its entities are dropped
  long budget = 0;              // records that may still be read (a hostile file cannot loop)
  // Set where a read or a check fails, and not cleared again during the conversion; the driver
  // reads it to choose its message.
  bool damaged = false;
  bool obsolete = false;
  OldRecord record;
  int16_t colour_table[kLayerColourCount] = {};
  int16_t header_layer = 0;
  int16_t header_colour = 0;
  std::map<int, int> layers;               // old layer number -> layer index
  uint8_t shape_map[256] = {};             // shape number -> text style index + 1 (0: none)
  // The style of the latest text font reference, taken by the texts that follow it in the reading
  // order.
  int16_t text_style = 0;
  std::set<std::string> defined;           // blocks defined by this file
  std::set<std::string> undefined;         // blocks referred to before their definition
  std::map<std::string, int> block_indexes;  // block name in the file -> block record index
};

Converter* g_converter = nullptr;

void say(int id) {
  print_message("%s\n", lookup_message(kGroup, id));
}

// A null value prints as an empty text, which the report of a null path depends on.
void say_text(int id, const char* value) {
  const char* format = lookup_message(kGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

void say_number(int id, int value) {
  const char* format = lookup_message(kGroup, id);
  if (format_has_one_conversion(format, 'd')) print_formatted(format, value);
  else print_message("%s", format);
  print_message("\n");
}

// A short read marks the file damaged here, so the readers built on this one need only pass the
// false on.
bool read_bytes(Converter& c, void* out, size_t size) {
  if (read_records(out, size, 1, c.stream.get()) != 1) {
    c.damaged = true;
    return false;
  }
  return true;
}

// The low byte comes first in the file and is put together by hand, so the byte order of the
// machine does not matter: 2C 01 reads as 300.
bool read_i16(Converter& c, int16_t* out) {
  uint8_t b[2];
  if (!read_bytes(c, b, 2)) return false;
  *out = static_cast<int16_t>(b[0] | b[1] << 8);
  return true;
}

// The bytes are shifted as unsigned numbers, since a top byte of 128 or more would run into the
// sign bit of an int.
bool read_i32(Converter& c, int32_t* out) {
  uint8_t b[4];
  if (!read_bytes(c, b, 4)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool read_f64(Converter& c, double* out) {
  uint8_t b[8];
  if (!read_bytes(c, b, 8)) return false;
  uint64_t v = 0;
  // Goes from the last byte to the first, because the last one holds the top bits. The bits are
  // then copied into the double, as reading them through a cast pointer would break the aliasing
  // rules.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  std::memcpy(out, &v, sizeof v);
  // An infinity or a NaN is damage. Stopping it here lets later code compare and convert the
  // numbers without a test of its own.
  if (!std::isfinite(*out)) {
    c.damaged = true;
    return false;
  }
  return true;
}

// A position equal to section_end is allowed: nothing is left to read there, and next_old_entity
// takes it as the end of the stream.
bool seek_to(Converter& c, long long position) {
  if (position < c.section_start || position > c.section_end || stream_seek(c.stream.get(), position, 0) != 0) {
    c.damaged = true;
    return false;
  }
  return true;
}

// Reads one record at the stream's position. A type of 0 or beyond 15 in magnitude, a text
// longer than its bound, a position outside the entity stream or a short read mark the file
// damaged.
bool read_old_entity_record(Converter& c) {
  // Positions in the file may lead backwards, so reaching the end is not certain; the count of
  // reads is what ends a circle.
  if (--c.budget < 0) {
    c.damaged = true;
    return false;
  }
  // The record is built in a local and moved into c.record when it is complete, so a failed read
  // leaves the one before in place.
  OldRecord r;
  if (!read_i16(c, &r.type) || !read_i16(c, &r.layer)) return false;
  // A negative type has the same layout as its positive one and must be read through to reach the
  // next record. Widening to int first keeps -32768 from overflowing; it becomes 32768 and is
  // refused.
  const int magnitude = std::abs(static_cast<int>(r.type));
  if (magnitude == 0 || magnitude > kOldEntityTypeCount) {
    c.damaged = true;
    return false;
  }
  const TypeDescriptor& d = kTypeFields[magnitude];
  for (int i = 0; i < d.count; ++i) {
    const FieldDescriptor& f = d.fields[i];
    switch (f.kind) {
      case kFieldPoint:
        if (!read_f64(c, &r.reals[f.slot]) || !read_f64(c, &r.reals[f.slot + 1])) return false;
        break;
      case kFieldLength:
      case kFieldAngle:
        if (!read_f64(c, &r.reals[f.slot])) return false;
        break;
      case kFieldPosition: {
        double v = 0;
        if (!read_f64(c, &v)) return false;
        // A position is stored as a real. It has to be whole and inside the stream before it is
        // kept, as it is later cast to an integer and used for a seek.
        if (v != std::floor(v) || v < static_cast<double>(c.section_start) || v > static_cast<double>(c.section_end)) {
          c.damaged = true;
          return false;
        }
        r.reals[f.slot] = v;
        break;
      }
      case kFieldShort:
        if (!read_i16(c, &r.shorts[f.slot])) return false;
        break;
      case kFieldText: {
        int16_t n = 0;
        if (!read_i16(c, &n)) return false;
        // The bound also protects the buffer below, which has room for 255 bytes and the
        // terminator.
        if (n < 0 || n > kMaxOldText) {
          c.damaged = true;
          return false;
        }
        char text[kMaxOldText + 1];
        if (n > 0 && !read_bytes(c, text, static_cast<size_t>(n))) return false;
        text[n] = '\0';
        // The text ends at its first zero byte, even when its stored length goes on: AB, a zero
        // and CD are kept as AB.
        r.text.assign(text, std::strlen(text));
        break;
      }
      default: break;
    }
  }
  c.record = std::move(r);
  return true;
}

// A chain of definitions elsewhere (type 15) ends at a block begin; anything else is damage.
bool resolve_definition(Converter& c) {
  while (c.record.type == 15) {
    const long long definition = static_cast<long long>(c.record.reals[1]);
    // seek_to would accept the very end of the stream, but a definition needs a record to read
    // there, so this test is stricter. A chain that leads back to itself is stopped by the read
    // budget.
    if (definition >= c.section_end) {
      c.damaged = true;
      return false;
    }
    if (!seek_to(c, definition) || !read_old_entity_record(c)) return false;
  }
  // A negative type is refused here as well, so a definition that is referred to cannot be one of
  // the dropped records.
  if (c.record.type != 12) {
    c.damaged = true;
    return false;
  }
  return true;
}

// The end of a definition: the place to go on from.
bool end_definition(Converter& c) {
  // Chooses between three places. A definition stored elsewhere first goes back to its continue
  // position; then a definition put off comes next, if one waits; after the last of those, reading
  // returns to the outer position.
  c.expanding = false;
  if (c.return_position >= 0) {
    if (!seek_to(c, c.return_position)) return false;
    c.return_position = -1;
  }
  if (!c.stack.empty()) {
    // Stored for the first nested definition alone. If A holds B and C, the place after A is noted
    // when C is taken up, stays while B follows, and is returned to after B. The stack gives the
    // last one found first.
    if (c.outer_position < 0) c.outer_position = stream_tell(c.stream.get());
    const long long next = c.stack.back();
    c.stack.pop_back();
    return seek_to(c, next);
  }
  c.stack.clear();
  if (c.outer_position >= 0) {
    const long long outer = c.outer_position;
    c.outer_position = -1;
    return seek_to(c, outer);
  }
  return true;
}

// One record ready in c.record: 0; 1 at the end of the stream; -1 damaged.
int next_old_entity(Converter& c) {
  for (;;) {
    const long long position = stream_tell(c.stream.get());
    if (position < 0) return -1;
    if (position >= c.section_end) {
      // Outside a definition this is the true end of the file's entities.
      if (!c.expanding) {
        c.stack.clear();
        return 1;
      }
      // The stream ends inside a definition: its end stands in for the missing record.
      c.record = OldRecord{};
      // Handing out a made-up block end lets the converter close the block in the usual way;
      // reading then goes on at the return or outer position when there is one.
      c.record.type = 13;
      return end_definition(c) ? 0 : -1;
    }
    if (!read_old_entity_record(c)) return -1;
    const int type = c.record.type;
    // A definition stored elsewhere is followed by what comes at its continue position.
    if (type == 15 || type == -15) {
      // Moving on at once, for either sign, means that skipping or putting off such a record later
      // needs no more than a continue.
      if (!seek_to(c, static_cast<long long>(c.record.reals[0]))) return -1;
    }
    // Records of a negative type were read for their length and are now dropped.
    if (type <= 0) continue;
    // Begins and ends are counted so that the right end stops the skipping: a begin inside raises
    // 1 to 2, and its end brings it back to 1. A type 15 leaves the count alone, as its body is
    // not here.
    if (c.skip_depth > 0) {
      if (type == 12) ++c.skip_depth;
      else if (type == 13) --c.skip_depth;
      continue;
    }
    if (type != 12 && type != 15) {
      // The end is still delivered, since end_definition moves the stream and leaves c.record as
      // it is.
      if (type == 13) return end_definition(c) ? 0 : -1;
      return 0;
    }
    // A definition without a name is dropped. Type 12 has its body following, which must be
    // skipped; for type 15 the stream has already moved on.
    if (c.record.text.empty()) {
      if (type == 12) c.skip_depth = 1;
      continue;
    }
    if (c.expanding) {
      // Delivered after the definition being read ends.
      if (c.stack.size() >= static_cast<size_t>(c.file_size / 4 + 1)) {
        c.damaged = true;
        return -1;
      }
      // The end of the stream comes from a 32-bit number, so the position fits. The body that
      // follows a type 12 is skipped now and read when the position is taken up again.
      c.stack.push_back(static_cast<uint32_t>(position));
      if (type == 12) c.skip_depth = 1;
      continue;
    }
    if (type == 15) {
      // Must be stored before resolve_definition runs, because that replaces c.record, and the
      // continue position with it, by the block begin.
      c.return_position = static_cast<long long>(c.record.reals[0]);
      if (!resolve_definition(c)) return -1;
    }
    c.expanding = true;
    return 0;
  }
}

// ---- Tables --------------------------------------------------------------------------------

ObjectId record_id_at(ObjectId* table, int index) {
  // Stays null when the table is missing or cannot be opened, which the caller takes as a failure.
  ObjectId id;
  DbObjectFacade* facade = table ? open_table(table, 0) : nullptr;
  if (!facade) return id;
  if (TableImpl* impl = table_impl_of(facade)) impl->getIdAt(index, &id);
  facade->close();
  return id;
}

// The block's index, created when missing; -1 when it cannot be made. An anonymous block (a
// name of an anonymous prefix, '*U' and the like) is a record of its own for each name the file
// uses, stored under the prefix alone, as anonymous blocks are.
int block_index(Converter& c, const std::string& name) {
  // The names already met are asked first. For an anonymous block this is the one way to find its
  // record again.
  const auto known = c.block_indexes.find(name);
  if (known != c.block_indexes.end()) return known->second;
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table || name.empty() || name.size() >= static_cast<size_t>(kCoreNameSize)) return -1;
  const bool anonymous = is_anonymous_block_name(name.c_str()) != 0;
  CoreBlockRecord record;
  // An anonymous name is not searched for: *U1 and *U2 are both stored as *U, so a search could
  // merge them into one block.
  int index = anonymous ? -1 : find_table_record(table, name.c_str(), &record);
  if (index < 0) {
    CoreBlockRecord fresh;
    const std::string stored = anonymous ? name.substr(0, static_cast<size_t>(anonymous_prefix_length(name.c_str()))) : name;
    copy_text_bounded(fresh.name, stored.c_str(), sizeof fresh.name - 1);
    if (anonymous) fresh.flags = 1;
    // The count is the index after the last record, so putting a record there appends it.
    index = table_record_count(table);
    if (put_table_record(table, index, &fresh) != StatusOk) return -1;
  }
  c.block_indexes[name] = index;
  return index;
}

int old_layer_index(Converter& c, int old_number) {
  auto known = c.layers.find(old_number);
  if (known != c.layers.end()) return known->second;
  char name[16];
  // Old layers have numbers, which become names: 5 gives the layer 5, while 127 gives the layer 0.
  if (old_number == kOldLayerZero) std::snprintf(name, sizeof name, "0");
  else std::snprintf(name, sizeof name, "%d", old_number);
  const int index = layer_index_by_name(name, 0);
  if (index < 0) return -1;
  // The number may come from a damaged record, so it is checked before it indexes the table;
  // outside 0 to 255 the colour is 7.
  const int16_t colour = old_number >= 0 && old_number < kLayerColourCount ? c.colour_table[old_number] : 7;
  // get_layer_record fills the shared g_layer_record, which is changed in place and put back. A
  // colour of 0 in the old table leaves the layer's colour as it is.
  if (get_layer_record(index) && g_layer_record.colour != colour && colour != 0) {
    g_layer_record.colour = colour;
    if (put_layer_record(index) != StatusOk) return -1;
  }
  c.layers[old_number] = index;
  return index;
}

void load_old_font_reference(Converter& c) {
  std::string name = c.record.text;
  // A drive letter in front is cut off: A:TXT looks for TXT.
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  if (name.empty()) return;
  ObjectId* table = current_table_id(kTableKindTextStyle);
  if (!table) return;
  CoreTextStyleRecord existing;
  const int found = find_table_record(table, name.c_str(), &existing);
  if (found >= 0) {
    // Flag 1 marks the style of a shape file, which must not become the style of the texts that
    // follow.
    if (!(existing.flags & 1)) c.text_style = static_cast<int16_t>(found);
    return;
  }
  char font[kFontNameSize];
  copy_text_bounded(font, name.c_str(), sizeof font - 1);
  if (load_font_by_name(font, sizeof font, kWantTextFont | kWantShapeFile, 0) == 0) return;
  const VectorFont* loaded = current_main_font();
  if (!loaded) return;
  CoreTextStyleRecord style;
  copy_text_bounded(style.name, name.c_str(), sizeof style.name - 1);
  copy_text_bounded(style.fontName, name.c_str(), sizeof style.fontName - 1);
  const bool shapes = loaded->kind == kFontKindShape;
  if (shapes) style.flags = 1;
  const int index = table_record_count(table);
  // shape_map keeps index + 1 in one byte with 0 for none, so 254 is the last index that fits.
  if (index >= 255 || put_table_record(table, index, &style) != StatusOk) return;
  if (!shapes) {
    c.text_style = static_cast<int16_t>(index);
    return;
  }
  for (int glyph = 1; glyph <= 255; ++glyph) {
    // The font's offsets begin at its first glyph number: with first at 130, glyph 132 is at place
    // 2. An offset of 0 means the glyph is absent. A shape file read later takes over the numbers
    // it has.
    const int at = glyph - loaded->first;
    if (at >= 0 && static_cast<size_t>(at) < loaded->offsets.size() && loaded->offsets[static_cast<size_t>(at)] != 0)
      c.shape_map[glyph] = static_cast<uint8_t>(index + 1);
  }
}

// ---- Entities ------------------------------------------------------------------------------

void reset_current_entity() {
  close_current_entity();
  // The texts are freed before the record is overwritten, as their pointers would be lost with it.
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
}

// The entity record holds a raw pointer, so it gets a copy that outlives the old record's string.
char* malloc_text(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) fatal_error("%s", lookup_message(221, 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

int append_entity(Converter& c) {
  // An entity of a second definition counts as a success, so reading goes on, but it is neither
  // stored nor counted.
  if (c.ignoring) return 0;
  const int result = c.inside ? append_current_to_block(0) : append_current_entity_to_space(0);
  // Block begins and ends come through here too and are part of the count.
  if (result == 0) ++g_old_conversion_report.entities;
  return result;
}

// 1 to go on, 0 to stop with failure (reported).
int convert_old_entity(Converter& c) {
  const OldRecord& r = c.record;
  const int layer = old_layer_index(c, r.layer);
  if (layer < 0) return 0;
  // Runs before any field is set, so nothing of the entity before, such as its text, is carried
  // over.
  reset_current_entity();
  EntityRecord& e = g_current_entity;
  e.layer = static_cast<int16_t>(layer);
  e.type = r.type;
  switch (r.type) {
    case 1:
      e.point1 = {r.reals[0], r.reals[1], 0.0};
      e.point2 = {r.reals[2], r.reals[3], 0.0};
      return append_entity(c) == 0;
    case 3:
    case 8:
      e.centre = {r.reals[0], r.reals[1], 0.0};
      e.radius = r.reals[2];
      if (r.type == 8) {
        e.start_angle = r.reals[3];
        e.end_angle = r.reals[4];
      }
      return append_entity(c) == 0;
    case 7:
      e.text_point = {r.reals[0], r.reals[1], 0.0};
      e.text_height = r.reals[2];
      // A rotation of 90 in the first two versions becomes about 1.5708; from the third on the
      // value is taken as it is.
      e.text_rotation = c.version < kFirstRadianTextVersion ? r.reals[3] * kOldDegreesToRadians : r.reals[3];
      e.text_style = c.text_style;
      e.text = malloc_text(r.text);
      return append_entity(c) == 0;
    case 4: {
      const int number = r.shorts[0];
      // The range is tested before the number indexes the map. Mapped or not, the shape is counted
      // as passed over and the conversion goes on.
      if (number < 1 || number > 255 || c.shape_map[number] == 0) say_number(kUnmappedShapeId, number);
      ++g_old_conversion_report.passed_over;
      return 1;
    }
    case 5:
      // The marker itself is dropped, but a conversion that works then ends as kOldConversionCheck
      // instead of kOldConversionDone.
      c.obsolete = true;
      return 1;
    case 6:
      return 1;
    case 10:
      load_old_font_reference(c);
      return 1;
    case 12: {
      if (c.inside) {
        say(kNestedBeginId);
        return 0;
      }
      const int index = block_index(c, r.text);
      if (index < 0) return 0;
      // Set before the test for a second definition, because the end of that one must find a
      // definition open.
      c.inside = true;
      if (c.defined.count(r.text)) {
        // Its entities would join the first definition's: the first one stays as it is.
        say_text(kDefinedTwiceId, r.text.c_str());
        c.ignoring = true;
        return 1;
      }
      c.defined.insert(r.text);
      // A reference that came earlier is settled by this definition.
      c.undefined.erase(r.text);
      const ObjectId id = record_id_at(current_table_id(kTableKindBlock), index);
      if (id.isNull()) return 0;
      // Both are set before the begin is appended, so no target of the previous block remains and
      // the entities that follow belong to this one.
      g_block_append_target = AppendTarget{};
      g_pending_block_record = id;
      e.type = kCoreBlockBegin;
      e.base_point = {r.reals[0], r.reals[1], 0.0};
      return append_entity(c) == 0;
    }
    case 13: {
      if (!c.inside) {
        say(kEndWithoutBeginId);
        return 0;
      }
      e.type = kCoreBlockEnd;
      // Appended while inside is still true, so the end goes to the block and not to the drawing's
      // space. For a second definition ignoring is also still set, and the end is dropped with the
      // rest.
      const int result = append_entity(c);
      c.inside = false;
      c.ignoring = false;
      g_block_append_target = AppendTarget{};
      return result == 0;
    }
    case 14: {
      // The block may be defined later in the file. Its record is made now and the name noted; a
      // name still noted at the end of the stream fails the conversion.
      if (!c.defined.count(r.text)) {
        if (block_index(c, r.text) < 0) return 0;
        c.undefined.insert(r.text);
      }
      ++g_old_conversion_report.passed_over;
      return 1;
    }
    default:  // 2, 9, 11: classes not built yet
      ++g_old_conversion_report.passed_over;
      return 1;
  }
}

// ---- Header --------------------------------------------------------------------------------

// 0 read; 1 no old signature; -2 the signature cannot be read; -3 the header is cut short or
// names an entity stream outside the file.
int read_old_header(Converter& c) {
  if (stream_seek(c.stream.get(), 0, 0) != 0) return -2;
  unsigned char signature[kSignatureSize];
  if (read_records(signature, kSignatureSize, 1, c.stream.get()) != 1) return -2;
  // The version index came from the caller, so the signature must name that very version, not just
  // an old one.
  if (old_version_of_signature(signature, kSignatureSize) != c.version) return 1;
  if (stream_seek(c.stream.get(), 0, 0) != 0) return -2;
  // Filled in the order of kHeaderFields: 0 and 1 the base point, 2 to 5 the limits, 6 the text
  // height, 7 the linetype scale, 8 the fillet radius. The shorts are the current layer, then the
  // current colour.
  double reals[9] = {};
  int real_at = 0;
  int32_t end = 0;
  int16_t shorts[2] = {};
  int short_at = 0;
  for (const HeaderField& f : kHeaderFields) {
    // Reading stops at the first field that is newer than the file, so fields of later versions
    // have to stay at the end of the table.
    if (f.first_version > c.version) break;
    switch (f.kind) {
      case kHeaderSkip: {
        unsigned char skip[kSignatureSize];
        if (!read_bytes(c, skip, sizeof skip)) return -3;
        break;
      }
      case kHeaderInt32:
        if (!read_i32(c, &end)) return -3;
        break;
      case kHeaderInt16:
        if (!read_i16(c, &shorts[short_at++])) return -3;
        break;
      case kHeaderReal:
        if (!read_f64(c, &reals[real_at++])) return -3;
        break;
      case kHeaderColourTable:
        for (int16_t& colour : c.colour_table)
          if (!read_i16(c, &colour)) return -3;
        break;
      default: break;
    }
  }
  c.section_start = stream_tell(c.stream.get());
  // Checks the field table against the version's size: a first-version header must end at 588.
  if (c.section_start != kOldVersions[c.version].header_size) return -3;
  // An end equal to the start is a drawing without entities and is accepted.
  if (end < c.section_start || end > c.file_size) return -3;
  c.section_end = end;
  // Sixteen times the number of 4-byte records the file could hold, with some to spare: a file of
  // 4000 bytes gives 16 * (1000 + 16) = 16256 reads.
  c.budget = 16 * (c.file_size / 4 + 16);
  g_model_space.base_point = {reals[0], reals[1], 0.0};
  g_model_space.limits_min[0] = reals[2];
  g_model_space.limits_min[1] = reals[3];
  g_model_space.limits_max[0] = reals[4];
  g_model_space.limits_max[1] = reals[5];
  // A height or linetype scale of 0 or less is ignored and the setting keeps its value; a fillet
  // radius of 0 is accepted.
  if (reals[6] > 0.0) g_text_height = reals[6];
  if (c.version >= 1 && reals[7] > 0.0) g_global_linetype_scale = reals[7];
  if (c.version >= 2 && reals[8] >= 0.0) g_fillet_radius = reals[8];
  c.header_layer = shorts[0];
  c.header_colour = shorts[1];
  for (int16_t& colour : c.colour_table)
    if (colour == kOldColourOff) colour = kLayerColourOff;
  return 0;
}

// ---- Finishing -----------------------------------------------------------------------------

// The current table indices of the settings inside the new drawing's tables (the settings'
// defaults may name records an old file never had).
void keep_current_indices_inside() {
  // Called once when the new database becomes current and again before it is saved, when the
  // header's layer has been set and the tables have grown.
  const int layers = table_record_count(current_table_id(kTableKindLayer));
  if (g_current_layer < 0 || g_current_layer >= layers) g_current_layer = 0;
  const int styles = table_record_count(current_table_id(kTableKindTextStyle));
  if (g_current_text_style < 0 || g_current_text_style >= styles) g_current_text_style = 0;
  const int linetypes = table_record_count(current_table_id(kTableKindLinetype));
  // By layer and by block are special values outside the table and are kept as they are.
  if (g_current_linetype != kLinetypeByLayer && g_current_linetype != kLinetypeByBlock &&
      (g_current_linetype < 0 || g_current_linetype >= linetypes))
    g_current_linetype = kLinetypeByLayer;
  const int dimension_styles = table_record_count(current_table_id(kTableKindDimensionStyle));
  // -1 stands for no dimension style, so a negative value is left alone and the upper bound is the
  // one tested.
  if (g_current_dimension_style >= dimension_styles) g_current_dimension_style = -1;
  const int entries = table_record_count(current_table_id(kTableKindViewportEntity));
  if (g_current_viewport_entry < 0 || g_current_viewport_entry >= entries) g_current_viewport_entry = 0;
}

// A name beside the drawing that names nothing yet, for the converted file.
bool new_file_name(const char* path, std::string* out) {
  for (unsigned n = 0; n < 1000; ++n) {
    char name[4200];
    std::snprintf(name, sizeof name, "%s.%u.converted", path, n);
    // A higher number cannot make the name shorter, so there is no point in trying the next one.
    if (std::strlen(name) >= kTempDirectorySize) return false;
    if (::access(name, F_OK) != 0) {
      *out = name;
      return true;
    }
  }
  return false;
}

// The drawing's name with the drawing extension.
std::string drawing_name_of(const char* path) {
  std::string name = path;
  // The extension is looked for in the file part alone; a point in a directory's name, as in
  // a.b/plan, must not cut the path.
  const char* file_part = path_file_name_part(path);
  if (const char* point = path_extension_point(file_part)) name.resize(static_cast<size_t>(point - path));
  return name + "." + kDrawingExtension;
}

// Saves the converted drawing and gives it the drawing's name; the old file keeps the backup
// name. 1 done; 0 failed (reported): nothing of the old file is lost.
int finish_old_conversion(Converter& c, const char* path) {
  int ok = 1;
  // All the missing blocks are named before the conversion is given up, so the user sees the whole
  // list at once.
  for (const std::string& name : c.undefined) {
    say_text(kNeverDefinedId, name.c_str());
    ok = 0;
  }
  if (!ok) return 0;
  if (c.inside) {
    say(kFailedId);
    return 0;
  }

  // A header layer that cannot be had falls back to layer 0.
  g_current_layer = static_cast<int16_t>(old_layer_index(c, c.header_layer) < 0 ? 0 : old_layer_index(c, c.header_layer));
  if (c.header_colour >= 0 && c.header_colour <= 256) g_current_colour = c.header_colour;
  keep_current_indices_inside();
  close_current_entity();
  reset_current_entity();

  std::string converted;
  if (!new_file_name(path, &converted)) return 0;
  // Saved under the temporary name first: until the renames below, the old drawing is untouched.
  if (save_current_drawing_to(converted.c_str(), 0) != StatusOk) return 0;
  copy_text_bounded(g_old_conversion_report.converted, converted.c_str(), sizeof g_old_conversion_report.converted - 1);

  char backup[kTempDirectorySize + 8] = "";
  const std::string drawing = drawing_name_of(path);
  if (drawing_backup_name(drawing.c_str(), backup, sizeof backup) != 0) {
    say_text(kConvertedKeptId, converted.c_str());
    return 0;
  }
  // A file of the drawing's name other than the old drawing is never replaced.
  if (drawing != path && ::access(drawing.c_str(), F_OK) == 0) {
    say_text(kConvertedKeptId, converted.c_str());
    return 0;
  }
  // Closed before the rename, as nothing more is read from the old file.
  c.stream.reset();
  // The old drawing takes the backup name (an old backup is replaced in the same step); when it
  // cannot, it stays as it was and the converted drawing keeps its own name.
  if (file_rename(path, backup) != 0) {
    say_text(kBackupFailedId, backup);
    say_text(kConvertedKeptId, converted.c_str());
    return 0;
  }
  // If this rename fails, the old drawing is already under its backup name and the converted one
  // under its temporary name, so both still exist.
  if (file_rename(converted.c_str(), drawing.c_str()) != 0) {
    say_text(kConvertedKeptId, converted.c_str());
    return 0;
  }
  copy_text_bounded(g_old_conversion_report.converted, drawing.c_str(), sizeof g_old_conversion_report.converted - 1);
  say_text(c.obsolete || c.version != 0 || g_old_conversion_report.passed_over ? kConvertedCheckId : kConvertedId, backup);
  return 1;
}

}  // namespace

int old_version_of_signature(const unsigned char* bytes, size_t size) {
  if (!bytes || size < kSignatureSize) return -1;
  char text[kSignatureSize + 1];
  std::memcpy(text, bytes, kSignatureSize);
  text[kSignatureSize] = '\0';
  for (int i = kOldVersionCount - 1; i >= 0; --i) {
    const size_t n = std::strlen(kOldVersions[i].signature);
    if (std::strcmp(text, kOldVersions[i].signature) != 0) continue;
    bool zeros = true;
    // The rest of the twelve bytes must be zero: TR1002 and six zeros is index 1, while a byte
    // other than zero after the name means no old version.
    for (size_t k = n; k < kSignatureSize; ++k) zeros &= bytes[k] == 0;
    if (zeros) return i;
  }
  return -1;
}

int old_header_size(int version_index) {
  return version_index >= 0 && version_index < kOldVersionCount ? kOldVersions[version_index].header_size : 0;
}

int read_old_version_file(const char* path, int version_index, int convert) {
  g_old_conversion_report = OldConversionReport{};
  g_old_conversion_report.version_index = version_index;
  if (!path || version_index < 0 || version_index >= kOldVersionCount) {
    say_text(kNotConvertibleId, path);
    return kOldConversionFailed;
  }
  if (!convert) {
    say_text(kNotConvertibleId, path);
    return kOldConversionFailed;
  }
  Converter c;
  c.version = version_index;
  c.stream.reset(stream_open(path, "rb"));
  if (!c.stream) {
    say_text(kDamagedId, path);
    return kOldConversionFailed;
  }
  // If the size cannot be found it stays 0, and read_old_header then refuses the file because its
  // stream would end beyond that.
  if (stream_seek(c.stream.get(), 0, 2) == 0) c.file_size = stream_tell(c.stream.get());
  // The settings go back to their defaults before the header is read, since read_old_header writes
  // the file's values over them and the fields an older version lacks keep the default.
  if (g_header_defaults_taken) restore_header_variables();
  const int header = read_old_header(c);
  if (header != 0) {
    say_text(header == 1 ? kNotConvertibleId : kDamagedId, path);
    return kOldConversionFailed;
  }
  if (stream_seek(c.stream.get(), c.section_start, 0) != 0) {
    say_text(kDamagedId, path);
    return kOldConversionFailed;
  }

  // Made after the header has been accepted, so a file refused there leaves the current database
  // in place.
  DatabaseFacade* database = new_database();
  if (!database) {
    say(kFailedId);
    return kOldConversionFailed;
  }
  DatabaseImpl* impl = database->databaseImpl();
  DatabaseImpl* previous = g_current_database_impl;
  if (previous) leave_current_database(previous);
  make_database_current(impl, 0);
  keep_current_indices_inside();
  g_converter = &c;
  reset_current_entity();
  g_block_append_target = AppendTarget{};

  int result = kOldConversionFailed;
  for (;;) {
    // Asked before each record. Saving happens after the last one, so cancelling leaves no
    // converted file behind.
    if (poll_cancel()) {
      say(kCancelledId);
      result = kOldConversionCancelled;
      break;
    }
    const int next = next_old_entity(c);
    if (next == 1) {
      result = finish_old_conversion(c, path) ? kOldConversionDone : kOldConversionFailed;
      break;
    }
    // A failed conversion step without damage has no message here; the general failure message
    // below covers it.
    if (next < 0 || !convert_old_entity(c)) {
      if (c.damaged) say_text(kDamagedId, path);
      break;
    }
  }
  if (result == kOldConversionFailed) say(kFailedId);
  // The entity is closed and the shared append state cleared while the new database is still
  // current; then it is left and deleted, and the previous one comes back.
  close_current_entity();
  reset_current_entity();
  g_block_append_target = AppendTarget{};
  g_pending_block_record = kNullId;
  g_converter = nullptr;
  c.stream.reset();
  leave_current_database(impl);
  delete_database(database);
  if (previous) make_database_current(previous, 1);
  g_old_conversion_report.obsolete_seen = c.obsolete ? 1 : 0;
  // A conversion that dropped something is reported apart from a full one, so the caller can ask
  // for the result to be checked.
  if (result == kOldConversionDone && (c.obsolete || g_old_conversion_report.passed_over)) result = kOldConversionCheck;
  return result;
}

int convert_old_drawing_for_open(const char* path, int version_index, char* converted, size_t size) {
  const int result = read_old_version_file(path, version_index, 1);
  // The caller gets a file name for a result above 0 and an empty text otherwise; size - 1 leaves
  // room for the terminator.
  if (converted && size) copy_text_bounded(converted, result > 0 ? g_old_conversion_report.converted : "", size - 1);
  return result;
}

void reset_old_drawing_reader_state() {
  g_old_conversion_report = OldConversionReport{};
  g_converter = nullptr;
}
TR_REGISTER_STATE_RESET(reset_old_drawing_reader_state, kResetRankProgram)

}  // namespace tracery
