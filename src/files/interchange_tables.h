#pragma once
// The tables of the interchange file, shared by its writer and its reader: the header-variable
// descriptors (name, group code, kind, and access to the value in a database's header
// variables, both ways), the order of the symbol tables with their names and record words, and
// the entity type names of the core's entity types.
#include <cstdint>
#include <string>

#include "store/handle64.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class HeaderVariables;
struct EntityRecord;

// Value kinds of the header variables.
enum HeaderValueKind : uint8_t {
  kHeaderText = 0,     // code 0..9
  kHeaderPoint2 = 1,   // code 10..19: code (x), code + 10 (y)
  kHeaderPoint3 = 2,   // code 30..39: code - 20 (x), code - 10 (y), code (z)
  kHeaderReal = 3,     // code 40..49
  kHeaderInt16 = 4,    // code 60..79
  kHeaderByte = 5,     // code 80..89, written as code - 10
  kHeaderDate = 6,     // code 250, written as group 40: day number plus the day fraction
  kHeaderHandle = 7,   // code 5: hexadecimal text
  kHeaderReference = 8,  // code 340: the handle of the object the id names
};

// One value in transit between a header variable and the file.
struct HeaderValue {
  double point[3] = {0.0, 0.0, 0.0};  // points, and the real in point[0]
  int32_t integer = 0;
  int32_t milliseconds = 0;  // dates: day number in integer
  std::string text;
  Handle64 handle;
  ObjectId id;
};

struct HeaderVariableDescriptor {
  const char* name;  // without the '$' marker
  int16_t code;
  uint8_t kind;      // HeaderValueKind
  void (*get)(const HeaderVariables& header, HeaderValue* out);
  Status (*set)(HeaderVariables& header, const HeaderValue& value);
};

// The rows in table order; the first row is the file format code.
extern const HeaderVariableDescriptor g_header_variable_descriptors[];
extern const int g_header_variable_descriptor_count;
// The row of a name (without '$'), or null.
const HeaderVariableDescriptor* find_header_variable(const char* name);

// Dates are written as the day number plus the fraction of the day.
inline constexpr double kHeaderDateDayLength = 86400000.0;

// The symbol tables in the order the tables section holds them.
struct InterchangeTableEntry {
  int kind;  // the database's table kind
  const char* name;  // group 2 of the table start
};
extern const InterchangeTableEntry g_interchange_tables[];
extern const int g_interchange_table_count;

// The entity type name of a core entity type 1..26 (group 0), or null.
const char* interchange_entity_type_name(int core_type);

// ---- Entity fields of the core's entity record ------------------------------------------------
// One descriptor per group of a type, in the order the groups are written; the reader takes the
// same rows to know where each group's value goes and what it is when the group is absent.

// How a field's value is held (and its default when absent).
enum EntityFieldKind : uint8_t {
  kEntityFieldPoint2 = 1,        // Point3 whose x and y are filed; z is the entity's elevation. (0, 0)
  kEntityFieldReal = 2,          // double. 0
  kEntityFieldAngle = 3,         // double, radians in the record, degrees in the file. 0
  kEntityFieldInt16 = 4,         // int16_t (code 65 a block index, code 64 a text-style index). 0
  kEntityFieldText = 5,          // heap text of the record. empty
  kEntityFieldScale = 6,         // double that must not be 0. 1.0
  kEntityFieldFlags = 7,         // uint16_t or int16_t bit word. 0
  kEntityFieldIndex = 8,         // int16_t index or count. 0
  kEntityFieldFactor = 9,        // double. 1.0
  kEntityFieldAngle2 = 10,       // double angle (oblique angles). 0
  kEntityFieldNotStored = 11,    // read and dropped, written never
  kEntityFieldPartner = 12,      // double whose default is its partner's value
  kEntityFieldPartner2 = 13,     // the same, a second partner-valued field
  kEntityFieldReal2 = 14,        // double. 0
  kEntityFieldExtrusion = 15,    // Vector3 (210, 220, 230). (0, 0, 1)
  kEntityFieldPoint3 = 16,       // Point3 with its own z. (0, 0, 0)
  kEntityFieldAngle3 = 17,       // double angle. 0
  kEntityFieldMinusOne = 18,     // int16_t (code 63 a dimension-style index). -1
};

// When a field is left out of the file (it holds its default).
enum FieldOmission : uint8_t {
  kOmitNever = 0,
  kOmitAtDefault = 1,            // the value equals its kind's default (within the tolerance)
  kOmitDefaultJustification = 2,  // both justification words are 0
  kOmitRadialDimension = 3,      // dimension sub-type 3 or 4
  kOmitLinearDimension = 4,      // sub-type 0, 1 or 6 (or below 0)
  kOmitUnlessAngular = 5,        // sub-type not 2
  kOmitUnlessRadialLength = 6,   // value below the tolerance, or sub-type not 3 or 4
  kOmitUnlessRotatedLinear = 7,  // sub-type not 0, or the angle a whole number of turns
  kOmitAlways = 8,
};

// Flag bits of a descriptor's code word besides the group code.
inline constexpr uint16_t kEntityFieldNotInEntityList = 0x8000;  // left out of the entity-list output
inline constexpr uint16_t kEntityFieldKeepsZ = 0x2000;           // a 3D point written with z even when flat
inline constexpr uint16_t kEntityFieldCodeMask = 0x1fff;

// The dimension type word's bits that are not the sub-type.
inline constexpr int16_t kDimensionTypeFlagBits = 0x00f0;
// The tolerance of the default tests: absolute for points, turns, scales and partners.
inline constexpr double kEntityFieldDefaultTolerance = 1e-10;

struct EntityFieldDescriptor {
  uint16_t code_word;  // group code with the flag bits above
  uint8_t kind;        // EntityFieldKind
  uint8_t omission;    // FieldOmission (writing)
  uint8_t has_default;  // reading: 1 the field may be absent, 0 required
  void* (*slot)(EntityRecord& record);  // where the value is held
  double* (*partner)(EntityRecord& record);  // kinds 12, 13: the field whose value is the default
};

struct EntityTypeDescriptor {
  int core_type;
  const char* name;              // group 0
  const char* subclass_marker;   // group 100 after the common groups
  const EntityFieldDescriptor* fields;
  int field_count;
};

// The descriptor of a core entity type, or null for a type the core does not file itself.
const EntityTypeDescriptor* entity_type_descriptor(int core_type);
// The descriptor of a type name (group 0), or null.
const EntityTypeDescriptor* entity_type_by_name(const char* name);
// The group code of a descriptor without its flag bits.
inline int field_code(const EntityFieldDescriptor& field) { return field.code_word & kEntityFieldCodeMask; }

// The entity subclass marker every entity writes before its layer.
extern const char* const kIxEntityMarker;
// The header variable before which the header ends when the flat-output setting is off.
extern const char* const kFlatOutputCutOffVariable;
// The header row of the code page: written as a text, the code page's name.
extern const char* const kCodePageVariable;

}  // namespace tracery
