/*
 * Reads linetype, layer, text style, coordinate system and application name tables from an
 * interchange file into the current drawing. A keyword picks a table description, whose field list
 * drives how each group is matched, stored and checked in a core record buffer; a record that
 * passes replaces the one of its name or is appended. The group reader's current group is the
 * state shared between the loops: each stops on a group 0, and the next step starts from that
 * group. Linetypes must be stored before the layers that name them. Fonts and the header's current
 * names work on records already stored, so they come after the tables.
 */
#include "files/interchange_older_tables.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "api/facade.h"
#include "annotation/font_services.h"
#include "api/table_facade.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "drawing/table_kinds.h"
#include "files/interchange_format.h"
#include "files/interchange_reader.h"
#include "files/interchange_tables.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"

namespace tracery {

namespace {

// The message group that the numbers passed to print_line belong to.
constexpr int kReaderGroup = 158;
// Bounds the per-field counters in read_record; field_count stops the program on a longer list.
constexpr int kTriplesLimit = 60;
// A layer or linetype name holding a '|' is accepted only with this bit set; application names
// have it cleared.
constexpr uint8_t kFlagDependent = 0x10;
constexpr uint8_t kFlagReferenced = 0x20;
// An absolute tolerance, used both for the axis lengths and for their dot product.
constexpr double kAxisTolerance = 1e-8;

// One field of a record: the group code it is filed under (bytes ten above the code written, 2D
// points under their x code) and where its value goes in the core record.
struct FieldTriple {
  int16_t code;
  // Finds the field inside a raw record buffer, so one storing routine serves every record type.
  void* (*slot)(uint8_t* record);
  size_t size;  // texts: the buffer size
};

// The record size must be that of the type read_older_interchange_table constructs for this kind,
// since the buffer is allocated from it.
struct OlderTableDescriptor {
  const char* keyword;
  int kind;
  size_t record_size;
  const FieldTriple* fields;
};

// A lambda without captures converts to the plain function pointer of the triple, and the size
// comes from the member itself, so a changed buffer length is followed here without an edit.
#define TR_FIELD(code, type, member) \
  {code, [](uint8_t* r) -> void* { return &reinterpret_cast<type*>(r)->member; }, sizeof(static_cast<type*>(nullptr)->member)}
// For one part of an array member; the size is given by hand: 16 for an x and y pair, 8 for a lone
// z.
#define TR_PART(code, type, member, first, size) \
  {code, [](uint8_t* r) -> void* { return &reinterpret_cast<type*>(r)->member[first]; }, size}

// Group 49 is listed for its place in the record, but read_record handles it before the general
// matching because it repeats.
const FieldTriple kLinetypeFields[] = {
    TR_FIELD(3, CoreLinetypeRecord, description),   TR_FIELD(82, CoreLinetypeRecord, alignment),
    TR_FIELD(83, CoreLinetypeRecord, dashCount),    TR_FIELD(40, CoreLinetypeRecord, patternLength),
    TR_FIELD(49, CoreLinetypeRecord, dashLengths),  {0, nullptr, 0},
};
// The linetype index must stay the second entry: read_record counts a group 6 in matched[1]. A
// layer therefore needs either group 6 or group 61, and giving both is refused as a duplicate.
const FieldTriple kLayerFields[] = {
    TR_FIELD(62, CoreLayerRecord, colour), TR_FIELD(61, CoreLayerRecord, linetypeIndex), {0, nullptr, 0}};
// Only the second font (4) has a default; a style lacking another of these fields is refused.
const FieldTriple kTextStyleFields[] = {
    TR_FIELD(40, CoreTextStyleRecord, fixedHeight),  TR_FIELD(41, CoreTextStyleRecord, widthFactor),
    TR_FIELD(50, CoreTextStyleRecord, obliqueAngle), TR_FIELD(81, CoreTextStyleRecord, generationFlags),
    TR_FIELD(42, CoreTextStyleRecord, lastHeight),   TR_FIELD(3, CoreTextStyleRecord, fontName),
    TR_FIELD(4, CoreTextStyleRecord, bigFontName),   {0, nullptr, 0},
};
// The coordinate system's points: x and y as 2D fields, z apart.
const FieldTriple kCoordSysFields[] = {
    TR_PART(10, CoreCoordSysRecord, origin, 0, 16), TR_PART(30, CoreCoordSysRecord, origin, 2, 8),
    TR_PART(11, CoreCoordSysRecord, xAxis, 0, 16),  TR_PART(31, CoreCoordSysRecord, xAxis, 2, 8),
    TR_PART(12, CoreCoordSysRecord, yAxis, 0, 16),  TR_PART(32, CoreCoordSysRecord, yAxis, 2, 8),
    {0, nullptr, 0},
};
// Just the terminator: a name and flags are all such a record stores.
const FieldTriple kAppNameFields[] = {{0, nullptr, 0}};

#undef TR_FIELD
#undef TR_PART

const OlderTableDescriptor kOlderTables[] = {
    {"LINETYPE", kTableKindLinetype, sizeof(CoreLinetypeRecord), kLinetypeFields},
    {"LAYER", kTableKindLayer, sizeof(CoreLayerRecord), kLayerFields},
    {"TEXT_STYLE", kTableKindTextStyle, sizeof(CoreTextStyleRecord), kTextStyleFields},
    {"COORDINATE_SYSTEM", kTableKindCoordinateSystem, sizeof(CoreCoordSysRecord), kCoordSysFields},
    {"APP_NAME", kTableKindAppName, sizeof(CoreAppNameRecord), kAppNameFields},
};

// The comparison is exact, case included, and the name must not be null.
const OlderTableDescriptor* find_table(const char* name) {
  for (const OlderTableDescriptor& t : kOlderTables)
    if (std::strcmp(t.keyword, name) == 0) return &t;
  return nullptr;
}

// Counts up to the entry of code 0, which each field list must end with.
int field_count(const FieldTriple* fields) {
  int n = 0;
  while (fields[n].code) ++n;
  // A longer list would write past the counters of read_record.
  if (n > kTriplesLimit) fatal_error("an interchange table has %d fields", n);
  return n;
}

// The callers write "return print_line(n), 0": the message is printed and the comma expression
// yields the failure value.
void print_line(int id) { print_message("%s\n", lookup_message(kReaderGroup, id)); }
void print_line(int id, const char* text) {
  const char* format = lookup_message(kReaderGroup, id);
  // The message serves as a format only when it holds exactly the one conversion that fits the
  // argument; otherwise it is printed as plain text and the argument is dropped.
  if (format_has_one_conversion(format, 's')) print_formatted(format, text);
  else print_message("%s", format);
  print_message("\n");
}
void print_line(int id, int number) {
  const char* format = lookup_message(kReaderGroup, id);
  if (format_has_one_conversion(format, 'd')) print_formatted(format, number);
  else print_message("%s", format);
  print_message("\n");
}

// The code as the file writes it.
int message_code(int code) { return (code >= 80 && code <= 89) || (code >= 180 && code <= 189) ? code - 10 : code; }

// The triple a group belongs to, or -1.
int match_triple(const FieldTriple* fields, int count, int code) {
  // Example: group 20 belongs to the triple 10 as its y value, and group 71 to the triple 81 as a
  // byte field.
  for (int i = 0; i < count; ++i) {
    const int u = fields[i].code;
    if (code == u) return i;
    if (u >= 10 && u <= 19 && code == u + 10) return i;
    if (((u >= 80 && u <= 89) || (u >= 180 && u <= 189)) && code == u - 10) return i;
  }
  return -1;
}

// Stores the group's value into the field by the decade of its code: 1, or 0 for a value that
// does not fit (158:26 for a field of a kind this reader does not store).
int store_field(const FieldTriple& f, uint8_t* record, InterchangeGroupReader* reader, int* count) {
  // The decade is taken from the code in the table, not the one in the file: a group 73 arrives
  // here as 83 and is stored as a byte.
  auto* at = static_cast<uint8_t*>(f.slot(record));
  const int decade = f.code / 10;
  switch (decade) {
    case 0: {
      const char* text = reader->text();
      const size_t n = std::strlen(text);
      // The text needs room for its terminator too; one that is too long is refused, not cut.
      if (n >= f.size) return 0;
      // Clearing the whole buffer leaves nothing of a former value behind the text.
      std::memset(at, 0, f.size);
      std::memcpy(at, text, n);
      return 1;
    }
    case 1: {
      const double v = reader->real();
      // Group 11 goes to the first double and group 21 to the second, both through the triple 11.
      std::memcpy(at + (reader->code() >= 20 ? sizeof(double) : 0), &v, sizeof v);
      return 1;
    }
    case 3:
    case 4:
    case 14: {
      const double v = reader->real();
      std::memcpy(at, &v, sizeof v);
      return 1;
    }
    case 5: {
      const double turn = 2.0 * M_PI;
      // fmod keeps the sign of its argument, so a negative rest is moved up by one turn: -1.5708
      // becomes about 4.7124.
      double v = std::fmod(reader->real(), turn);
      if (v < 0) v += turn;
      std::memcpy(at, &v, sizeof v);
      return 1;
    }
    case 6:
    case 7:
    case 17:
    case 27: {
      const int16_t v = static_cast<int16_t>(reader->integer());
      std::memcpy(at, &v, sizeof v);
      *count = v;
      return 1;
    }
    case 8:
    case 18:
    case 28: {
      // Checked before the narrowing, which would otherwise turn 256 into 0.
      if (reader->integer() < 0 || reader->integer() > 255) return 0;
      const uint8_t v = static_cast<uint8_t>(reader->integer());
      *at = v;
      *count = v;
      return 1;
    }
    default:
      // None of the five field lists has such a code. A list extended with one gets this message
      // and then 158:19 from read_record.
      print_line(26, f.code);
      return 0;
  }
}

// The default of a field a record left out: 1 when set, 0 when the field has none.
int set_default(const OlderTableDescriptor& table, const FieldTriple& f, uint8_t* record) {
  const double zero = 0.0, one = 1.0;
  // A coordinate system without points becomes the standard one: origin 0,0,0, x axis 1,0,0 and y
  // axis 0,1,0. The z parts are triples of their own and are defaulted separately.
  if (table.kind == kTableKindCoordinateSystem) {
    double* p = static_cast<double*>(f.slot(record));
    switch (f.code) {
      case 10: p[0] = zero, p[1] = zero; return 1;
      case 11: p[0] = one, p[1] = zero; return 1;
      case 12: p[0] = zero, p[1] = one; return 1;
      case 30:
      case 31:
      case 32: *p = zero; return 1;
      default: return 0;
    }
  }
  // A style without a second font gets an empty name, which load_style_font takes as no font.
  if (table.kind == kTableKindTextStyle && f.code == 4) {
    std::memset(f.slot(record), 0, f.size);
    return 1;
  }
  return 0;
}

// The code is shown as the file writes it: a linetype without its dash count is reported as
// missing 73, not 83.
int fail_missing(const OlderTableDescriptor& table, int code) {
  print_line(table.kind == kTableKindCoordinateSystem ? 33 : 34, message_code(code));
  return 0;
}

// Opens a table of the current database for read.
TableFacade* open_current_table(int kind, DbObjectFacade** opened) {
  *opened = open_table(current_table_id(kind), 0);
  // The cast can give null although an object was opened, so callers must close the object in
  // *opened whatever this returns.
  return *opened ? dynamic_cast<TableFacade*>(*opened) : nullptr;
}

// The index of a text-style record of a shape file with that font file, or -1.
int shape_style_with_font(const ObjectId* table, const char* font) {
  const int count = table_record_count(table);
  auto style = std::make_unique<CoreTextStyleRecord>();
  for (int i = 0; i < count; ++i) {
    // Passes over records that cannot be read, those with bit 0x80, and ordinary text styles,
    // which lack bit 1.
    if (!get_table_record(table, i, style.get()) || (style->flags & 0x80) || !(style->flags & 1)) continue;
    if (std::strcmp(style->fontName, font) == 0) return i;
  }
  return -1;
}

// Reads the groups of one record from the group after its record word up to the next group 0
// into the record buffer, checks it and stores it: 1, or 0 after a failure.
int read_record(InterchangeGroupReader* reader, const OlderTableDescriptor& table, uint8_t* record,
                const char* current_layer) {
  const int count = field_count(table.fields);
  // How often each triple was met, by its place in the field list; the checks for duplicates and
  // omissions both rest on it.
  int matched[kTriplesLimit] = {};
  int names = 0, flag_groups = 0;
  // dash is -1 until the dash count is read, then the number of dashes stored so far.
  int dash = -1, dash_count = 0, after_dash = 0;
  char name[kCoreNameSize] = {};
  // Every core record type must begin with this head, as the name and flags are written through
  // it.
  auto* head = reinterpret_cast<CoreRecordHead*>(record);
  for (;;) {
    if (!reader->readGroup()) return print_line(18), 0;
    const int code = reader->code();
    if (code == 0) break;
    // Once a dash has been read, only further dashes or the end of the record may follow.
    if (after_dash && code != 49) return print_line(128), 0;
    after_dash = 0;
    if (code == 2) {
      ++names;
      const char* text = reader->text();
      const bool may_separate = table.kind == kTableKindLayer || table.kind == kTableKindLinetype;
      // An empty name is let through for a text style for now: the flags that decide whether it is
      // allowed may come later in the record.
      const bool empty_style = table.kind == kTableKindTextStyle && !text[0];
      if (std::strlen(text) >= sizeof name || (!empty_style && !check_name_characters(text, may_separate ? 1 : 0)))
        return print_line(19), 0;
      copy_text_bounded(name, text, sizeof name - 1);
      continue;
    }
    if (code == 70) {
      ++flag_groups;
      // Example: a layer's 0xB1 loses 0x20 and then 0x80, and is stored as 0x11. Bit 0x80 must not
      // come from the file, because the style scans here skip records that carry it.
      int flags = reader->integer() & 0xff & ~kFlagReferenced;
      if (table.kind == kTableKindAppName) flags &= ~kFlagDependent;
      head->flags = static_cast<uint8_t>(flags & 0x7f);
      head->referenceIndex = -1;
      continue;
    }
    // Handles, subclass markers and references are passed over here; match_triple would find no
    // field for them and the record would be refused.
    if (code == 100 || code == 105 || code == 5 || (code >= 330 && code <= 369)) continue;
    if (code == 6 && table.kind == kTableKindLayer) {
      const char* linetype = reader->text();
      auto found = std::make_unique<CoreLinetypeRecord>();
      // A linetype name with a '|' is not looked up and takes index 0; any other name must already
      // be in the linetype table.
      int index = std::strchr(linetype, '|') ? 0 : find_table_record(current_table_id(kTableKindLinetype), linetype, found.get());
      if (index < 0) return print_line(22, linetype), 0;
      auto* layer = reinterpret_cast<CoreLayerRecord*>(record);
      layer->linetypeIndex = static_cast<int16_t>(index);
      if (++matched[1] > 1) return print_line(35, 6), 0;  // the linetype index field
      continue;
    }
    if (code == 49 && table.kind == kTableKindLinetype) {
      // The dash count must come before the first dash.
      if (dash < 0) return print_line(23), 0;
      // With a count of 2, the third dash stops here, before it is written.
      if (dash >= dash_count) return print_line(24), 0;
      if (dash_count > kCoreMaxDashes) return print_line(25, dash_count), 0;
      reinterpret_cast<CoreLinetypeRecord*>(record)->dashLengths[dash++] = reader->real();
      after_dash = 1;
      continue;
    }
    const int t = match_triple(table.fields, count, code);
    if (t < 0) return print_line(27, code), 0;
    // A point's x and y are counted in one triple, so two groups are expected for it.
    const int twice = table.fields[t].code >= 10 && table.fields[t].code <= 19 ? 2 : 1;
    if (++matched[t] > twice) return print_line(35, message_code(table.fields[t].code)), 0;
    int value = 0;
    if (!store_field(table.fields[t], record, reader, &value)) return print_line(19), 0;
    if (table.kind == kTableKindLinetype && table.fields[t].code == 83) {
      // Refused before the count is used, which keeps the dash writes within the array.
      if (value > kCoreMaxDashes) return print_line(25, value), 0;
      dash_count = value;
      dash = 0;
    }
  }
  // The record is whole: one name, one flags group, every field once or its default.
  if (names == 0) return print_line(28), 0;
  if (names > 1) return print_line(29), 0;
  if (flag_groups == 0) return print_line(30), 0;
  if (flag_groups > 1) return print_line(31), 0;
  // Only a shape file's style (bit 1) may go without a name.
  if (table.kind == kTableKindTextStyle && !name[0] && !(head->flags & 1)) return print_line(20), 0;
  if ((table.kind == kTableKindLayer || table.kind == kTableKindLinetype) && std::strchr(name, '|') &&
      !(head->flags & kFlagDependent))
    return print_line(21), 0;
  // A field met as often as wanted passes, and one not met at all needs a default. A point with
  // just one of its two groups is refused even though it has a default, so no half-given point is
  // filled in.
  for (int i = 0; i < count; ++i) {
    const FieldTriple& f = table.fields[i];
    // The number of dashes varies; it is compared with the count below.
    if (f.code == 49) continue;
    const int want = f.code >= 10 && f.code <= 19 ? 2 : 1;
    if (matched[i] == want) continue;
    if (matched[i] != 0 || !set_default(table, f, record)) return fail_missing(table, f.code);
  }
  if (table.kind == kTableKindLinetype) {
    auto* linetype = reinterpret_cast<CoreLinetypeRecord*>(record);
    if (dash != dash_count) return print_line(24), 0;
    // The unused places of the pattern are set to zero rather than left to what the record held.
    for (int i = dash_count; i < kCoreMaxDashes; ++i) linetype->dashLengths[i] = 0.0;
  }
  if (table.kind == kTableKindCoordinateSystem) {
    auto* system = reinterpret_cast<CoreCoordSysRecord*>(record);
    if (!coordsys_axes_valid(system->xAxis, system->yAxis)) return print_line(36), 0;
  }
  copy_text_bounded(head->name, name, sizeof head->name - 1);
  // A record of a name the table has replaces it; a shape file's style is one per font file.
  const ObjectId* id = current_table_id(table.kind);
  // The literal 0 selects the overload for numbers, so the message is printed with 0 as its code.
  if (!id) return print_line(34, 0), 0;
  // Receives the record found by name; just the index is used, and the new record is not merged
  // with it.
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[table.record_size]());
  int index = -1;
  // A shape file's style is looked for by its font file first and by its name, if it has one, only
  // when that finds nothing.
  if (table.kind == kTableKindTextStyle && (head->flags & 1))
    index = shape_style_with_font(id, reinterpret_cast<CoreTextStyleRecord*>(record)->fontName);
  if (index < 0 && name[0]) index = find_table_record(id, name, scratch.get());
  // The index one past the last record appends.
  if (index < 0) index = table_record_count(id);
  if (put_table_record(id, index, record) != StatusOk) return print_line(19), 0;
  if (table.kind == kTableKindLayer) {
    // Every stored layer can change what the maps were built from, so they are refreshed per
    // record.
    refresh_layer_maps();
    // Drawing goes on a frozen current layer unseen: said, and the import goes on.
    if ((head->flags & 1) && current_layer && std::strcmp(name, current_layer) == 0) {
      print_line(38, name);
      reader->reportPosition(1);
    }
  }
  return 1;
}

// Loads one font file of a text style (wanted: the font kinds); an empty name is no font. A
// name the font look-up gives back changed (normalised, or the name of the loaded file) is
// stored into the record. 1, or 0 when the font cannot be found (158:39 with its name).
int load_style_font(const ObjectId* table, int index, CoreTextStyleRecord* style, char* font, size_t size,
                    int wanted) {
  if (!font[0]) return 1;
  // Keeps the name as the file gave it, since the look-up may overwrite the font buffer; it serves
  // the message and the comparison below.
  char asked[kCoreFontNameSize];
  copy_text_bounded(asked, font, sizeof asked - 1);
  const int loaded = load_font_by_name(font, size, wanted, 0);
  if (loaded == 0) {
    print_line(39, asked);
    return 0;
  }
  // font must point into *style: storing the whole record is what carries the changed name into
  // the table.
  if (loaded < 0 && std::strcmp(asked, font) != 0 && put_table_record(table, index, style) != StatusOk)
    return print_line(19), 0;
  return 1;
}

// Makes a new record from record 0 of the table with that name, appended: its index, or -1.
template <typename Record>
int append_copy_of_first(int kind, const char* name) {
  const ObjectId* id = current_table_id(kind);
  auto record = std::make_unique<Record>();
  // The table needs a record 0 to copy from; without one nothing is made.
  if (!id || !get_table_record(id, 0, record.get())) return -1;
  // Cleared first so that no end of a longer old name stays behind the new one.
  std::memset(record->name, 0, sizeof record->name);
  copy_text_bounded(record->name, name, sizeof record->name - 1);
  // The copy does not inherit the first record's flags.
  record->flags = 0;
  const int index = table_record_count(id);
  return put_table_record(id, index, record.get()) == StatusOk ? index : -1;
}

// Sets a header reference variable to the record of the name: 1, or 0 when there is none.
int make_current(int kind, const char* variable, const char* name) {
  DbObjectFacade* opened = nullptr;
  TableFacade* table = open_current_table(kind, &opened);
  ObjectId id;
  const bool found = table && table->getIdByName(name, &id, 0) == StatusOk && !id.isNull();
  // Closed before any of the tests below can return, so the table does not stay open after a
  // failed look-up.
  if (opened) opened->close();
  const HeaderVariableDescriptor* row = find_header_variable(variable);
  if (!found || !row || !g_current_database) return 0;
  HeaderValue value;
  value.id = id;
  return row->set(*g_current_database->databaseImpl()->headerVariables(), value) == StatusOk;
}

}  // namespace

// Null is answered with 0 here, before find_table would compare it.
int is_older_interchange_table(const char* name) { return name && find_table(name) ? 1 : 0; }

// 1 when both axes have unit length and are perpendicular. An x axis of length 1.00001 is off by
// 1e-5 and fails; a NaN fails as well, since its comparisons are false.
int coordsys_axes_valid(const double x[3], const double y[3]) {
  const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  const double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  const double dot = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  return std::fabs(lx - 1.0) < kAxisTolerance && std::fabs(ly - 1.0) < kAxisTolerance &&
         std::fabs(dot) < kAxisTolerance;
}

// Stops with 0 at the first font that cannot be found; names already stored for earlier styles
// stay.
int load_older_table_fonts() {
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  const int count = table ? table_record_count(table) : 0;
  auto style = std::make_unique<CoreTextStyleRecord>();
  for (int i = 0; i < count; ++i) {
    if (!get_table_record(table, i, style.get()) || (style->flags & 0x80)) continue;
    // Bit 1 decides whether the main font is sought as a shape file or as a text font.
    const int main_kind = (style->flags & 1) ? kWantShapeFile : kWantTextFont;
    if (!load_style_font(table, i, style.get(), style->fontName, sizeof style->fontName, main_kind)) return 0;
    if (!load_style_font(table, i, style.get(), style->bigFontName, sizeof style->bigFontName,
                         kWantSecondFont | kWantTextFont))
      return 0;
  }
  return 1;
}

// Starts with the table's head groups still unread and ends with the table's end word as the
// current group. After a failure the records stored before it remain in the drawing.
int read_older_interchange_table(InterchangeGroupReader* reader, const char* name, const char* current_layer) {
  const OlderTableDescriptor* table = find_table(name);
  if (!table) return print_line(13, name), 0;
  // The table head: its count and the other head groups are passed over.
  for (;;) {
    if (!reader->readGroup()) return print_line(15), 0;
    const int code = reader->code();
    if (code == 0) break;
    if (code != 5 && code != 70 && code != 100 && code != 105 && !(code >= 330 && code <= 369))
      return print_line(14, code), 0;
  }
  // Raw bytes reused for every record. They are freed without running a destructor, so the record
  // types must not own anything.
  std::unique_ptr<uint8_t[]> record(new uint8_t[table->record_size]);
  for (;;) {
    // The current group is the 0 that ended the head or the previous record; its text tells
    // whether another record follows.
    if (reader->code() != 0) return print_line(16), 0;
    if (std::strcmp(reader->text(), kIxTableEnd) == 0) return 1;
    if (std::strcmp(reader->text(), table->keyword) != 0) return print_line(17), 0;
    // Each record starts from the defaults of its kind.
    switch (table->kind) {
      case kTableKindLinetype: new (record.get()) CoreLinetypeRecord(); break;
      case kTableKindLayer: new (record.get()) CoreLayerRecord(); break;
      case kTableKindTextStyle: new (record.get()) CoreTextStyleRecord(); break;
      case kTableKindCoordinateSystem: new (record.get()) CoreCoordSysRecord(); break;
      default: new (record.get()) CoreAppNameRecord(); break;
    }
    // Leaves the reader on the next group 0, which the loop tests without reading again.
    if (!read_record(reader, *table, record.get(), current_layer)) return 0;
  }
}

// Returns 0, or 5, 6 or 12 when the layer, text style or linetype could not be made current. An
// empty name leaves its variable alone, and names set before a failure stay set.
int apply_header_table_names(const OlderHeaderNames& names) {
  if (!names.layer.empty() && !make_current(kTableKindLayer, "currentLayerId", names.layer.c_str())) {
    // A frozen layer cannot become current: the table reader said so, and the drawing's current
    // layer stays.
    CoreLayerRecord layer;
    // Only a layer that exists and is frozen is forgiven; a missing one, or one refused while not
    // frozen, fails. Unlike the two names below, a missing layer is not made.
    if (find_table_record(current_table_id(kTableKindLayer), names.layer.c_str(), &layer) < 0 || !(layer.flags & 1))
      return 5;
  }
  if (!names.text_style.empty()) {
    const char* style = names.text_style.c_str();
    // Checked before the look-up because the name may be given to a new record.
    if (!check_name_characters(style, 0)) return 6;
    if (!make_current(kTableKindTextStyle, "currentTextStyleId", style)) {
      // A style the table lacks is made from the first record, and then made current by a second
      // try.
      if (append_copy_of_first<CoreTextStyleRecord>(kTableKindTextStyle, style) < 0 ||
          !make_current(kTableKindTextStyle, "currentTextStyleId", style))
        return 6;
    }
  }
  if (!names.linetype.empty()) {
    const char* linetype = names.linetype.c_str();
    if (!check_name_characters(linetype, 0)) return 12;
    if (!make_current(kTableKindLinetype, "currentLinetypeId", linetype)) {
      if (append_copy_of_first<CoreLinetypeRecord>(kTableKindLinetype, linetype) < 0 ||
          !make_current(kTableKindLinetype, "currentLinetypeId", linetype))
        return 12;
    }
  }
  return 0;
}

}  // namespace tracery
