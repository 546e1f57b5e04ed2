/*
 * Audits the records of the drawing's tables, one table after another. Each live record is read
 * into a local copy, its name is tested where the name rule applies, and its fields are tested
 * through value descriptors that point into that copy. Repairs change the copy, and
 * put_table_record then stores it, so a repair counts as done only if that call succeeds. Wrong
 * and repaired names are counted in locals and added to the AuditContext when a table's pass ends
 * or is broken off, while field checks work on the context directly. Replacement names share one
 * time stamp and a running counter.
 */
#include "files/audit_tables.h"

#include <cstdio>
#include <vector>
#include <cstring>
#include <ctime>

#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "files/audit_values.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "model/database/new_database_contents.h"
#include "model/objects/table_record.h"
#include "model/values/dimension_variables.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kTableGroup = 40, kTableNameGroup = 41;
constexpr int kDuplicateId = 1, kDuplicateRenamedId = 2, kBadAppNameId = 3, kAppNameSetId = 4, kNameLabelId = 5,
              kBadCharactersId = 6;
constexpr int kFirstTableNameId = 4, kBadKindId = 15;
// Records whose flags lack this bit skip the name checks.
constexpr uint8_t kNameCheckedFlag = 0x01;
constexpr char kBadNamePrefix[] = "AUDIT_RENAMED_";
constexpr char kDuplicatePrefix[] = "AUDIT_DUPLICATE_";
constexpr char kQualifiedSeparator[] = ": ";
// The tables the audit checks, in order: every kind but the font files.
constexpr int kAuditedKinds[] = {kTableKindBlock,     kTableKindLayer,          kTableKindTextStyle,
                                 kTableKindLinetype,  kTableKindView,           kTableKindCoordinateSystem,
                                 kTableKindViewportConfig, kTableKindAppName,   kTableKindDimensionStyle,
                                 kTableKindViewportEntity};

// The date and time of the session's first new name, and the running counter.
bool g_name_clock_set = false;
// Year, month, day, hour, minute and second, taken once and then shared by later names; the
// counter is what tells those names apart.
int g_name_clock[6] = {};
int g_name_counter = 0;

const char* text(int group, int id) { return lookup_message(group, id); }

// 1 when some record of the table, erased or live, has the name.
int table_has_name(const ObjectId* table, const char* name) {
  // Erased records count as well, so a new name cannot clash with one of them. A record whose name
  // cannot be read is passed over.
  const int count = table_record_count(table);
  CoreRecordHead head;
  for (int i = 0; i < count; ++i)
    if (get_table_record_name(table, i, &head) == -1 && std::strncmp(head.name, name, kCoreNameSize) == 0) return 1;
  return 0;
}

// Every try raises the counter, so the loop moves on to another name when one is taken. The buffer
// must hold kCoreNameSize bytes.
void unused_name(const ObjectId* table, const char* prefix, char* out) {
  do make_unique_record_name(out, kCoreNameSize, prefix);
  while (table_has_name(table, out));
}

// The index of the first live record after index whose name is the same byte for byte; -1.
int later_duplicate(const ObjectId* table, int index, const char* name) {
  // Looking forward only means that the last of several equal names keeps it. With WALL at 2, 5
  // and 9, record 2 finds 5 and is renamed, record 5 finds 9 and is renamed, and 9 finds nothing.
  // Without fix mode, 2 and 5 are still reported, which makes two problems and not three.
  const int count = table_record_count(table);
  CoreRecordHead head;
  for (int i = index + 1; i < count; ++i) {
    if (get_table_record_name(table, i, &head) != -1 || (head.flags & kCoreRecordErased)) continue;
    if (std::strncmp(head.name, name, kCoreNameSize) == 0) return i;
  }
  return -1;
}

// The name checks of one record; true when the record's name was changed.
bool check_record_name(AuditContext& c, const ObjectId* table, int kind, int index, CoreRecordHead& record,
                       int single, int* names_wrong) {
  // Problems go into names_wrong and not into c.found; the caller adds them later. In fix mode a
  // name with bad characters is replaced first, and the new one is unused in the table, so the
  // duplicate test then finds nothing. Without fix mode a name that is both bad and duplicated
  // counts twice.
  bool renamed = false;
  char name[kCoreNameSize];
  if (!check_name_characters(record.name, 1)) {
    ++*names_wrong;
    // Made before the fix test because the report line shows the proposed name even when nothing
    // is changed.
    unused_name(table, kBadNamePrefix, name);
    if (!single)
      audit_report_columns(c, text(kTableGroup, kNameLabelId), record.name, text(kTableGroup, kBadCharactersId),
                           name);
    if (c.fix) {
      std::snprintf(record.name, sizeof record.name, "%s", name);
      renamed = true;
    }
  }
  if (later_duplicate(table, index, record.name) >= 0) {
    ++*names_wrong;
    char line[600];
    if (!single) {
      std::snprintf(line, sizeof line, text(kTableGroup, kDuplicateId), record.name, table_name_text(kind));
      audit_report_line(c, line, 1);
    }
    if (c.fix) {
      unused_name(table, kDuplicatePrefix, name);
      if (!single) {
        std::snprintf(line, sizeof line, text(kTableGroup, kDuplicateRenamedId), name);
        audit_report_line(c, line, 1);
      }
      // Changes the caller's copy only; the table sees the new name once the record is stored.
      std::snprintf(record.name, sizeof record.name, "%s", name);
      renamed = true;
    }
  }
  return renamed;
}

// The first application name must be the program's own (its name and the terminating zero).
// 1 when it was found wrong.
int check_application_name_record(AuditContext& c, CoreRecordHead& record, int single, bool* changed) {
  // Counting the terminating zero makes a longer name that merely begins with the program's name
  // fail the comparison, and makes the copy below end the string properly.
  const size_t length = std::strlen(kProgramAppName) + 1;
  if (std::memcmp(record.name, kProgramAppName, length) == 0) return 0;
  ++c.found;
  char line[600];
  if (!single) {
    std::snprintf(line, sizeof line, text(kTableGroup, kBadAppNameId), record.name);
    audit_report_line(c, line, 1);
  }
  if (c.fix) {
    std::memcpy(record.name, kProgramAppName, length);
    // Counted at once, unlike a new name; the caller takes it back if the record cannot be stored.
    ++c.fixed;
    *changed = true;
    if (!single) {
      std::snprintf(line, sizeof line, text(kTableGroup, kAppNameSetId), record.name);
      audit_report_line(c, line, 1);
    }
  }
  return 1;
}

// The fields of each table kind: where they live in the record, what they must hold and what
// replaces them. Kinds without an entry here have no field checks.
using Descriptors = std::vector<ValueDescriptor>;

// Descriptors keep the addresses of these constants as limits and defaults, so they live at
// namespace scope and outlast the functions that build the lists.
const double kZero = 0.0, kOne = 1.0, kLens = 50.0;
const double kOrigin[3] = {0.0, 0.0, 0.0}, kUnitX[3] = {1.0, 0.0, 0.0}, kUnitY[3] = {0.0, 1.0, 0.0},
             kUnitZ[3] = {0.0, 0.0, 1.0};
const AuditRealRange kUnitRange{0.0, 1.0};
const int16_t kLayerColourDefault = 7, kIndexZero = 0;
// Handed to readable_table_index by address, as the table kind the index must belong to.
const int kLinetypeKind = kTableKindLinetype;

// A layer's colour: 1..255, negative while the layer is off.
int layer_colour_valid(const void* value, const void*) {
  // 7 and -7 both pass, as do 255 and -255; 0, 256 and -256 fail.
  const int16_t v = *static_cast<const int16_t*>(value);
  return v != 0 && v >= -255 && v <= 255 ? 1 : 0;
}

enum DomainText { kAnyNumber = 1, kAboveZero = 2, kZeroOrMore = 3, kNotZeroVector = 4, kUnitVector = 5,
                  kLayerColourText = 6, kLinetypeIndexText = 7, kUnitRangeText = 8,
                  kStandardValueText = 14, kNotDependentText = 15,
                  kTextStyleIndexText = 18 };

// The descriptor points into the record itself, so a repair writes straight to the caller's copy
// and the list must not outlive that record. Note the order at the end: first what the test
// compares with, then the value that replaces a failing one.
ValueDescriptor real_field(const char* name, double* v, int domain_text, AuditValidator test, const void* domain,
                           const double* fallback) {
  return {name, v, AuditValueKind::Real, domain_text, test, domain, fallback, reset_to_default};
}
// These tests get a null domain, so this helper suits only point tests that need no limit.
ValueDescriptor point_field(const char* name, double* v, int domain_text, AuditValidator test, const double* fallback) {
  return {name, v, AuditValueKind::Point3, domain_text, test, nullptr, fallback, reset_to_default};
}

// A failing colour, such as 0 or 300, becomes 7, and a linetype index that cannot be read becomes
// 0.
Descriptors descriptors_of(CoreLayerRecord& r) {
  return {{"colour", &r.colour, AuditValueKind::Int16, kLayerColourText, layer_colour_valid, nullptr,
           &kLayerColourDefault, reset_to_default},
          {"linetype", &r.linetypeIndex, AuditValueKind::Int16, kLinetypeIndexText, readable_table_index,
           &kLinetypeKind, &kIndexZero, reset_to_default}};
}

// A fixed height of 0 is allowed, but a width factor of 0 is not and becomes 1. The limit and the
// default therefore differ for the width factor, while for the heights both are zero.
Descriptors descriptors_of(CoreTextStyleRecord& r) {
  return {real_field("fixed height", &r.fixedHeight, kZeroOrMore, real_at_least, &kZero, &kZero),
          real_field("width factor", &r.widthFactor, kAboveZero, real_above, &kZero, &kOne),
          real_field("oblique angle", &r.obliqueAngle, kAnyNumber, valid_real, nullptr, &kZero),
          real_field("last height", &r.lastHeight, kZeroOrMore, real_at_least, &kZero, &kZero)};
}

// A zero height or width is replaced by 1, and a zero direction by the Z axis. Target, twist and
// clip distances may hold any valid number.
Descriptors descriptors_of(CoreViewRecord& r) {
  return {real_field("height", &r.height, kAboveZero, real_above, &kZero, &kOne),
          real_field("width", &r.width, kAboveZero, real_above, &kZero, &kOne),
          {"centre", r.centre, AuditValueKind::Point2, kAnyNumber, valid_point2, nullptr, kOrigin, reset_to_default},
          point_field("direction", r.direction, kNotZeroVector, vector_not_zero, kUnitZ),
          point_field("target", r.target, kAnyNumber, valid_point3, kOrigin),
          real_field("lens length", &r.lensLength, kAboveZero, real_above, &kZero, &kLens),
          real_field("twist", &r.twist, kAnyNumber, valid_real, nullptr, &kZero),
          real_field("front clip", &r.frontClip, kAnyNumber, valid_real, nullptr, &kZero),
          real_field("back clip", &r.backClip, kAnyNumber, valid_real, nullptr, &kZero)};
}

// Each axis is tested by itself for unit length, and a failing one takes the matching coordinate
// axis.
Descriptors descriptors_of(CoreCoordSysRecord& r) {
  return {point_field("origin", r.origin, kAnyNumber, valid_point3, kOrigin),
          point_field("X axis", r.xAxis, kUnitVector, vector_of_unit_length, kUnitX),
          point_field("Y axis", r.yAxis, kUnitVector, vector_of_unit_length, kUnitY)};
}

Descriptors descriptors_of(CoreViewportConfigRecord& r) {
  Descriptors d = {real_field("height", &r.height, kAboveZero, real_above, &kZero, &kOne),
                   {"centre", r.centre, AuditValueKind::Point2, kAnyNumber, valid_point2, nullptr, kOrigin,
                    reset_to_default},
                   real_field("aspect", &r.aspect, kAboveZero, real_above, &kZero, &kOne),
                   point_field("direction", r.direction, kNotZeroVector, vector_not_zero, kUnitZ),
                   point_field("target", r.target, kAnyNumber, valid_point3, kOrigin),
                   real_field("lens length", &r.lensLength, kAboveZero, real_above, &kZero, &kLens),
                   real_field("twist", &r.twist, kAnyNumber, valid_real, nullptr, &kZero)};
  static const char* const kCorners[4] = {"lower left X", "lower left Y", "upper right X", "upper right Y"};
  // Static because the descriptors keep pointers to these values after the function has returned.
  // Together the defaults span the full unit square; an upper right X of 1.2 is out of range and
  // becomes 1, a lower left X of -0.5 becomes 0.
  static const double kCornerDefaults[4] = {0.0, 0.0, 1.0, 1.0};
  for (int i = 0; i < 4; ++i)
    d.push_back(real_field(kCorners[i], &r.corners[i], kUnitRangeText, real_in_range, &kUnitRange,
                           &kCornerDefaults[i]));
  return d;
}

// The standard linetype is a solid line: its description, alignment, dash count and pattern
// length are those of a new drawing's, and it comes from no referenced drawing.
const uint8_t kStandardAlignment = 65, kNoDashes = 0, kNotDependentMask = static_cast<uint8_t>(~0x10u);
// For most entries the value compared with is also the replacement. The flags differ: they have no
// default, and the repair clears bit 0x10 while keeping the others, so 0x51 becomes 0x41.
Descriptors standard_linetype_descriptors(CoreLinetypeRecord& r) {
  return {{"description", r.description, AuditValueKind::Text, kStandardValueText, text_equal,
           kContinuousLinetypeDescription, kContinuousLinetypeDescription, reset_to_default},
          {"alignment", &r.alignment, AuditValueKind::Byte, kStandardValueText, byte_equal, &kStandardAlignment,
           &kStandardAlignment, reset_to_default},
          {"dash count", &r.dashCount, AuditValueKind::Byte, kStandardValueText, byte_equal, &kNoDashes, &kNoDashes,
           reset_to_default},
          real_field("pattern length", &r.patternLength, kStandardValueText, real_equal, &kZero, &kZero),
          {"flags", &r.flags, AuditValueKind::Byte, kNotDependentText, byte_within_mask, &kNotDependentMask, nullptr,
           clear_bits_outside_mask}};
}

// A dimension style's reals and text style; the defaults are those of a new style. (Its colours
// cannot leave their range: the style object refuses such a value.)
const DimensionSettings& new_style_settings() {
  // Built on first use and kept from then on, since the dimension style descriptors point into its
  // reals.
  static const DimensionSettings settings = [] {
    DimensionSettings s{};
    const DimensionVariables defaults;
    dimension_variables_to_settings(defaults, &s);
    return s;
  }();
  return settings;
}
const int kTextStyleKind = kTableKindTextStyle;
// The value -1 passes without a table lookup; any other index must name a readable text style. A
// failing index is replaced by 0, not by -1.
int text_style_index_or_none(const void* value, const void* domain) {
  return *static_cast<const int16_t*>(value) == -1 || readable_table_index(value, domain) ? 1 : 0;
}
Descriptors descriptors_of(CoreDimStyleRecord& r) {
  // The names run parallel to settings.reals, so the order must match. A list shorter than
  // kDimSettingsRealCount would still compile and leave null names at its end.
  static const char* const kRealNames[kDimSettingsRealCount] = {
      "overall scale",   "arrow size",        "extension offset", "line increment", "extension beyond",
      "rounding",        "line extension",    "plus tolerance",   "minus tolerance", "text height",
      "centre mark",     "tick size",         "alternate factor", "length factor",  "text position",
      "tolerance scale", "text gap"};
  const DimensionSettings& defaults = new_style_settings();
  Descriptors d;
  for (int i = 0; i < kDimSettingsRealCount; ++i)
    d.push_back(real_field(kRealNames[i], &r.settings.reals[i], kAnyNumber, valid_real, nullptr, &defaults.reals[i]));
  d.push_back({"text style", &r.settings.text_style_index, AuditValueKind::Int16, kTextStyleIndexText,
               text_style_index_or_none, &kTextStyleKind, &kIndexZero, reset_to_default});
  return d;
}

// Catches the record types that have no overload of their own; an ordinary overload for the exact
// type is preferred to this template. Giving a kind field checks means adding such an overload.
template <typename Record>
Descriptors descriptors_of(Record&) {
  return {};
}

// The linetypes get no field checks but the standard one.
Descriptors descriptors_of(CoreLinetypeRecord& r) {
  // An empty list makes the caller skip the field step for every other linetype.
  if (std::strncmp(r.name, kContinuousLinetypeName, kCoreNameSize) != 0) return {};
  return standard_linetype_descriptors(r);
}

// Runs over the indexes from begin up to, but not including, end. With single set the name reports
// are left out and the return value tells whether a problem was found; without it 1 means only
// that a break stopped the pass.
template <typename Record>
int audit_records_of(AuditContext& c, const ObjectId* table, int kind, int begin, int end, int single) {
  int names_wrong = 0, renamed_only = 0, result = 0;
  for (int index = begin; index < end; ++index) {
    Record record;
    // Unreadable and erased records are skipped before any count changes.
    if (get_table_record(table, index, &record) != 1) continue;
    if (record.flags & kCoreRecordErased) continue;
    const bool active_layout = std::strncmp(record.name, kActiveViewportConfigurationName, kCoreNameSize) == 0;
    // Some kinds are exempt from the name rule altogether, and so are records carrying the active
    // layout's name; the rest need the flag bit as well.
    const bool name_rule = kind != kTableKindBlock && kind != kTableKindTextStyle &&
                           kind != kTableKindViewportConfig && kind != kTableKindViewportEntity &&
                           (record.flags & kNameCheckedFlag) && !active_layout;
    // Both values are kept per record: one shows whether this record's name was wrong, the other
    // is what c.fixed returns to if storing fails.
    const int wrong_before = names_wrong, fixed_at_start = c.fixed;
    // Names come before fields, so the field reports below already use a repaired name.
    const bool renamed = name_rule && check_record_name(c, table, kind, index, record, single, &names_wrong);
    bool field_repair = false;
    int field_problem = 0;
    // The first application name has its own check. It runs after the name rule, so in fix mode a
    // new name given there is overwritten by the program's own.
    if (kind == kTableKindAppName && index == 0) {
      field_problem = check_application_name_record(c, record, single, &field_repair);
    } else if (kind != kTableKindViewportConfig || !active_layout) {
      // The active layout is the screen's own, rewritten from the views; it is not checked.
      const Descriptors fields = descriptors_of(record);
      if (!fields.empty()) {
        char qualified[kCoreNameSize + 64];
        qualified_record_name(qualified, sizeof qualified, kind, record.name);
        c.current_object = qualified;
        // A descriptor check returns whether there was a problem, not whether it was repaired, so
        // a repair is recognised by the rise of c.fixed.
        const int fixed_before = c.fixed;
        for (const ValueDescriptor& d : fields) field_problem |= check_value_descriptor(d, c, single);
        if (c.fixed != fixed_before) field_repair = true;
      }
    }
    if (names_wrong != wrong_before || field_problem) result = 1;
    if (audit_poll_break()) {
      audit_interrupted(c);
      c.interrupted = true;
      // The name counts are still in locals, so this early exit has to add them just as the normal
      // end does.
      c.found += names_wrong;
      c.fixed += renamed_only;
      return 1;
    }
    if (renamed || field_repair) {
      // A record that cannot be stored back keeps its problem: its repair is not counted.
      if (put_table_record(table, index, &record) != StatusOk) {
        // With c.fixed at 4 before the record and three fields repaired it stands at 7; a failed
        // store sets it back to 4. The problems found stay counted.
        c.fixed = fixed_at_start;
      } else if (renamed && !field_repair) {
        // A record repaired in its name alone counts as one repair. When its fields were repaired
        // too, c.fixed has already risen and the name adds nothing more.
        ++renamed_only;
      }
    }
  }
  c.found += names_wrong;
  c.fixed += renamed_only;
  // Problems in a whole-table pass are left to the counts, because audit_all_tables takes a
  // non-zero result as the signal to stop.
  return single ? result : 0;
}

}  // namespace

// Joins the prefix, twelve digits of time, an underscore and the counter: AUDIT_DUPLICATE_ with
// counter 7 gives 30 characters. The buffer must have room for the whole name, since the counter
// comes last and would be the first part cut off, leaving names that no longer differ.
void make_unique_record_name(char* out, size_t size, const char* prefix) {
  if (!g_name_clock_set) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int fields[6] = {local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,       local.tm_min,     local.tm_sec};
    std::memcpy(g_name_clock, fields, sizeof g_name_clock);
    g_name_clock_set = true;
  }
  // Raised before use, so the first name ends in _1. Names merely proposed in a report use up
  // numbers too.
  ++g_name_counter;
  std::snprintf(out, size, "%s%02d%02d%02d%02d%02d%02d_%d", prefix, g_name_clock[0], g_name_clock[1],
                g_name_clock[2], g_name_clock[3], g_name_clock[4], g_name_clock[5], g_name_counter);
}

const char* table_name_text(int kind) {
  // Kinds outside this range, 0 included, go to fatal_error, so callers must have a known table
  // kind.
  if (kind < kTableKindBlock || kind > kTableKindViewportEntity)
    fatal_error(text(kTableNameGroup, kBadKindId), kind);
  return text(kTableNameGroup, kFirstTableNameId + kind - 1);
}

void qualified_record_name(char* out, size_t size, int kind, const char* record_name) {
  std::snprintf(out, size, "%s%s%s", table_name_text(kind), kQualifiedSeparator, record_name);
}

int audit_table_records(AuditContext& c, const ObjectId* table, int index, int single) {
  const int kind = table_kind(table);
  if (kind == 0) return 0;
  set_report_heading(c, 1);
  const int count = table_record_count(table);
  const int begin = single ? index : 0;
  // A single index outside the table gives begin equal to end, so nothing is checked: index 9 of 5
  // records runs from 9 to 9, and index -1 from -1 to -1.
  const int end = single ? (index >= 0 && index < count ? index + 1 : index) : count;
  // The record type has to match the kind, because get_table_record fills the record through a
  // pointer to it.
  switch (kind) {
    case kTableKindBlock: return audit_records_of<CoreBlockRecord>(c, table, kind, begin, end, single);
    case kTableKindLayer: return audit_records_of<CoreLayerRecord>(c, table, kind, begin, end, single);
    case kTableKindTextStyle: return audit_records_of<CoreTextStyleRecord>(c, table, kind, begin, end, single);
    case kTableKindLinetype: return audit_records_of<CoreLinetypeRecord>(c, table, kind, begin, end, single);
    case kTableKindView: return audit_records_of<CoreViewRecord>(c, table, kind, begin, end, single);
    case kTableKindCoordinateSystem: return audit_records_of<CoreCoordSysRecord>(c, table, kind, begin, end, single);
    case kTableKindViewportConfig:
      return audit_records_of<CoreViewportConfigRecord>(c, table, kind, begin, end, single);
    case kTableKindAppName: return audit_records_of<CoreAppNameRecord>(c, table, kind, begin, end, single);
    case kTableKindDimensionStyle: return audit_records_of<CoreDimStyleRecord>(c, table, kind, begin, end, single);
    case kTableKindViewportEntity:
      return audit_records_of<CoreViewportEntryRecord>(c, table, kind, begin, end, single);
    default: return 0;  // the font files carry no names to check
  }
}

int audit_all_tables(AuditContext& c) {
  for (int kind : kAuditedKinds) {
    // A kind without a table in the current drawing is passed over.
    const ObjectId* table = current_table_id(kind);
    if (!table) continue;
    // Non-zero here means a user break, and the remaining tables are not visited.
    if (audit_table_records(c, table, 0, 0) != 0) return 1;
  }
  return 0;
}

void reset_audit_tables_state() {
  // Clearing this flag is enough to have the time taken afresh for the next name, so the old stamp
  // can stay in g_name_clock.
  g_name_clock_set = false;
  g_name_counter = 0;
}
TR_REGISTER_STATE_RESET(reset_audit_tables_state, kResetRankProgram)

}  // namespace tracery
