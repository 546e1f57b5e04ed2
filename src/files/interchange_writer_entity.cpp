/*
 * Turns the one entity held in a core record into tagged groups by walking the field descriptors
 * of its type. write_interchange_entity puts out the common groups in a fixed order, asks
 * field_at_default about each field and formats the rest by their kind. Before that,
 * entity_flat_form settles whether z values give way to an elevation, and may change the record in
 * doing so. Names behind table indices come through a set of functions the caller passes in, and
 * layer and linetype names are kept in the group writer from one entity to the next.
 */
#include "files/interchange_writer_entity.h"

#include "entities/viewport_entity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "annotation/shape_entity_services.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "files/interchange_format.h"
#include "files/interchange_tables.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "api/facade.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"
#include "model/objects/extended_data.h"
#include "model/objects/table_record.h"

namespace tracery {

int g_interchange_flat_output = 1;

namespace {

constexpr int kWriterGroup = 159;
constexpr int kShapeNameMissingId = 3;  // the shape number
constexpr int kEntityFieldKindUnknownId = 4;  // the kind
constexpr int kDefaultKindUnknownId = 5;  // the kind

constexpr int kTypeShape = 4;
constexpr int kShapeNameBufferSize = 256;  // a glyph name of a shape file, cut to fit
constexpr int kTypeBlockBegin = 12;
constexpr int kTypePolyline = 19;
constexpr int kTypeVertex = 20;
constexpr int kTypeDimension = 23;
constexpr int kTypeViewport = 24;

// The text comes from the message table at run time, so it serves as a format only when it holds
// one %d conversion; otherwise it is printed as it stands, without the number.
void print_with_number(int id, int number) {
  const char* format = lookup_message(kWriterGroup, id);
  if (format_has_one_conversion(format, 'd')) print_formatted(format, number);
  else print_message("%s", format);
  print_message("\n");
}

// The comparison is strict and a NaN fails it, so a field holding one counts as away from its
// default and is written.
bool near(double a, double b) { return std::fabs(a - b) < kEntityFieldDefaultTolerance; }

// An angle of a whole number of turns reads back as the default 0.
bool whole_turns(double angle) {
  // Takes the distance to the nearest whole turn and scales it back to radians: 4 pi gives 2 turns
  // and distance 0, while pi gives 0.5 turns and distance pi, no default.
  const double turns = angle / (2.0 * M_PI);
  return std::fabs(turns - std::round(turns)) * 2.0 * M_PI < kEntityFieldDefaultTolerance;
}

// Direction counts, not just the axis: (0, 0, -1) is 2 away from the default in z, so it is
// written and keeps most types out of the flat form.
bool default_extrusion(const Vector3& v) { return near(v.x, 0.0) && near(v.y, 0.0) && near(v.z, 1.0); }

// The flag bits are masked off first, since the callers compare the bare sub-type with small
// numbers and a flag left in would match none of them.
int dimension_sub_type(const EntityRecord& r) {
  return static_cast<int16_t>(r.dimension_type & static_cast<int16_t>(~kDimensionTypeFlagBits));
}

// Answers 0 for a missing table, a negative index, a record that cannot be had and an erased one;
// out is then left untouched.
int table_name(int kind, int index, std::string* out) {
  const ObjectId* table = current_table_id(kind);
  CoreRecordHead head;
  if (!table || index < 0 || !get_table_record_name(table, index, &head)) return 0;
  if (head.flags & kCoreRecordErased) return 0;
  // A name that fills the whole array would have no end, so the last byte is forced to zero before
  // the array is read as a string.
  head.name[sizeof head.name - 1] = '\0';
  *out = head.name;
  return 1;
}

int layer_name(int index, std::string* out) { return table_name(kTableKindLayer, index, out); }
int linetype_name(int index, std::string* out) { return table_name(kTableKindLinetype, index, out); }
int text_style_name(int index, std::string* out) { return table_name(kTableKindTextStyle, index, out); }
// An anonymous block (flag 1) is written under its name with its table index, as its block
// begin writes it.
int block_name(int index, std::string* out) {
  // Anonymous blocks share a stored name of two characters, so the index tells them apart: *U at
  // index 12 goes out as *U12. The head is fetched a second time because table_name hands back the
  // name without the flags.
  if (!table_name(kTableKindBlock, index, out)) return 0;
  CoreRecordHead head;
  if (get_table_record_name(current_table_id(kTableKindBlock), index, &head) && (head.flags & 1) &&
      out->size() == 2 && (*out)[0] == '*')
    *out += std::to_string(index);
  return 1;
}
int dimension_style_name(int index, std::string* out) { return table_name(kTableKindDimensionStyle, index, out); }
// The glyph's name in the shape file of the style at the index: 0 (the shape left out with its
// message) when the file or the name cannot be had.
int shape_name(int style_index, int number, std::string* out) {
  const ObjectId style = core_id_of_table_index(style_index, kCoreTableTextStyle, g_current_database);
  char name[kShapeNameBufferSize] = {};
  // An empty glyph name counts as a failure too, as a shape without a name could not be found
  // again by a reader.
  if (style.isNull() || !shape_file_glyph_name(style, number, name, static_cast<int>(sizeof name)) || !name[0])
    return 0;
  *out = name;
  return 1;
}
// A viewport's place on the screen, as the sheet viewports answer it (0 without them).
int viewport_status(int index) {
  return g_viewport_entity_hooks.status_of_entry ? g_viewport_entity_hooks.status_of_entry(index) : 0;
}

// The order must follow the members of InterchangeEntityNames. Five of these functions have the
// same signature, so two of them swapped would still compile and write wrong names.
const InterchangeEntityNames kDrawingNames = {layer_name,      linetype_name, text_style_name, block_name,
                                              dimension_style_name, shape_name, viewport_status};

// The descriptor gives an untyped pointer into the record. T has to be the type that the field's
// kind stands for, such as Point3 for both point kinds or char* for a text; nothing checks it
// here.
template <class T>
T& slot_of(const EntityFieldDescriptor& field, EntityRecord& record) {
  return *static_cast<T*>(field.slot(record));
}

// The record holds radians and the file degrees: pi / 2 goes out as 90.
Status put_angle(InterchangeGroupWriter* w, int code, double radians) {
  return w->putReal(code, radians * kIxDegreesPerRadian);
}

// 1 when the observer still names an object (one that was deleted is left out).
bool observer_exists(ObjectId id) {
  // Only the answer that there is no such object drops the observer. One that fails to open for
  // another reason still exists, so its handle is written; one that opens is closed again at once.
  DbObjectFacade* observer = nullptr;
  const Status opened = open_object(&observer, id, 0, 1);
  if (opened == StatusNoObject) return false;
  if (opened == StatusOk && observer) observer->close();
  return true;
}

// The attached dictionary of the record's object, and its persistent observers, each group
// between its two 102 markers with the handles under 330.
void write_owner_groups(InterchangeGroupWriter* w, const EntityRecord& record) {
  DbObjectFacade* object = record.object;
  if (!object) return;
  ObjectId dictionary;
  object->attachedDictionaryId(&dictionary);
  if (!dictionary.isNull()) {
    w->putText(102, kOwnDictionaryGroupText);
    w->putHandleText(330, dictionary);
    w->putText(102, kGroupCloseText);
  }
  const PersistentObject* impl = object->persistentImpl();
  const ObserverHolder* holder = impl ? impl->observerHolder() : nullptr;
  const int count = holder ? holder->array().length() : 0;
  bool open = false;
  for (int i = 0; i < count; ++i) {
    const uintptr_t word = holder->array().at(i);
    // The word is tested before it is taken apart, because an entry of another sort does not hold
    // a persistent observer's id.
    if (!is_persistent_observer_word(word)) continue;
    const ObjectId id = observer_word_id(word);
    if (id.isNull() || !observer_exists(id)) continue;
    // The opening marker waits for the first observer that is really written. An entity whose
    // observers are all transient or deleted thus gets no empty pair of markers.
    if (!open) w->putText(102, kObserverGroupText);
    open = true;
    w->putHandleText(330, id);
  }
  if (open) w->putText(102, kGroupCloseText);
}

// The handle's bytes (most significant first) as upper-case hexadecimal without leading zeros
// ("0" for a null handle); out holds 17 bytes.
const char* handle_hex(const uint8_t (&handle)[8], char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  char* at = out;
  for (uint8_t byte : handle) {
    for (int shift : {4, 0}) {
      const int digit = (byte >> shift) & 0xf;
      // A zero digit is dropped only while nothing has been written: the bytes 01 A0 at the end of
      // the handle give 1A0, keeping the last 0. Eight bytes make at most 16 digits, plus the
      // terminator.
      if (digit || at != out) *at++ = kDigits[digit];
    }
  }
  if (at == out) *at++ = '0';
  *at = '\0';
  return out;
}

// The name of the record at the index, asked of the names only when the writer does not keep
// it from the entity before; null when there is none.
const char* kept_name(InterchangeGroupWriter* w, int (*lookup)(int, std::string*), int kind, int index,
                      std::string* scratch) {
  // The result points into the writer's copy or into scratch, so it has to be used before scratch
  // is filled again. A lookup that fails is not remembered and is tried again for the next entity.
  if (const char* kept = w->keptIndexName(kind, index)) return kept;
  if (!lookup(index, scratch)) return nullptr;
  w->keepIndexName(kind, index, *scratch);
  return scratch->c_str();
}

}  // namespace

const InterchangeEntityNames& drawing_entity_names() { return kDrawingNames; }

// The omission rule comes first and usually decides alone; kOmitAtDefault is the one that goes on
// to the test by the field's kind. A rule unknown here means the field is written.
int field_at_default(const EntityFieldDescriptor& field, EntityRecord& record) {
  switch (field.omission) {
    case kOmitNever: return 0;
    case kOmitAtDefault: break;
    case kOmitDefaultJustification:
      return record.horizontal_justification == 0 && record.vertical_justification == 0;
    case kOmitRadialDimension: {
      const int sub = dimension_sub_type(record);
      return sub == 3 || sub == 4;
    }
    case kOmitLinearDimension: {
      const int sub = dimension_sub_type(record);
      return sub <= 1 || sub == 6;
    }
    case kOmitUnlessAngular: return dimension_sub_type(record) != 2;
    // Two reasons to leave it out: a length of 0, or a dimension of another sub-type than 3 and 4.
    // A length of 2.5 is written for sub-type 3 but not for sub-type 0.
    case kOmitUnlessRadialLength: {
      const int sub = dimension_sub_type(record);
      return std::fabs(slot_of<double>(field, record)) < kEntityFieldDefaultTolerance || (sub != 3 && sub != 4);
    }
    case kOmitUnlessRotatedLinear:
      return dimension_sub_type(record) != 0 || whole_turns(slot_of<double>(field, record));
    case kOmitAlways: return 1;
    default: return 0;
  }
  switch (field.kind) {
    case kEntityFieldPoint2: {
      const Point3& p = slot_of<Point3>(field, record);
      // The z is not looked at, because a 2D point is written with the record's elevation in its
      // place.
      return std::fabs(p.x) < kEntityFieldDefaultTolerance && std::fabs(p.y) < kEntityFieldDefaultTolerance;
    }
    // Plain reals are left out only at 0: a whole number of turns is the default of an angle
    // alone (a width of 2 pi is no default).
    case kEntityFieldReal:
    case kEntityFieldReal2: return std::fabs(slot_of<double>(field, record)) < kEntityFieldDefaultTolerance;
    case kEntityFieldAngle:
    case kEntityFieldAngle2:
    case kEntityFieldAngle3: return whole_turns(slot_of<double>(field, record));
    case kEntityFieldInt16:
    case kEntityFieldFlags:
    case kEntityFieldIndex: return slot_of<int16_t>(field, record) == 0;
    case kEntityFieldText: {
      const char* text = slot_of<char*>(field, record);
      return !text || !*text;
    }
    case kEntityFieldScale:
    case kEntityFieldFactor: return near(slot_of<double>(field, record), 1.0);
    case kEntityFieldNotStored: return 1;
    case kEntityFieldPartner:
    case kEntityFieldPartner2:
      // The default is the value of another field of the same record: 2.5 is left out beside a
      // partner of 2.5 and written beside one of 1. Without a partner there is no default, so the
      // field is written.
      return field.partner && near(slot_of<double>(field, record), *field.partner(record));
    case kEntityFieldExtrusion: return default_extrusion(slot_of<Vector3>(field, record));
    // Here -1 is the default and 0 a real value, so the first record of a table is still written.
    case kEntityFieldMinusOne: return slot_of<int16_t>(field, record) == -1;
    default:
      // A 3D point has no default of its own, and an unknown kind none either: written.
      print_with_number(kDefaultKindUnknownId, field.kind);
      return 0;
  }
}

int entity_flat_form(EntityRecord& record) {
  if (!g_interchange_flat_output) return 0;
  const int type = std::abs(record.type);
  // These types are flat whatever their extrusion; the other types need the default extrusion
  // first.
  if (type == 5 || type == kTypeBlockBegin || type == 13) return 1;
  if (!default_extrusion(record.extrusion)) return 0;
  switch (type) {
    case 1:
      // A line from z 3 to z 3 becomes flat with elevation 3; one from z 3 to z 4 keeps a z for
      // each end, and its elevation is left alone.
      if (!near(record.point1.z, record.point2.z)) return 0;
      record.elevation = record.point1.z;
      return 1;
    case 2: record.elevation = record.point1.z; return 1;
    // Any of the bits 8, 16 and 32 keeps the polyline out of the flat form.
    case kTypePolyline: return (record.polyline_flags & 0x38) == 0;
    case kTypeVertex: return record.vertex_flags < 32;
    case kTypeDimension: {
      const int sub = dimension_sub_type(record);
      // Tests two neighbouring definition points. Sub-type 2 needs points 0 to 3 at the elevation,
      // sub-types 3 and 4 points 2 and 3; sub-types above 4 keep their z.
      const auto at_elevation = [&](int first) {
        return near(record.def_points[first].z, record.elevation) && near(record.def_points[first + 1].z, record.elevation);
      };
      if (sub <= 1) return at_elevation(0);
      if (sub == 2) return at_elevation(0) && at_elevation(2);
      if (sub == 3 || sub == 4) return at_elevation(2);
      return 0;
    }
    default: return 1;
  }
}

Status write_interchange_entity(InterchangeGroupWriter* w, EntityRecord& record, int entity_list,
                                const InterchangeEntityNames& names) {
  const int type = std::abs(record.type);
  const EntityTypeDescriptor* descriptor = entity_type_descriptor(type);
  if (!descriptor) return StatusNotApplicable;
  char hex[17];
  std::string shape;
  // The glyph name is looked up before the first group goes out, since an entity once begun cannot
  // be taken back. A missing name answers StatusOk, so the export goes on with the next entity.
  if (type == kTypeShape && !names.shape(record.text_style, record.shape_number, &shape)) {
    print_with_number(kShapeNameMissingId, record.shape_number);
    return StatusOk;
  }

  w->putText(0, descriptor->name);
  w->putText(5, handle_hex(record.handle, hex));
  write_owner_groups(w, record);
  w->putText(100, kIxEntityMarker);
  std::string name;
  if (const char* layer = kept_name(w, names.layer, kTableKindLayer, record.layer, &name)) w->putText(8, layer);
  // By block is written under a name of its own, by layer as no group at all, and the rest under
  // the name from the table.
  if (record.linetype == kLinetypeByBlock) {
    w->putText(6, kByBlockLinetypeName);
  } else if (record.linetype != kLinetypeByLayer) {
    if (const char* linetype = kept_name(w, names.linetype, kTableKindLinetype, record.linetype, &name))
      w->putText(6, linetype);
  }
  // 256 is by layer; a sub-entity without a colour of its own (257) takes its owner's.
  if (record.colour >= 0 && record.colour < kColourByLayer) w->putInt(62, record.colour);
  // The linetype scale and the visibility are read back too: written when not at their
  // defaults, so that an export loses neither.
  if (!near(record.linetype_scale, 1.0)) w->putReal(48, record.linetype_scale);
  if (record.visibility) w->putInt(60, 1);

  // Has to run before group 38 is written, because it may move a line's or a point's z into the
  // elevation that the next line reads.
  const int flat = entity_flat_form(record);
  if (flat && record.elevation != 0.0) w->putReal(38, record.elevation);
  if (record.thickness != 0.0) w->putReal(39, record.thickness);
  if (record.sheet_space) w->putInt(67, record.sheet_space);
  if (record.follow_flag) w->putInt(66, 1);
  // Outside the flat form group 38 is missing, so the elevation travels as the z of a point at 0,
  // 0.
  if (type == kTypePolyline && !flat) {
    w->putReal(10, 0.0);
    w->putReal(20, 0.0);
    w->putReal(30, record.elevation);
  }
  // A face record of a polyface mesh has no position of its own.
  if (type == kTypeVertex && (record.vertex_flags & 0xc0) == 0x80) record.point2 = Point3{};
  if (type == kTypeViewport && record.sheet_space) w->putInt(68, names.viewport_status(record.viewport_id));
  w->putText(100, descriptor->subclass_marker);

  const int precision = w->precision();
  // The results of the single put calls are not looked at; the writer's own status is tested at
  // each round and ends the loop after a failure.
  for (int i = 0; i < descriptor->field_count && w->status() == StatusOk; ++i) {
    const EntityFieldDescriptor& field = descriptor->fields[i];
    if (entity_list && (field.code_word & kEntityFieldNotInEntityList)) continue;
    if (field_at_default(field, record)) continue;
    const int code = field_code(field);
    switch (field.kind) {
      case kEntityFieldPoint2: {
        const Point3& p = slot_of<Point3>(field, record);
        // The coordinates go under codes ten apart: a field of code 11 writes x under 11, y under
        // 21 and z under 31.
        w->putReal(code, p.x);
        w->putReal(code + 10, p.y);
        if (!flat) w->putReal(code + 20, record.elevation);
        break;
      }
      case kEntityFieldPoint3: {
        const Point3& p = slot_of<Point3>(field, record);
        w->putReal(code, p.x);
        w->putReal(code + 10, p.y);
        if (!flat || (field.code_word & kEntityFieldKeepsZ)) {
          // A vertex of a plane polyline lies at the polyline's elevation.
          const bool plane_vertex = type == kTypeVertex && record.vertex_flags < 32;
          w->putReal(code + 20, plane_vertex ? record.elevation : p.z);
        }
        break;
      }
      case kEntityFieldReal:
      case kEntityFieldScale:
      case kEntityFieldFactor:
      case kEntityFieldReal2:
      case kEntityFieldPartner:
      case kEntityFieldPartner2: w->putReal(code, slot_of<double>(field, record)); break;
      case kEntityFieldAngle:
      case kEntityFieldAngle2:
      case kEntityFieldAngle3: put_angle(w, code, slot_of<double>(field, record)); break;
      case kEntityFieldInt16:
      case kEntityFieldFlags:
      case kEntityFieldIndex: {
        const int16_t value = slot_of<int16_t>(field, record);
        // In this branch codes 65 and 64 are not written themselves. They mark a table index whose
        // name goes out under 2 or 7 instead, and an index without a name writes nothing.
        if (code == 65) {
          if (names.block(value, &name)) w->putText(2, name.c_str());
        } else if (code == 64) {
          if (names.text_style(value, &name)) w->putText(7, name.c_str());
        } else if (type == kTypeShape && code == 70) {
          w->putText(2, shape.c_str());
        } else {
          w->putInt(code, value);
        }
        break;
      }
      case kEntityFieldText: {
        const char* text = slot_of<char*>(field, record);
        w->putText(code, text ? text : "");
        break;
      }
      case kEntityFieldNotStored: break;
      case kEntityFieldExtrusion: {
        const Vector3& v = slot_of<Vector3>(field, record);
        // A direction rounded to the drawing's few places would tilt the plane: at 2 places 0.7071
        // becomes 0.71. The text form therefore raises the precision for these three numbers.
        if (!w->binary()) w->setPrecision(kIxMaxPrecision);
        w->putReal(code, v.x);
        w->putReal(code + 10, v.y);
        w->putReal(code + 20, v.z);
        // Without this the fields after the extrusion, and the entities after this one, would keep
        // the raised precision.
        w->setPrecision(precision);
        break;
      }
      case kEntityFieldMinusOne: {
        const int16_t value = slot_of<int16_t>(field, record);
        if (code == 63) {
          if (names.dimension_style(value, &name)) w->putText(3, name.c_str());
        } else {
          w->putInt(code, value);
        }
        break;
      }
      default: print_with_number(kEntityFieldKindUnknownId, field.kind); break;
    }
  }
  // The extended data last, every group with its application's name first.
  const auto* extended = dynamic_cast<const ExtendedDataList*>(record.extended_data);
  // No list, a list of another class and an empty list all come to the same here: nothing is
  // written.
  if (w->status() == StatusOk && extended && !extended->empty()) {
    const Status status = write_extended_data_tagged(extended, w);
    if (status != StatusOk) return status;
  }
  return w->status();
}

void reset_interchange_writer_entity_state() { g_interchange_flat_output = 1; }
TR_REGISTER_STATE_RESET(reset_interchange_writer_entity_state, kResetRankProgram)

}  // namespace tracery
