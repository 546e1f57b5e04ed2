#pragma once
// The tables of the interchange file, shared by its writer and its reader: the header-variable
// descriptors (name, group code, kind, and access to the value in a database's header
// variables, both ways), the order of the symbol tables with their names and record words, and
// the entity type names of the core's entity types.
#include <cstdint>
#include <string>

#include "api/handle64.h"
#include "foundation/object_id.h"
#include "objectdb/status.h"

namespace tracery {

class HeaderVariables;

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

}  // namespace tracery
