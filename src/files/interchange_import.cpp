#include "files/interchange_import.h"

#include "files/interchange_older_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "files/handle_map.h"
#include "files/interchange_extended_data.h"
#include "files/interchange_format.h"
#include "files/interchange_object_reader.h"
#include "files/interchange_reader.h"
#include "files/interchange_tables.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/extended_data.h"
#include "model/objects/header_variables.h"
#include "model/objects/persistent_object.h"
#include "model/objects/proxy_objects.h"
#include "model/objects/table_record.h"
#include "model/undo/undo_journal.h"
#include "platform/file_streams.h"
#include "platform/runtime_objects.h"
#include "platform/shell.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"
#include "store/class_descriptors.h"
#include "store/handle64.h"
#include "store/id_entry.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

constexpr int kImportCommandNumber = 70;
constexpr int kCommandGroup = 157;
constexpr int kReaderGroup = 158;
constexpr uint16_t kUndoGroupOpen = 4;
constexpr uint16_t kUndoGroupClose = 0x800;

constexpr int kTypeText = 7;
constexpr int kTypeBlockBegin = 12;
constexpr int kTypeBlockEnd = 13;
constexpr int kTypeBlockReference = 14;
constexpr int kTypeSequenceEnd = 17;
constexpr int kTypePolyline = 19;
constexpr int kTypeVertex = 20;
constexpr int kTypeLine3 = 21;
constexpr int kTypeFace3 = 22;
constexpr double kUnitTolerance = 1e-10;

void print_line(int id) {
  print_message("%s\n", lookup_message(kReaderGroup, id));
}
void print_line(int id, const char* text) {
  const char* format = lookup_message(kReaderGroup, id);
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

// A failure of the entity reader: its message, then where the reader stands.
int fail_at(InterchangeGroupReader* reader, int id) {
  print_line(id);
  reader->reportPosition(0);
  return 0;
}
int fail_at(InterchangeGroupReader* reader, int id, const char* text) {
  print_line(id, text);
  reader->reportPosition(0);
  return 0;
}
int fail_at(InterchangeGroupReader* reader, int id, int number) {
  print_line(id, number);
  reader->reportPosition(0);
  return 0;
}
// The same with the code of the group last read: kept out of line, so that the group loops
// need not hold the code for it.
[[gnu::noinline]] int fail_at_code(InterchangeGroupReader* reader, int id) {
  return fail_at(reader, id, reader->code());
}

// Where a field lies in the record, as its byte offset.
template <class T>
T& slot_at(uint32_t offset, EntityRecord& record) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&record) + offset);
}

// The index of the live record of the name in the table of the kind, or -1.
template <class Record>
int record_index_in(int kind, const char* name) {
  ObjectId* table = current_table_id(kind);
  if (!table || !name || !*name) return -1;
  Record record;
  return find_table_record(table, name, &record);
}

int look_up_record_index(int kind, const char* name) {
  switch (kind) {
    case kTableKindLayer: return record_index_in<CoreLayerRecord>(kind, name);
    case kTableKindLinetype: return record_index_in<CoreLinetypeRecord>(kind, name);
    case kTableKindTextStyle: return record_index_in<CoreTextStyleRecord>(kind, name);
    case kTableKindBlock: return record_index_in<CoreBlockRecord>(kind, name);
    default: return -1;
  }
}

// The last record found in each table while a section's entities are read: entities mostly
// name the record the one before them did. Records are neither erased nor renumbered while
// entities are read, and a name not found is not kept, so a kept index stays right.
struct RecordIndexCache {
  int kind[4] = {-1, -1, -1, -1};
  int index[4] = {-1, -1, -1, -1};
  std::string name[4];
  void clear() { *this = RecordIndexCache{}; }
};
RecordIndexCache g_record_index_cache;

// 1 when the bytes of the two short texts are the same: compared in place, no call.
inline int same_bytes(const char* a, const char* b, int length) {
  for (int i = 0; i < length; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

// Looks the name up in the table of the kind and keeps what it found in the cache's slot.
[[gnu::noinline]] int look_up_and_keep(int kind, int slot, const char* name, int length) {
  RecordIndexCache& cache = g_record_index_cache;
  const int index = look_up_record_index(kind, name);
  if (index >= 0) {
    cache.kind[slot] = kind;
    cache.index[slot] = index;
    cache.name[slot].assign(name, static_cast<size_t>(length));
  }
  return index;
}

// The index of the record of the name (length bytes) in the table of the kind, or -1: the name
// the slot holds is compared in the caller.
[[gnu::always_inline]] inline int record_index(int kind, const char* name, int length) {
  const int slot = kind == kTableKindLayer ? 0 : kind == kTableKindLinetype ? 1 : kind == kTableKindTextStyle ? 2 : 3;
  const RecordIndexCache& cache = g_record_index_cache;
  const std::string& kept = cache.name[slot];
  if (cache.kind[slot] == kind && name && kept.size() == static_cast<size_t>(length) &&
      same_bytes(kept.data(), name, length))
    return cache.index[slot];
  return look_up_and_keep(kind, slot, name, length);
}

// Codes of a point's coordinates fold onto the code of its first coordinate.
int folded_code(int code, int kind) {
  if (kind == kEntityFieldExtrusion) return code >= 220 && code <= 239 ? code - (code - 210) / 10 * 10 : code;
  if (kind == kEntityFieldPoint2 || kind == kEntityFieldPoint3)
    return code >= 20 && code <= 39 ? code - (code - 10) / 10 * 10 : code;
  return code;
}

// The field of the type that takes the code, and the coordinate (0 x, 1 y, 2 z); -1 when none.
int search_field(const EntityTypeDescriptor* type, int code, int* axis) {
  for (int i = 0; i < type->field_count; ++i) {
    const EntityFieldDescriptor& field = type->fields[i];
    const int own = field_code(field);
    const int folded = folded_code(code, field.kind);
    if (folded != own) continue;
    *axis = (code - own) / 10;
    return i;
  }
  return -1;
}

// What a group of a code below 1000 does in an entity of a type.
enum GroupAction : uint8_t {
  kGroupField = 0,     // the value of a field of the type
  kGroupEnd,           // the next record's start
  kGroupExtendedData,  // the entity's extended data, up to its end
  kGroupNoField,       // a code no field of the type takes: a failure
  kGroupSkip,       // read and passed over
  kGroupHandle,
  kGroupLayer,
  kGroupLinetype,
  kGroupColour,
  kGroupElevation,
  kGroupThickness,
  kGroupLinetypeScale,
  kGroupVisibility,
  kGroupSheet,
  kGroupFollow,
  kGroupTextStyle,
  kGroupBlockName,
};

// The action of a code below 1000 in an entity of the core type.
GroupAction group_action(int t, int code) {
  if (code == 0) return kGroupEnd;
  if (t == kTypePolyline && (code == 10 || code == 20)) return kGroupSkip;
  if (t == kTypePolyline && code == 30) return kGroupElevation;
  switch (code) {
    case 5: return kGroupHandle;
    case 8: return kGroupLayer;
    case 6: return kGroupLinetype;
    case 62: return kGroupColour;
    case 38: return kGroupElevation;
    case 39: return kGroupThickness;
    case 48: return kGroupLinetypeScale;
    case 60: return kGroupVisibility;
    case 67: return kGroupSheet;
    case 100: case 102: case 330: case 360: return kGroupSkip;
    case 66: return t == kTypeVertex ? kGroupSkip : kGroupFollow;
    case 7: return t == kTypeText || t == 15 || t == 16 ? kGroupTextStyle : kGroupField;
    case 2: return t == kTypeBlockReference ? kGroupBlockName : kGroupField;
    default: return kGroupField;
  }
}

// How a group of a field stores its value.
enum FieldStore : uint8_t {
  kStoreDouble = 0,  // the real at the offset (a coordinate, a plain real)
  kStoreZ,           // the same for the z of a point or an extrusion, noted as given
  kStoreAngle,       // the real as an angle of one turn at most
  kStoreScale,       // the real, 1 (with a warning) for one too near 0
  kStoreUint16,      // the integer as a bit word
  kStoreInt16,       // the integer as an index, count or number
  kStoreText,        // a copy of the text
  kStoreCount,       // counted and dropped
  kStoreFlatZ,       // the z of a flat point: neither counted nor stored
};

// What a group of a code below 1000 does in an entity of a type, read in one load: the action,
// the field and the number of its groups, how its value is stored and where. Eight bytes, so
// that a code's step is found with one scaled index.
struct alignas(8) CodeStep {
  uint8_t action = kGroupField;  // GroupAction
  uint8_t store = kStoreCount;   // FieldStore
  int8_t field = -1;             // -1: no field of the type takes the code
  uint8_t groups = 0;            // the groups the field takes
  uint16_t offset = 0;           // where the value lies in the record
  uint8_t count_shift = 0;       // where the field's count lies in the counts (its bit position)
  // 1 for the plain real of a field (the most groups), told in one load of the first two bytes.
  int plainReal() const;
};
static_assert(offsetof(CodeStep, action) == 0 && offsetof(CodeStep, store) == 1);
inline int CodeStep::plainReal() const {
  static_assert(kGroupField == 0 && kStoreDouble == 0);
  uint16_t action_and_store;
  std::memcpy(&action_and_store, this, sizeof action_and_store);
  return action_and_store == 0;
}
static_assert(sizeof(EntityRecord) <= UINT16_MAX, "record offsets fit 16 bits");

// What a field needs when the entity's groups are in: the groups it takes, its default, where.
struct FieldPlan {
  uint8_t kind = 0;
  uint8_t needed = 0;  // groups that make it complete (a point3 is complete with 3)
  uint8_t has_default = 0;
  uint32_t offset = 0;
};

// What reading the entities of a type needs of its descriptors, worked out at the type's first
// entity (the descriptors never change): the step of each code a group can have (fields take
// codes below 1000), and what each field needs at the entity's end.
constexpr int kPlanFirstCode = InterchangeGroupReader::kFirstTypedCode;
constexpr int kPlanCodes = InterchangeGroupReader::kLastTypedCode - kPlanFirstCode + 1;
constexpr int kFieldCodes = 1000;
// The groups given of each field are counted in one word, four bits a field: a type has at
// most 16 fields. A field's count starts at 7 less the groups it takes, so that a group past
// them sets the count's high bit.
constexpr int kPlanFields = 16;
constexpr int kCountBits = 4;
constexpr uint64_t kCountLows = 0x1111111111111111ULL;
constexpr uint64_t kCountHighs = 0x8888888888888888ULL;
constexpr uint64_t count_unit(int field) { return uint64_t{1} << (kCountBits * field); }
inline int field_count_in(uint64_t counts, int field) { return static_cast<int>(counts >> (kCountBits * field)) & 15; }
// The counts with one more group of the field whose unit is given: 0 when the field had its
// groups already.
inline int count_group_by_unit(uint64_t* seen, uint64_t unit) {
  const uint64_t counted = *seen + unit;
  if (counted & kCountHighs) return 0;
  *seen = counted;
  return 1;
}
inline int count_group(uint64_t* seen, int field) { return count_group_by_unit(seen, count_unit(field)); }
// The same for a field group's step, whose count's place the step holds.
inline int count_group(uint64_t* seen, const CodeStep& step) {
  return count_group_by_unit(seen, uint64_t{1} << step.count_shift);
}
struct TypeReadPlan {
  const EntityTypeDescriptor* type = nullptr;
  CodeStep step_of_code[kPlanCodes];  // by the code less kPlanFirstCode
  // Indexed in 64 bits, so that the first code's place folds into the load's displacement.
  const CodeStep& step(int code) const {
    return step_of_code[static_cast<ptrdiff_t>(code) - static_cast<ptrdiff_t>(kPlanFirstCode)];
  }
  FieldPlan field[kPlanFields];
  int block_name_field = -1;  // the field of code 65, which a block name counts
  int text_style_field = -1;  // the field of code 64, which a text style's name counts
  uint32_t flat_points = 0;   // the fields (a bit each) that are flat points, whose z is the elevation
  uint64_t count_start = 0;   // each field's count before its first group
  uint64_t needed = 0;        // the groups that make each field complete, counted from 0
  uint64_t point3_fields = 0;  // the fields that are 3D points, by the low bit of their count
  // The 3D points whose z the new record holds as 0 and which nothing but their own groups
  // writes: given flat at z 0, they need nothing done.
  uint64_t zero_z_in_record = 0;
  int flat_at_zero = 0;  // 1 for the types whose points given flat lie at z 0 (3D lines and faces)
  // The fields (by the high bit of their count) whose default is what the new record holds and
  // which nothing but their own groups writes: one not given needs nothing done.
  uint64_t default_in_record = 0;
  // The counts (all four bits of each) of the fields that write the record's extrusion: when
  // none was given, the extrusion is the new record's or its default, both of length 1.
  uint64_t extrusion_counts = 0;
  // The last groups given (counts, the points whose z was given, whether flat points lie at z
  // 0) that left complete_fields nothing to do: entities of a type mostly give the same groups,
  // and the same groups need the same (as the plan is the same).
  mutable uint64_t complete_counts = ~uint64_t{0};
  // The points whose z was given, and in the top bit (no count's low bit) whether flat points
  // lie at z 0: one word compared.
  mutable uint64_t complete_z_key = 0;
};

// How many groups a field takes.
int field_groups(int kind) {
  if (kind == kEntityFieldPoint2) return 2;
  if (kind == kEntityFieldPoint3 || kind == kEntityFieldExtrusion) return 3;
  return 1;
}

// The step of a group of the field (of the kind, at the offset) for its coordinate.
CodeStep field_step(int field, int kind, uint32_t offset, int axis) {
  CodeStep step;
  step.field = static_cast<int8_t>(field);
  step.count_shift = static_cast<uint8_t>(kCountBits * field);
  step.groups = static_cast<uint8_t>(field_groups(kind));
  step.offset = static_cast<uint16_t>(offset);
  switch (kind) {
    case kEntityFieldPoint2:
    case kEntityFieldPoint3:
    case kEntityFieldExtrusion:
      if (axis == 2 && kind == kEntityFieldPoint2) {
        step.store = kStoreFlatZ;
        break;
      }
      // The coordinates of a point follow one another: x, y, z.
      static_assert(offsetof(Point3, y) == sizeof(double) && offsetof(Point3, z) == 2 * sizeof(double));
      step.store = axis == 2 ? kStoreZ : kStoreDouble;
      step.offset = static_cast<uint16_t>(offset + static_cast<uint32_t>(axis) * sizeof(double));
      break;
    case kEntityFieldAngle:
    case kEntityFieldAngle2:
    case kEntityFieldAngle3: step.store = kStoreAngle; break;
    case kEntityFieldScale: step.store = kStoreScale; break;
    case kEntityFieldReal:
    case kEntityFieldReal2:
    case kEntityFieldFactor:
    case kEntityFieldPartner:
    case kEntityFieldPartner2: step.store = kStoreDouble; break;
    case kEntityFieldFlags: step.store = kStoreUint16; break;
    case kEntityFieldInt16:
    case kEntityFieldIndex:
    case kEntityFieldMinusOne: step.store = kStoreInt16; break;
    case kEntityFieldText: step.store = kStoreText; break;
    default: step.store = kStoreCount; break;
  }
  return step;
}

// The record a new entity starts from.
const EntityRecord kEmptyRecord{};

// The bytes of the default of a field of the kind that is the same for every entity, written
// into out (24 bytes): their number, or -1 for a default that depends on the entity (a text, a
// partner's value) or a kind without one.
int constant_default(int kind, unsigned char* out) {
  const auto put = [out](const auto& value) {
    std::memcpy(out, &value, sizeof value);
    return static_cast<int>(sizeof value);
  };
  switch (kind) {
    case kEntityFieldPoint2:
    case kEntityFieldPoint3: return put(Point3{});
    case kEntityFieldReal:
    case kEntityFieldReal2:
    case kEntityFieldAngle:
    case kEntityFieldAngle2:
    case kEntityFieldAngle3: return put(0.0);
    case kEntityFieldScale:
    case kEntityFieldFactor: return put(1.0);
    case kEntityFieldInt16:
    case kEntityFieldIndex: return put(int16_t{0});
    case kEntityFieldFlags: return put(uint16_t{0});
    case kEntityFieldMinusOne: return put(int16_t{-1});
    case kEntityFieldExtrusion: return put(Vector3{0.0, 0.0, 1.0});
    case kEntityFieldNotStored: return 0;
    default: return -1;
  }
}

// 1 when a group other than the field's own writes the slot at the offset: the common part,
// the text style (by its name) and the block (by its name, which counts as the field's group).
int slot_written_by_actions(uint32_t offset) {
  return offset < offsetof(EntityRecord, point1) || offset == offsetof(EntityRecord, text_style) ||
         offset == offsetof(EntityRecord, block_index);
}

// The plan of the type (at most kPlanFields fields): made once, kept for the process.
const TypeReadPlan* read_plan_of(const EntityTypeDescriptor* type) {
  // The last plan is looked at before the list, whose first use is guarded.
  static const TypeReadPlan* last = nullptr;
  if (last && last->type == type) return last;
  static std::vector<std::unique_ptr<TypeReadPlan>> plans;
  for (const auto& plan : plans)
    if (plan->type == type) return last = plan.get();
  auto plan = std::make_unique<TypeReadPlan>();
  plan->type = type;
  EntityRecord& probe = g_current_entity;
  for (int i = 0; i < type->field_count && i < kPlanFields; ++i) {
    const EntityFieldDescriptor& field = type->fields[i];
    FieldPlan& own = plan->field[i];
    own.kind = field.kind;
    own.needed = static_cast<uint8_t>(field.kind == kEntityFieldPoint3 ? 3 : field_groups(field.kind));
    own.has_default = field.has_default;
    own.offset = static_cast<uint32_t>(static_cast<char*>(field.slot(probe)) - reinterpret_cast<char*>(&probe));
    if (field.kind == kEntityFieldPoint2) plan->flat_points |= 1u << i;
    constexpr uint32_t kExtrusionAt = offsetof(EntityRecord, extrusion);
    if (own.offset < kExtrusionAt + sizeof(Vector3) && own.offset + sizeof(Point3) > kExtrusionAt)
      plan->extrusion_counts |= count_unit(i) * 15;
    plan->count_start += static_cast<uint64_t>(7 - field_groups(field.kind)) * count_unit(i);
    plan->needed += own.needed * count_unit(i);
    if (field.kind == kEntityFieldPoint3) {
      plan->point3_fields |= count_unit(i);
      const double zero = 0.0;
      if (!slot_written_by_actions(own.offset) &&
          std::memcmp(reinterpret_cast<const char*>(&kEmptyRecord) + own.offset + offsetof(Point3, z), &zero,
                      sizeof zero) == 0)
        plan->zero_z_in_record |= count_unit(i);
    }
    unsigned char bytes[sizeof(Point3)];
    const int size = constant_default(field.kind, bytes);
    if (own.has_default && size >= 0 && !slot_written_by_actions(own.offset) &&
        std::memcmp(reinterpret_cast<const char*>(&kEmptyRecord) + own.offset, bytes, static_cast<size_t>(size)) == 0)
      plan->default_in_record |= count_unit(i) << 3;
  }
  for (int code = kPlanFirstCode; code < kPlanFirstCode + kPlanCodes; ++code) {
    CodeStep step;  // a negative code: no field takes it
    if (code >= kFieldCodes) {
      step.action = code == 1001 ? kGroupExtendedData : kGroupSkip;
    } else if (code >= 0) {
      int axis = 0;
      const int field = search_field(type, code, &axis);
      if (field >= 0) step = field_step(field, type->fields[field].kind, plan->field[field].offset, axis);
      step.action = group_action(type->core_type, code);
    }
    if (step.action == kGroupField && step.field < 0) step.action = kGroupNoField;
    plan->step_of_code[code - kPlanFirstCode] = step;
  }
  plan->block_name_field = plan->step(65).field;
  plan->text_style_field = plan->step(64).field;
  plan->flat_at_zero = type->core_type == kTypeLine3 || type->core_type == kTypeFace3;
  plans.push_back(std::move(plan));
  return last = plans.back().get();
}

double normalised_angle(double radians) {
  double turn = std::fmod(radians, 2 * M_PI);
  if (turn < 0) turn += 2 * M_PI;
  return turn;
}

// Gives every field that was not read its default; 0 (the message printed) when a required one
// is missing or one is incomplete. The counts say which fields are short of their groups
// (usually none but those whose default the new record holds already): only those are looked
// at, in the order of the fields.
int complete_fields(InterchangeGroupReader* reader, const TypeReadPlan* plan, uint64_t seen, uint64_t z_seen,
                    int elevation_given, EntityRecord& record) {
  // The groups given of each field, 0 to 3.
  const uint64_t counts = seen - plan->count_start;
  const int at_zero = plan->flat_at_zero | !elevation_given;
  const uint64_t z_key = z_seen | uint64_t{static_cast<unsigned>(at_zero)} << 63;
  // The groups last found to need nothing need nothing again.
  if (counts == plan->complete_counts && z_key == plan->complete_z_key) return 1;
  // A count's high bit stays set when the field's needed groups are taken from it: it has them.
  const uint64_t short_fields = ~((counts | kCountHighs) - plan->needed) & kCountHighs;
  if (!short_fields) {
    plan->complete_counts = counts;
    plan->complete_z_key = z_key;
    return 1;
  }
  // A 3D point given flat (its x and y, no z) lies at the elevation (lines, points, vertices);
  // faces at z 0.
  const uint64_t flat = (counts >> 1) & ~counts & plan->point3_fields & ~z_seen;
  // A z not given is the new record's: one that holds 0 already needs nothing at z 0.
  const uint64_t flat_to_set = flat & ~(at_zero ? plan->zero_z_in_record : 0);
  const double flat_z = at_zero ? 0.0 : record.elevation;
  for (uint64_t left = flat_to_set; left; left &= left - 1)
    slot_at<Point3>(plan->field[__builtin_ctzll(left) / kCountBits].offset, record).z = flat_z;
  // A field with any group given has one of the two low bits of its count set.
  const uint64_t given = ((counts | counts >> 1) & kCountLows) << 3;
  uint64_t left = short_fields & ~(flat << 3) & (given | ~plan->default_in_record);
  if (!left && !flat_to_set) {
    plan->complete_counts = counts;
    plan->complete_z_key = z_key;
    return 1;
  }
  const EntityTypeDescriptor* type = plan->type;
  for (; left; left &= left - 1) {
    const int i = __builtin_ctzll(left) / kCountBits;
    const FieldPlan& own = plan->field[i];
    if (field_count_in(counts, i) > 0) return fail_at(reader, 72);
    if (!own.has_default) {
      const int code = field_code(type->fields[i]);
      return fail_at(reader, 73, code == 65 ? 2 : code == 63 ? 3 : code);
    }
    unsigned char bytes[sizeof(Point3)];
    const int size = constant_default(own.kind, bytes);
    if (size >= 0) {
      std::memcpy(&slot_at<char>(own.offset, record), bytes, static_cast<size_t>(size));
      continue;
    }
    switch (own.kind) {
      case kEntityFieldPartner:
      case kEntityFieldPartner2: {
        const EntityFieldDescriptor& field = type->fields[i];
        slot_at<double>(own.offset, record) = field.partner ? *field.partner(record) : 0.0;
        break;
      }
      case kEntityFieldText: set_entity_text(slot_at<char*>(own.offset, record), ""); break;
      default: return fail_at(reader, 71, own.kind);
    }
  }
  return 1;
}

// Stores a field group's value where its step says (a counted-only group stores nothing); the z
// of a point is noted as given.
[[gnu::always_inline]] inline void store_field(InterchangeGroupReader* reader, const CodeStep& step,
                                              EntityRecord& record, uint64_t& z_seen) {
  switch (step.store) {
    case kStoreZ: z_seen |= count_unit(step.field); [[fallthrough]];
    case kStoreDouble: slot_at<double>(step.offset, record) = reader->real(); break;
    case kStoreAngle: slot_at<double>(step.offset, record) = normalised_angle(reader->real()); break;
    case kStoreScale: {
      double value = reader->real();
      if (std::fabs(value) < kUnitTolerance) {
        print_line(65);
        reader->reportPosition(1);
        value = 1.0;
      }
      slot_at<double>(step.offset, record) = value;
      break;
    }
    case kStoreUint16: slot_at<uint16_t>(step.offset, record) = static_cast<uint16_t>(reader->integer()); break;
    case kStoreInt16: slot_at<int16_t>(step.offset, record) = static_cast<int16_t>(reader->integer()); break;
    case kStoreText: set_entity_text(slot_at<char*>(step.offset, record), reader->text()); break;
    default: break;
  }
}

// Starts a new entity of the type in the current-entity record.
void start_entity(int type) {
  // The object of the entity last appended stays the record's: the append closes or keeps it
  // (a complex entity stays open while its sub-entities arrive).
  EntityRecord& e = g_current_entity;
  DbObjectFacade* object = e.object;
  const ObjectId id = e.id;
  free_entity_texts(e);
  if (e.extended_data) delete_runtime_object(e.extended_data);
  // One copy of an empty record made once, not a new one made and copied for each entity.
  static_assert(std::is_trivially_copyable_v<EntityRecord>);
  // The size is hidden from the compiler, so that the library's copy moves the record in wide
  // words instead of a string move, whose start costs more than the copy. (Fixed 16-byte
  // stores made in place take fewer instructions but more time: the readers of the record that
  // follow wait for them.)
  size_t size = sizeof e;
  asm("" : "+r"(size));
  std::memcpy(static_cast<void*>(&e), &kEmptyRecord, size);
  e.object = object;
  e.id = id;
  e.type = static_cast<int16_t>(type);
}

struct SequenceState {
  int parent = 0;     // the pending parent's type, 0 when none
  int vertices = 0;
  int16_t layer = 0;
};

// Entities read in get handles of this drawing: the file's handle of each goes into the handle
// map with its new one, and the entities whose extended data names handles are rewritten once
// the whole file is in. Those without a file handle of their own are listed here.
std::vector<ObjectId>* g_entities_to_remap = nullptr;

// A handle as one number.
uint64_t handle_value(const Handle64& handle) { return uint64_t{handle.highWord()} << 32 | handle.lowWord(); }

// The map found the file's handle given to another entity of the file already: references to
// it keep naming the first. 1, or 0 after the map failed (its message printed).
[[gnu::noinline]] int note_mapped_handle(InterchangeGroupReader* reader, ObjectId id, const char* file_handle,
                                         int handle_items, int added) {
  if (added < 0) return reader->reportPosition(0), 0;
  if (added == 1) {
    print_line(86, file_handle);
    reader->reportPosition(1);
    if (handle_items && g_entities_to_remap) g_entities_to_remap->push_back(id);
  }
  return 1;
}

// Records the entity just appended under the file's handle (hexadecimal; empty for none): 1, or
// 0 after the map failed (its message printed).
[[gnu::noinline]] int map_entity_handle_apart(InterchangeGroupReader* reader, ObjectId id, const char* file_handle,
                                              int handle_items, const Handle64* parsed) {
  if (!*file_handle) {
    if (handle_items && g_entities_to_remap && !id.isNull()) g_entities_to_remap->push_back(id);
    return 1;
  }
  if (!handle_map_exists() || id.isNull()) return 1;
  Handle64 old_handle;
  if (parsed) old_handle = *parsed;
  else old_handle.setFromHex(file_handle);
  if (old_handle.isNull()) {
    if (handle_items && g_entities_to_remap) g_entities_to_remap->push_back(id);
    return 1;
  }
  uint64_t new_handle = handle_value(id_entry_handle(final_id_entry(id.entry())));
  const int added = handle_map_add_value(handle_value(old_handle), &new_handle, handle_items ? 1 : 0);
  return added == 0 ? 1 : note_mapped_handle(reader, id, file_handle, handle_items, added);
}

// The same, with the usual entity's handle (its own, parsed as it was read, mapped for the
// first time) mapped in place. Kept: the entity was appended under that handle, which is then
// its handle here.
[[gnu::always_inline]] inline int map_entity_handle(InterchangeGroupReader* reader, ObjectId id,
                                                    const char* file_handle, int handle_items,
                                                    const Handle64* parsed = nullptr, int kept = 0) {
  // A handle parsed comes with its text.
  if (!parsed || parsed->isNull() || id.isNull() || !handle_map_exists())
    return map_entity_handle_apart(reader, id, file_handle, handle_items, parsed);
  uint64_t new_handle = kept ? handle_value(*parsed) : handle_value(id_entry_handle(final_id_entry(id.entry())));
  const int added = handle_map_add_value(handle_value(*parsed), &new_handle, handle_items ? 1 : 0);
  return added == 0 ? 1 : note_mapped_handle(reader, id, file_handle, handle_items, added);
}

// What a load keeps of the file while it reads the entities: whether their handles are kept,
// and where they go (0 the spaces, 1 the block definition being read).
struct EntityTarget {
  InterchangeObjectReader* objects = nullptr;  // a load's object-side reader; null in a merge
  int in_block = 0;
};
EntityTarget g_entity_target;

// Reads one entity whose record name (the type) is the reader's current group, up to the next
// group 0: 1 and the entity appended, or 0 after a failure.
int read_one_entity(InterchangeGroupReader* reader, const EntityTypeDescriptor* type, SequenceState* sequence,
                    ObjectId* first) {
  const int t = type->core_type;
  // The block markers, sequence ends and vertices lie in one range of types with rules of their
  // own: the types outside it pass those rules by one test.
  static_assert(kTypeBlockBegin < kTypeBlockEnd && kTypeBlockEnd < kTypeSequenceEnd && kTypeSequenceEnd < kTypeVertex);
  const auto in_sequence_range = [](int type_number) {
    return static_cast<unsigned>(type_number - kTypeBlockBegin) <= static_cast<unsigned>(kTypeVertex - kTypeBlockBegin);
  };
  if (in_sequence_range(t)) {
    if (t == kTypeBlockBegin || t == kTypeBlockEnd) return fail_at(reader, 45);
    if (t == kTypeVertex && sequence->parent != kTypePolyline) return fail_at(reader, 81);
    if (t == kTypeSequenceEnd && !sequence->parent) return fail_at(reader, 82);
  }
  start_entity(t);
  EntityRecord& e = g_current_entity;
  if (type->field_count > kPlanFields) return fail_at(reader, 44, type->name);
  const TypeReadPlan* plan = read_plan_of(type);
  // The groups given of the type's own fields, counted in one word, and the points whose z was
  // given (by the low bit of their count).
  uint64_t seen = plan->count_start;
  uint64_t z_seen = 0;
  int layer_given = 0, elevation_given = 0, handle_given = 0, handle_items = 0, keep_handle = 0;
  char file_handle[Handle64::kHexBufferSize];  // the handle's text (the parse writes it whole)
  file_handle[0] = '\0';
  Handle64 file_handle_value;  // the file's handle parsed
  for (;;) {
    if (!reader->readGroup()) return fail_at(reader, 49);
    // A group read has a typed code, which the plan covers.
    const CodeStep& step = plan->step(reader->code());
    // The group of a field: counted against the groups the field takes, then stored (most are
    // plain reals).
    if (step.plainReal()) {
      if (!count_group(&seen, step)) return fail_at_code(reader, 74);
      slot_at<double>(step.offset, e) = reader->real();
      continue;
    }
    // Groups passed over (subclass markers and the like) are the most of the rest.
    if (step.action == kGroupSkip) continue;
    if (step.action == kGroupField) {
      if (step.store == kStoreFlatZ) {
        // The z of a flat point (other writers give it; the elevation stands for it): not one of
        // the point's groups, refused only when given twice.
        if (z_seen & count_unit(step.field)) return fail_at_code(reader, 74);
        z_seen |= count_unit(step.field);
        continue;
      }
      if (!count_group(&seen, step)) return fail_at_code(reader, 74);
      store_field(reader, step, e, z_seen);
      continue;
    }
    if (step.action <= kGroupExtendedData) {
      // The extended data runs to the entity's end.
      if (step.action == kGroupExtendedData && !read_interchange_extended_data(reader, &e, &handle_items)) return 0;
      break;
    }
    switch (step.action) {
      case kGroupNoField: return fail_at_code(reader, 67);

      case kGroupHandle:
        if (handle_given++) return fail_at(reader, 55);
        if (!reader->textAsHandle(&file_handle_value, file_handle)) return fail_at(reader, 57, reader->text());
        // A load keeps the file's handles where they are free.
        if (InterchangeObjectReader* objects = g_entity_target.objects) {
          objects->noteHandle(file_handle_value);
          if (interchange_handle_free(objects->database(), file_handle_value)) {
            file_handle_value.toBytes(e.handle);
            keep_handle = 1;
          }
        }
        continue;
      case kGroupLayer: {
        if (layer_given++) return fail_at(reader, 50);
        const int index = record_index(kTableKindLayer, reader->text(), reader->textLength());
        if (index < 0) return fail_at(reader, 51, reader->text());
        e.layer = static_cast<int16_t>(index);
        continue;
      }
      case kGroupLinetype: {
        const char* name = reader->text();
        if (std::strcmp(name, kByLayerLinetypeName) == 0) {
          e.linetype = kLinetypeByLayer;
        } else if (std::strcmp(name, kByBlockLinetypeName) == 0) {
          e.linetype = kLinetypeByBlock;
        } else {
          const int index = record_index(kTableKindLinetype, name, reader->textLength());
          if (index < 0) return fail_at(reader, 53, name);
          e.linetype = static_cast<int16_t>(index);
        }
        continue;
      }
      case kGroupColour:
        if (reader->integer() < 0 || reader->integer() > 256) return fail_at(reader, 54, reader->integer());
        e.colour = static_cast<int16_t>(reader->integer());
        continue;
      case kGroupElevation:
        e.elevation = reader->real();
        elevation_given = 1;
        continue;
      case kGroupThickness: e.thickness = reader->real(); continue;
      case kGroupLinetypeScale:
        if (reader->real() > 0) e.linetype_scale = reader->real();
        continue;
      case kGroupVisibility: e.visibility = static_cast<int16_t>(reader->integer() ? 1 : 0); continue;
      case kGroupSheet: e.sheet_space = static_cast<int16_t>(reader->integer() ? 1 : 0); continue;
      case kGroupFollow:
        if (reader->integer() && t != kTypePolyline && t != kTypeBlockReference) return fail_at(reader, 58);
        if (t == kTypePolyline && !reader->integer()) return fail_at(reader, 59);
        e.follow_flag = static_cast<int16_t>(reader->integer() ? 1 : 0);
        continue;
      case kGroupTextStyle: {
        const int index = record_index(kTableKindTextStyle, reader->text(), reader->textLength());
        if (index < 0) return fail_at(reader, 63, reader->text());
        e.text_style = static_cast<int16_t>(index);
        // The name gives the style field its value: it takes no default afterwards.
        if (plan->text_style_field >= 0) count_group(&seen, plan->text_style_field);
        continue;
      }
      case kGroupBlockName: {
        // The look-up opens the named record, which may be the one the appends hold.
        release_bulk_append_owner();
        const int index = record_index(kTableKindBlock, reader->text(), reader->textLength());
        if (index < 0) {
          print_message(lookup_message(kReaderGroup, 7), reader->text());
          print_message("\n");
          reader->reportPosition(0);
          return 0;
        }
        e.block_index = static_cast<int16_t>(index);
        // The count stops when the field has its groups (a group of it then fails as ever).
        if (plan->block_name_field >= 0) count_group(&seen, plan->block_name_field);
        continue;
      }
      default: break;
    }
  }
  if (!layer_given) {
    // Sub-entities without a layer of their own take their parent's in a merge; a load keeps
    // them without one, as the file had them.
    if (sequence->parent && (t == kTypeSequenceEnd || t == kTypeVertex || t == 16))
      e.layer = g_entity_target.objects ? static_cast<int16_t>(-1) : sequence->layer;
    else return fail_at(reader, 69);
  }
  if (!complete_fields(reader, plan, seen, z_seen, elevation_given, e)) return 0;
  // Flat points carry the elevation as their z.
  for (uint32_t flat = plan->flat_points; flat; flat &= flat - 1)
    slot_at<Point3>(plan->field[__builtin_ctz(flat)].offset, e).z = e.elevation;
  // An extrusion given is made of length 1 (most are of length 1 exactly: no root to take).
  if ((seen - plan->count_start) & plan->extrusion_counts) {
    const double square = e.extrusion.x * e.extrusion.x + e.extrusion.y * e.extrusion.y + e.extrusion.z * e.extrusion.z;
    const double length = square == 1.0 ? 1.0 : std::sqrt(square);
    if (length < kUnitTolerance) {
      print_line(75);
      reader->reportPosition(1);
      e.extrusion = Vector3{0.0, 0.0, 1.0};
    } else if (std::fabs(length - 1.0) > kUnitTolerance) {
      print_line(76);
      reader->reportPosition(1);
      e.extrusion = Vector3{e.extrusion.x / length, e.extrusion.y / length, e.extrusion.z / length};
    }
  }
  if (in_sequence_range(t)) {
    if (t == kTypeVertex) ++sequence->vertices;
    if (t == kTypeSequenceEnd) {
      if (sequence->parent == kTypePolyline && sequence->vertices < 2) return fail_at(reader, 84);
      sequence->parent = 0;
    }
  }
  if (e.follow_flag) {
    sequence->parent = t;
    sequence->vertices = 0;
    sequence->layer = e.layer;
  }
  const int appended = g_entity_target.in_block ? bulk_append_current_to_block(keep_handle)
                                                : bulk_append_current_entity_to_space(keep_handle);
  if (appended != 0) return fail_at(reader, 49);
  if (first && first->isNull()) *first = g_current_entity.id;
  return map_entity_handle(reader, g_current_entity.id, file_handle, handle_items, &file_handle_value, keep_handle);
}

// The read access table: the group reader's operations for the object side.
InterchangeGroupReader* group_reader(void* source) { return static_cast<InterchangeGroupReader*>(source); }
const InterchangeReadAccess kReadAccess = {
    [](void* r) { return group_reader(r)->readGroup(); },
    [](void* r) { return group_reader(r)->failure() != kIxReadOk && group_reader(r)->failure() != kIxReadEnd ? 1 : 0; },
    [](void* r) { return group_reader(r)->code(); },
    [](void* r) { return group_reader(r)->valueType(); },
    [](void* r) { return group_reader(r)->text(); },
    [](void* r) { return group_reader(r)->real(); },
    [](void* r) { return group_reader(r)->integer(); },
    [](void* r) { return group_reader(r)->chunk(); },
    [](void* r) { return group_reader(r)->chunkLength(); },
    [](void* r, int* line) { return group_reader(r)->savePosition(line); },
    [](void* r, long long offset, int line) { group_reader(r)->restorePosition(offset, line); },
    [](void* r, int warning) { group_reader(r)->reportPosition(warning); },
    [](void*) { return g_entity_target.objects ? 0 : 1; },
};

// Reads a proxy entity's record through the proxy's own tagged reader and appends it: 1, or 0
// after a failure (the message printed, nothing appended). The reader stands at the next record.
int read_proxy_entity(InterchangeGroupReader* reader, int sheet, ObjectId* first) {
  DbObjectFacade* made = make_proxy(0, 1);
  if (!made) return fail_at(reader, 49);
  auto* entity = static_cast<EntityFacade*>(made);
  Status status = entity->setDatabaseDefaults();
  // In a merge the file's references name nothing here; a load reads them by handle.
  InterchangeObjectReader* objects = g_entity_target.objects;
  InterchangeObjectReader pairs(&kReadAccess, reader, objects ? objects->database() : nullptr);
  pairs.beginRecord();
  if (status == StatusOk) status = made->readTagged(&pairs);
  // The proxy's reader leaves its extended data, the reader stopped at its first application
  // name: it comes along as any entity's does, through the same reader (points come as their
  // three groups, layers and applications must be known).
  int handle_items = 0;
  if (status == StatusOk && !pairs.broken() && pairs.nextStartsExtendedData()) {
    EntityRecord read{};
    if (!read_interchange_extended_data(reader, &read, &handle_items)) {
      made->deleteObject(1);
      return 0;
    }
    auto* list = dynamic_cast<ExtendedDataList*>(read.extended_data);
    PersistentObject* impl = persistent_impl_of(made);
    if (impl && list && !list->empty()) impl->setExtendedData(list);
    else if (read.extended_data) delete_runtime_object(read.extended_data);
    read.extended_data = nullptr;
  } else if (status == StatusOk) {
    auto* list = new_runtime_object<ExtendedDataList>(g_current_database);
    const Status read =
        list ? read_extended_data_tagged(list, &pairs, g_current_database, nullptr, 1) : StatusOutOfMemory;
    PersistentObject* impl = persistent_impl_of(made);
    if (read != StatusOk && read != StatusTaggedStopped) {
      status = read;
      delete_runtime_object(list);
    } else if (impl && !list->empty()) {
      list->rewriteHandleItems(
          [](const uint8_t*, uint8_t*, void* seen) {
            *static_cast<int*>(seen) = 1;
            return 0;
          },
          &handle_items);
      impl->setExtendedData(list);
    } else {
      delete_runtime_object(list);
    }
    pairs.skipRest();
  }
  if (status != StatusOk || pairs.broken()) {
    made->deleteObject(1);
    return fail_at(reader, 49);
  }
  const int space = pairs.capturedSpace() != 0 ? 1 : sheet;
  // A load keeps the proxy's handle: it is added under it before it joins its space.
  const int added = objects && !pairs.capturedHandle().isNull() &&
                    add_under_file_handle(objects->database(), made, pairs.capturedHandle()) == StatusOk;
  if (append_object_to_space(made, space) != 0) {
    if (added) {
      made->erase(1);
      made->close();
    } else {
      made->deleteObject(1);
    }
    return fail_at(reader, 49);
  }
  ObjectId id;
  made->objectId(&id);
  made->close();
  if (first && first->isNull()) *first = id;
  char file_handle[24] = "";
  if (!pairs.capturedHandle().isNull()) pairs.capturedHandle().toHex(file_handle);
  return map_entity_handle(reader, id, file_handle, handle_items);
}

// Passes over the groups of a section up to its end.
int skip_section(InterchangeGroupReader* reader) {
  for (;;) {
    if (!reader->readGroup()) return fail_at(reader, 1);
    if (reader->code() == 0 && std::strcmp(reader->text(), kIxSectionEnd) == 0) return 1;
  }
}

// ---- Header section ----------------------------------------------------------------------------

// The error numbers of the header reader (printed with 158:4).
constexpr int kHeaderReadFailed = 1;      // a group could not be read
constexpr int kHeaderStrayGroup = 2;      // a group that belongs to no variable
constexpr int kHeaderWrongGroup = 3;      // a value group of the wrong code or type
constexpr int kHeaderTwice = 4;           // a variable given twice
constexpr int kHeaderRefused = 5;         // the drawing refused a value
constexpr int kHeaderBadHandle = 6;       // a handle that is not hexadecimal

// Reads the next group, which must have the code and a value of the type: 1, or 0.
int read_value_group(InterchangeGroupReader* reader, int code, int* error) {
  if (!reader->readGroup()) return *error = kHeaderReadFailed, 0;
  if (reader->code() != code) return *error = kHeaderWrongGroup, 0;
  return 1;
}

// Reads the value groups of one header variable in the order the writer puts them.
int read_header_value(InterchangeGroupReader* reader, const HeaderVariableDescriptor& row, HeaderValue* v,
                      int* error) {
  switch (row.kind) {
    case kHeaderText:
      if (!read_value_group(reader, row.code, error)) return 0;
      v->text = reader->text();
      return 1;
    case kHeaderReference:
      // A handle (340), or in older files the record's name (2).
      if (!reader->readGroup()) return *error = kHeaderReadFailed, 0;
      if (reader->code() != row.code && reader->code() != 2) return *error = kHeaderWrongGroup, 0;
      v->text = reader->text();
      v->integer = reader->code() == 2;
      return 1;
    case kHeaderHandle:
      if (!read_value_group(reader, row.code, error)) return 0;
      if (!reader->textAsHandle(&v->handle)) return *error = kHeaderBadHandle, 0;
      return 1;
    case kHeaderPoint2:
      for (int i = 0; i < 2; ++i) {
        if (!read_value_group(reader, row.code + 10 * i, error)) return 0;
        v->point[i] = reader->real();
      }
      return 1;
    case kHeaderPoint3:
      for (int i = 0; i < 3; ++i) {
        if (!read_value_group(reader, row.code - 20 + 10 * i, error)) return 0;
        v->point[i] = reader->real();
      }
      return 1;
    case kHeaderReal:
      if (!read_value_group(reader, row.code, error)) return 0;
      v->point[0] = reader->real();
      return 1;
    case kHeaderInt16:
    case kHeaderByte:
      // Bytes go out ten below their code.
      if (!read_value_group(reader, row.kind == kHeaderByte ? row.code - 10 : row.code, error)) return 0;
      v->integer = reader->integer();
      return 1;
    case kHeaderDate: {
      if (!read_value_group(reader, 40, error)) return 0;
      const double days = reader->real();
      if (!std::isfinite(days) || std::fabs(days) > 1e9) return *error = kHeaderWrongGroup, 0;
      const double whole = std::floor(days);
      v->integer = static_cast<int32_t>(whole);
      v->milliseconds = static_cast<int32_t>(std::lround((days - whole) * kHeaderDateDayLength));
      if (v->milliseconds >= static_cast<int32_t>(kHeaderDateDayLength)) ++v->integer, v->milliseconds = 0;
      return 1;
    }
    default: return *error = kHeaderWrongGroup, 0;
  }
}

struct HeaderEntry {
  const HeaderVariableDescriptor* row;
  HeaderValue value;
};

// Reads the header section from the group after its name up to its end: 0, or an error number.
// A variable this program does not know is passed over with its values; values go to entries.
int read_header_section(InterchangeGroupReader* reader, std::vector<HeaderEntry>* entries) {
  std::vector<uint8_t> seen(static_cast<size_t>(g_header_variable_descriptor_count), 0);
  if (!reader->readGroup()) return kHeaderReadFailed;
  for (;;) {
    if (reader->code() == 0) return std::strcmp(reader->text(), kIxSectionEnd) == 0 ? 0 : kHeaderStrayGroup;
    if (reader->code() != 9 || reader->text()[0] != '$') return kHeaderStrayGroup;
    const HeaderVariableDescriptor* row = find_header_variable(reader->text() + 1);
    if (!row) {
      do {
        if (!reader->readGroup()) return kHeaderReadFailed;
      } while (reader->code() != 0 && reader->code() != 9);
      continue;
    }
    const size_t index = static_cast<size_t>(row - g_header_variable_descriptors);
    if (seen[index]) return kHeaderTwice;
    seen[index] = 1;
    HeaderEntry entry{row, HeaderValue{}};
    int error = 0;
    if (!read_header_value(reader, *row, &entry.value, &error)) return error;
    entries->push_back(std::move(entry));
    if (!reader->readGroup()) return kHeaderReadFailed;
  }
}

// The drawing's header values as they were before a full load, put back when it fails.
struct HeaderSnapshot {
  std::vector<HeaderEntry> entries;
  void take(const HeaderVariables& header) {
    for (int i = 0; i < g_header_variable_descriptor_count; ++i) {
      const HeaderVariableDescriptor& row = g_header_variable_descriptors[i];
      if (row.kind == kHeaderHandle || row.kind == kHeaderReference) continue;
      HeaderEntry entry{&row, HeaderValue{}};
      row.get(header, &entry.value);
      entries.push_back(std::move(entry));
    }
  }
  // Only the values that changed are set back, so that nothing else is recorded.
  void restore(HeaderVariables& header) const {
    for (const HeaderEntry& entry : entries) {
      HeaderValue now;
      entry.row->get(header, &now);
      const HeaderValue& was = entry.value;
      if (now.text == was.text && now.integer == was.integer && now.milliseconds == was.milliseconds &&
          now.point[0] == was.point[0] && now.point[1] == was.point[1] && now.point[2] == was.point[2])
        continue;
      entry.row->set(header, was);
    }
  }
};

// Puts the values read into the drawing's header: 0, or kHeaderRefused (the name printed).
// The handle seed and the references to objects are not taken: the entities of a load get
// handles of their own, and the file's handles name nothing in this drawing.
int apply_header_entries(const std::vector<HeaderEntry>& entries, HeaderVariables& header) {
  for (const HeaderEntry& entry : entries) {
    if (entry.row->kind == kHeaderHandle || entry.row->kind == kHeaderReference) continue;
    if (entry.row->set(header, entry.value) != StatusOk) {
      print_message("$%s\n", entry.row->name);
      return kHeaderRefused;
    }
  }
  return 0;
}

// What one import does with the sections besides the entities.
struct ImportState {
  int full_load = 0;  // the drawing was untouched: the header is taken as well
  int header_seen = 0;
  HeaderSnapshot* snapshot = nullptr;
  OlderHeaderNames names;  // current records named in an older header
  int names_pending = 0;
  // A load of a file with object sections: the object-side reader, the file's handle seed and
  // its header's references, set once the objects they name are in.
  InterchangeObjectReader* objects = nullptr;
  Handle64 file_seed;
  std::vector<HeaderEntry> references;
};

ImportState* g_import_state = nullptr;

// Reads the header section of a full load into the current drawing: 1, or 0 after a failure
// (158:4 printed with the error number and the position).
int load_header_section(InterchangeGroupReader* reader) {
  std::vector<HeaderEntry> entries;
  int error = read_header_section(reader, &entries);
  DatabaseImpl* database = g_current_database ? g_current_database->databaseImpl() : nullptr;
  if (!error && database) {
    HeaderVariables& header = *database->headerVariables();
    if (g_import_state->snapshot && g_import_state->snapshot->entries.empty()) g_import_state->snapshot->take(header);
    error = apply_header_entries(entries, header);
  }
  if (error) {
    print_line(4, error);
    reader->reportPosition(0);
    return 0;
  }
  for (const HeaderEntry& entry : entries) {
    if (entry.row->kind != kHeaderReference || !entry.value.integer) continue;
    const std::string name = entry.row->name;
    std::string* slot = name == "currentLayerId"       ? &g_import_state->names.layer
                        : name == "currentTextStyleId" ? &g_import_state->names.text_style
                        : name == "currentLinetypeId"  ? &g_import_state->names.linetype
                                                       : nullptr;
    if (slot) *slot = entry.value.text, g_import_state->names_pending = 1;
  }
  g_import_state->header_seen = 1;
  if (database && g_import_state->objects) {
    // New handles are drawn above every handle of the file, so that the file's stay free.
    for (const HeaderEntry& entry : entries) {
      if (entry.row->kind == kHeaderHandle) g_import_state->file_seed = entry.value.handle;
      if (entry.row->kind == kHeaderReference && !entry.value.integer) g_import_state->references.push_back(entry);
    }
    Handle64 seed;
    database->handleSeed(&seed);
    if (seed < g_import_state->file_seed) database->setHandleSeed(g_import_state->file_seed);
    g_entity_target.objects = g_import_state->objects;
  }
  return 1;
}

// The end of a load: the header's references name the objects read, and the handle seed stands
// above every handle of the file. 1, or 0 after a failure (158:4 with the error number).
int finish_object_load(InterchangeGroupReader* reader) {
  InterchangeObjectReader* objects = g_import_state->objects;
  DatabaseImpl* database = objects ? objects->database() : nullptr;
  if (!database || !g_import_state->header_seen) return 1;
  if (!complete_interchange_blocks(database)) return reader->reportPosition(0), 0;
  HeaderVariables& header = *database->headerVariables();
  for (HeaderEntry& entry : g_import_state->references) {
    Handle64 handle;
    handle.setFromHex(entry.value.text.c_str());
    IdEntry* id = objects->idOfHandle(handle, 0);
    // A reference to an object the file does not hold keeps the drawing's own.
    if (!id || !final_id_entry(id)->target) continue;
    entry.value.id = ObjectId(id);
    if (entry.row->set(header, entry.value) != StatusOk) {
      print_message("$%s\n", entry.row->name);
      print_line(4, kHeaderRefused);
      reader->reportPosition(0);
      return 0;
    }
  }
  Handle64 seed, above = objects->highestHandle();
  if (!above.isNull()) {
    Handle64 was;
    above.postIncrement(was);
  }
  database->handleSeed(&seed);
  if (seed < above) seed = above;
  if (seed < g_import_state->file_seed) seed = g_import_state->file_seed;
  database->setHandleSeed(seed);
  return 1;
}

// Makes the current records an older header named current once the tables are in: 1, or 0
// after a failure (158:4 with the error number).
int apply_pending_names(InterchangeGroupReader* reader) {
  if (!g_import_state->names_pending) return 1;
  g_import_state->names_pending = 0;
  const int error = apply_header_table_names(g_import_state->names);
  if (!error) return 1;
  print_line(4, error);
  reader->reportPosition(0);
  return 0;
}

// The layer current once the tables are in: the one the header names, else the drawing's.
std::string current_layer_name() {
  if (!g_import_state->names.layer.empty()) return g_import_state->names.layer;
  CoreLayerRecord layer;
  const ObjectId* table = current_table_id(kTableKindLayer);
  return table && get_table_record(table, g_current_layer, &layer) ? layer.name : "";
}

// Passes over the groups of a table up to its end word.
int skip_table(InterchangeGroupReader* reader) {
  for (;;) {
    if (!reader->readGroup()) return fail_at(reader, 15);
    if (reader->code() == 0 && std::strcmp(reader->text(), kIxTableEnd) == 0) return 1;
  }
}

// The tables section of a full load: the older-form tables go into the drawing's tables; the
// tables the object model files itself are passed over. 1, or 0 after a failure.
int load_tables_section(InterchangeGroupReader* reader) {
  // The extended data of the records and tables before the application names name them: they
  // are read first.
  for (int i = 0; g_import_state->objects && i < g_interchange_table_count; ++i) {
    if (g_interchange_tables[i].kind != kTableKindAppName) continue;
    if (!read_interchange_table_ahead(g_import_state->objects, g_interchange_tables[i].name, kTableKindAppName))
      return reader->reportPosition(0), 0;
  }
  int older = 0;
  for (;;) {
    if (!reader->readGroup()) return fail_at(reader, 10);
    if (reader->code() == 0 && std::strcmp(reader->text(), kIxSectionEnd) == 0) {
      // The older tables' text styles must find their fonts.
      if (older && !load_older_table_fonts()) return reader->reportPosition(0), 0;
      return apply_pending_names(reader);
    }
    if (reader->code() != 0 || std::strcmp(reader->text(), kIxTableStart) != 0) return fail_at(reader, 11);
    if (!reader->readGroup() || reader->code() != 2) return fail_at(reader, 12);
    const std::string name = reader->text();
    if (is_older_interchange_table(name.c_str())) {
      older = 1;
      if (!read_older_interchange_table(reader, name.c_str(), current_layer_name().c_str()))
        return reader->reportPosition(0), 0;
      continue;
    }
    int kind = -1;
    for (int i = 0; i < g_interchange_table_count; ++i)
      if (name == g_interchange_tables[i].name) kind = g_interchange_tables[i].kind;
    // The tables the object model files itself are read by their own objects.
    if (kind >= 0 && g_import_state->objects) {
      if (!read_interchange_table(g_import_state->objects, kind)) return reader->reportPosition(0), 0;
      continue;
    }
    if (kind < 0) {
      print_line(13, name.c_str());
      reader->reportPosition(1);
    }
    if (!skip_table(reader)) return 0;
  }
}

}  // namespace

namespace {

// 0 for the record name of a block's begin marker, 1 for its end marker, else -1.
int block_marker_word(const char* text) {
  const char* begin = g_block_begin_class_desc ? g_block_begin_class_desc->recordName() : nullptr;
  const char* end = g_block_end_class_desc ? g_block_end_class_desc->recordName() : nullptr;
  if (begin && std::strcmp(text, begin) == 0) return 0;
  if (end && std::strcmp(text, end) == 0) return 1;
  return -1;
}

// The entity records of a section from the group after its name up to its end. In the blocks
// section of a load the block markers open and close the block definitions the entities go
// into. 1 when the section ended properly, 0 on failure (the message printed).
int read_entity_records(InterchangeGroupReader* reader, ObjectId* first, int blocks) {
  g_record_index_cache.clear();
  // The section's plain entities go in as one run of appends, none drawn as it comes.
  struct BulkAppends {
    BulkAppends() { begin_bulk_append(1); }
    ~BulkAppends() { end_bulk_append(); }
  } bulk;
  if (!reader->readGroup()) return fail_at(reader, 40);
  SequenceState sequence;
  const EntityTypeDescriptor* last_type = nullptr;
  int last_type_length = 0;
  char last_type_name[16] = {};  // a short name padded with zeros, as textIsShort compares it
  static const int section_end_length = static_cast<int>(std::strlen(kIxSectionEnd));
  for (;;) {
    if (reader->code() != 0) return fail_at(reader, 43);
    // Records mostly name the type of the record before them: not the section's end nor a block
    // marker (a marker's record names no type kept here).
    const int same_type = last_type && (last_type_length < 16 ? reader->textIsShort(last_type_name, last_type_length)
                                                              : reader->textIs(last_type->name, last_type_length));
    if (!same_type && reader->textIs(kIxSectionEnd, section_end_length)) {
      if (sequence.parent) return fail_at(reader, 42);
      if (g_entity_target.in_block) return fail_at(reader, 46);
      return 1;
    }
    if (poll_cancel()) return 0;
    // The record of a complex entity stays open while its sub-entities arrive; a record that
    // holds no object has nothing to close.
    if (!sequence.parent && g_current_entity.object) close_current_entity();
    const int marker = blocks && !same_type && g_entity_target.objects ? block_marker_word(reader->text()) : -1;
    if (marker >= 0) {
      release_bulk_append_owner();
      if (sequence.parent) return fail_at(reader, 42);
      if ((marker == 1) != (g_entity_target.in_block == 1)) return fail_at(reader, marker ? 47 : 46);
      ObjectId record = g_block_append_target.owner;
      if (!read_interchange_block_marker(g_entity_target.objects, marker, &record)) return reader->reportPosition(0), 0;
      g_entity_target.in_block = marker == 0;
      g_block_append_target.owner = marker == 0 ? record : kNullId;
      g_block_append_target.open_complex = kNullId;
      continue;
    }
    const EntityTypeDescriptor* type = same_type ? last_type : entity_type_by_name(reader->text());
    if (type && type != last_type) {
      last_type = type;
      last_type_length = static_cast<int>(std::strlen(type->name));
      std::memset(last_type_name, 0, sizeof last_type_name);
      if (last_type_length < 16) std::memcpy(last_type_name, type->name, static_cast<size_t>(last_type_length));
    }
    // The records an object reads itself may open the block record the appends hold.
    if (!type) release_bulk_append_owner();
    // A proxy entity reads itself: what its missing class left goes back out unchanged.
    if (!type && !sequence.parent && std::strcmp(reader->text(), kProxyEntityRecordName) == 0) {
      if (!read_proxy_entity(reader, 0, first)) return 0;
      continue;
    }
    // The other types without field descriptors are filed by the object model itself: a load
    // makes them from their class.
    if (!type && g_entity_target.objects && !sequence.parent) {
      ObjectId made;
      const int read = read_interchange_object_entity(g_entity_target.objects, g_entity_target.in_block ? 2 : 0, &made);
      if (read == 0) return reader->reportPosition(0), 0;
      if (read > 0) {
        if (first && first->isNull()) *first = made;
        continue;
      }
    }
    if (!type) return fail_at(reader, 44, reader->text());
    if (!read_one_entity(reader, type, &sequence, first)) return 0;
  }
}


}  // namespace

int read_interchange_entities(InterchangeGroupReader* reader, ObjectId* first) {
  return read_entity_records(reader, first, 0);
}

namespace {

// 1 while a load reads the object sections: the drawing was untouched and the header was read.
int loading_objects() {
  return g_import_state && g_import_state->full_load && g_import_state->header_seen && g_import_state->objects;
}

}  // namespace

int interchange_read(InterchangeGroupReader* reader, ObjectId* first) {
  for (;;) {
    if (!reader->readGroup()) return print_line(1), reader->reportPosition(0), -1;
    if (reader->code() != 0) continue;
    if (std::strcmp(reader->text(), kIxEndOfFile) == 0) {
      if (g_import_state && !apply_pending_names(reader)) return -1;
      return g_import_state && g_import_state->full_load && !finish_object_load(reader) ? -1 : 0;
    }
    if (std::strcmp(reader->text(), kIxSectionStart) != 0) continue;
    if (!reader->readGroup()) return print_line(2), reader->reportPosition(0), -1;
    if (reader->code() != 2) return print_line(3), reader->reportPosition(0), -1;
    const std::string name = reader->text();
    if (name == kIxHeaderSection && g_import_state && g_import_state->full_load) {
      if (!load_header_section(reader)) return -1;
    } else if (name == kIxTablesSection && g_import_state && g_import_state->full_load &&
               g_import_state->header_seen) {
      if (!load_tables_section(reader)) return -1;
    } else if (name == kIxClassesSection && loading_objects()) {
      if (!read_interchange_classes(g_import_state->objects)) return reader->reportPosition(0), -1;
    } else if (name == kIxBlocksSection && loading_objects()) {
      const int read = read_entity_records(reader, first, 1);
      close_current_entity();
      g_entity_target.in_block = 0;
      g_block_append_target.owner = kNullId;
      if (!read) return -1;
    } else if (name == kIxObjectsSection && loading_objects()) {
      if (!read_interchange_objects(g_import_state->objects)) return reader->reportPosition(0), -1;
    } else if (name == kIxEntitiesSection) {
      // A file without a header merges even into an untouched drawing.
      if (g_import_state && g_import_state->full_load && !g_import_state->header_seen) {
        g_import_state->full_load = 0;
        g_entity_target.objects = nullptr;
        print_message("%s\n", lookup_message(kCommandGroup, 10));
      }
      if (!read_interchange_entities(reader, first)) return -1;
      close_current_entity();
    } else if (name == kIxHeaderSection || name == kIxClassesSection || name == kIxTablesSection ||
               name == kIxBlocksSection || name == kIxObjectsSection) {
      // A merge takes only the entities.
      if (!skip_section(reader)) return -1;
    } else {
      print_line(6, name.c_str());
      reader->reportPosition(0);
      return -1;
    }
    if (poll_cancel()) return -1;
  }
}

// The stream buffer of an import: one of the group reader's blocks, which each read of the
// file fills whole (larger ones measured slower).
constexpr size_t kImportStreamBuffer = InterchangeGroupReader::kBlockBytes;

int import_interchange_file(const char* path, int* drawing_replaced) {
  if (drawing_replaced) *drawing_replaced = 0;
  Stream* stream = path ? stream_open(path, "rb") : nullptr;
  if (!stream) {
    print_message("%s\n", lookup_message(kCommandGroup, 12));
    return -1;
  }
  // The reader takes the file in large blocks: a stream buffer of one reads the file in few
  // reads (the stream's own would read it in pieces of 8 KB). Should none be had, the stream's
  // own serves.
  stream_set_buffer(stream, kImportStreamBuffer);
  int two_byte = 1;
  const int binary = detect_interchange_form(stream, &two_byte);
  InterchangeGroupReader reader(stream, binary, two_byte);
  // An untouched drawing (no handle given out since it was set up) is loaded, not merged into.
  DatabaseImpl* database = g_current_database ? g_current_database->databaseImpl() : nullptr;
  HeaderSnapshot snapshot;
  ImportState state;
  state.full_load = database && database->handlesUnchanged() ? 1 : 0;
  state.snapshot = &snapshot;
  std::optional<InterchangeObjectReader> objects(std::in_place, &kReadAccess, &reader, database);
  if (state.full_load) state.objects = &*objects;
  // Should no new drawing be had after a failed load, the drawing gets its handle seed back.
  Handle64 seed_before;
  if (database) database->handleSeed(&seed_before);
  g_import_state = &state;
  if (!state.full_load) print_message("%s\n", lookup_message(kCommandGroup, 10));
  const bool forced = undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced();
  record_undo_group(kUndoGroupOpen);
  ObjectId first;
  std::vector<ObjectId> to_remap;
  g_entities_to_remap = &to_remap;
  // The map is made before anything is read, so that its failure leaves nothing to take back.
  int result = create_handle_map() == 0 ? interchange_read(&reader, &first) : -1;
  close_current_entity();
  stream_close(stream);
  // The handles the file's extended data names become those of the entities read; a handle of
  // no entity of the file names nothing here and becomes null. A map that fails takes the
  // whole import back.
  if (result == 0 && handle_map_exists()) {
    if (remap_mapped_entities(1) < 0) result = -1;
    for (size_t i = 0; result == 0 && i < to_remap.size(); ++i)
      if (remap_entity_handle_items(to_remap[i], 1) < 0) result = -1;
  }
  if (result == 0 && !handle_map_exists()) result = -1;
  close_handle_map();
  g_entities_to_remap = nullptr;
  // A failed import is taken back inside its own group, which then closes empty; a polyline
  // left without its sequence end is dropped first.
  if (result != 0) {
    erase_pending_complex_in_space();
    undo_last_step(1);
  }
  record_undo_group(kUndoGroupClose);
  if (forced) set_temporary_undo(0);
  const int full_load = state.full_load;
  // A loaded drawing's references to other drawings are read again, as at an open: the file
  // holds their blocks' markers and paths, not what they bring along.
  if (result == 0 && full_load && g_opened_drawing_references_hook) g_opened_drawing_references_hook();
  g_import_state = nullptr;
  g_entity_target = EntityTarget{};
  objects.reset();
  // A failed load leaves a new empty drawing, as a new drawing starts: the records and objects
  // it made had taken handles, and its settings and tables were the file's in part. Without
  // one the drawing keeps its settings as they were before.
  if (result != 0 && full_load) {
    if (replace_with_new_drawing() == 0) {
      if (drawing_replaced) *drawing_replaced = 1;
    } else if (database) {
      snapshot.restore(*database->headerVariables());
      database->setHandleSeed(seed_before);
    }
    print_message("%s\n", lookup_message(kCommandGroup, 11));
  }
  return result;
}

int interchange_import_command(int, const char*) {
  const char* prompt = lookup_message(kCommandGroup, 8);
  if (ask_file_name(lookup_message(kCommandGroup, 9), "", kInterchangeExtension, 0, prompt) != 0 ||
      !g_input_buffer[0])
    return kCommandDone;
  std::string name = g_input_buffer;
  const char* file_part = std::strrchr(name.c_str(), '/');
  if (!std::strchr(file_part ? file_part : name.c_str(), '.')) name.append(".").append(kInterchangeExtension);
  g_input_pending = 0;  // the name is taken
  int replaced = 0;
  const int result = import_interchange_file(name.c_str(), &replaced);
  // After a failed load the session begins again on the new drawing that took its place.
  if (replaced) return kCommandDrawingReplaced;
  // With the audit-after-import setting a complete import is checked at once (no repairs).
  if (result == 0 && (audit_options() & kAuditAfterImport)) audit_command(0);
  return kCommandDone;
}

void install_interchange_import_command() { set_command_handler(kImportCommandNumber, interchange_import_command); }

}  // namespace tracery
