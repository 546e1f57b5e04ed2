#pragma once
// Named units: the unit definition file, unit expressions, conversion between compatible units
// and arithmetic on quantities with dimensions. Every unit reduces to five integer exponents of
// the base dimensions, a multiplier and an offset: base value = value * multiplier + offset.
//
// The definition file is plain text read line by line; ';' starts a comment. A unit is a name
// line ('*' or, for a primary unit, '**', then a comma-separated name list whose names may hold
// optional parts "(s)" or "(a.b)") followed by its definition line: '=' and a unit expression,
// '^' and an integer (a power word such as "square"), or seven numbers (five exponents, the
// multiplier and the offset, separated by blanks or commas).
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

constexpr int kUnitDimensions = 5;
constexpr size_t kUnitNameSize = 249;        // name field of a UnitRecord
constexpr size_t kUnitOtherNamesSize = 34;   // other-names field of a UnitRecord
constexpr size_t kUnitFirstNameLimit = 32;   // a first name (and the other names) stay below this
constexpr size_t kUnitExpressionLimit = 132; // characters of an expression that are taken
constexpr size_t kUnitLineSize = 279;        // line buffer of the definition file
constexpr size_t kUnitExpandSize = 252;      // internal buffers of expand_unit_name
constexpr int kUnitCacheSlots = 10;

// Name given to a composite unit whose expression text does not fit the name field (a text
// field of 31 stored characters in the drawing's code page or another).
inline constexpr const char kCompositeUnitName[] = "compound unit";  // 13 characters

// Base name and extension of the shipped definition file (data/support/units.txt).
inline constexpr const char kUnitFileBaseName[] = "units";
inline constexpr const char kUnitFileExtension[] = ".txt";

// One unit, as found in the file, as cached and as returned by every lookup. For a power word
// exponents[0] holds the power, name is "^" and the other fields mean nothing.
struct UnitRecord {
  int8_t exponents[kUnitDimensions];
  char name[kUnitNameSize];               // first name as written, or the expression text
  char other_names[kUnitOtherNamesSize];  // the name list after the first comma, or empty
  double multiplier;
  double offset;
};
static_assert(sizeof(UnitRecord) == 304, "UnitRecord layout");

// A value in base units with its dimension exponents.
struct Quantity {
  int8_t exponents[kUnitDimensions];
  double value;
};

// The open definition file, or null.
extern Stream* g_unit_stream;
// Position after the last name line returned by next_unit_definition.
extern long long g_unit_enum_position;
// Cached units: null or an owned record (allocated with mem_alloc) per slot.
extern UnitRecord* g_unit_cache[kUnitCacheSlots];
// Slot that the next cached unit goes to, taken in turn.
extern int16_t g_unit_cache_next;

// Parses a unit expression (at most kUnitExpressionLimit characters are taken): terms separated
// by blanks or '*', at most one '/', a term being a unit name (optionally followed by '^' and an
// integer), a power word before a unit, or a plain number. With an expected unit the result must
// have its exponents. open_flag lets lookups open the definition file. 1 and *unit_out filled,
// or 0 with *unit_out untouched (syntax error, unknown unit, dimension mismatch, empty text).
int parse_unit_expression(const char* text, UnitRecord* unit_out, const UnitRecord* expected,
                          int open_flag);

// Looks a unit name up in the cache, then in the definition file (opened when open_flag is set
// and the file is not open; closed again when this call opened it and found nothing), and
// caches a unit found in the file. A name of kUnitNameSize characters or more is refused after
// an assertion. 1 when found.
int lookup_unit(const char* name, UnitRecord* unit_out, int open_flag);

// The value converted from one unit to the other; the units must be compatible (assertion; an
// incompatible pair gives the value unchanged).
double convert_units(double value, const UnitRecord* from, const UnitRecord* to);
// 1 when all five exponents are equal.
int units_compatible(const UnitRecord* a, const UnitRecord* b);

// Flags of next_unit_definition.
constexpr int kUnitEnumRestart = 1;       // start again from the beginning of the file
constexpr int kUnitEnumPrimaryOnly = 2;   // take only primary units ("**")

// Enumerates the definition file's units (the file must be open), going on after the name line
// of the unit it returned last. With a filter only units compatible with it are returned;
// power words and units whose definition is damaged (reported) are passed over. 1 while a unit
// was returned, 0 at the end.
int next_unit_definition(UnitRecord* unit_out, const UnitRecord* filter, int flags);

// Builds the singular and plural forms of a name with optional parts: "inch(es)" gives "inch"
// and "inches", "(foot.feet)" gives "foot" and "feet". A null output uses an internal buffer of
// kUnitExpandSize bytes; outputs given must hold kUnitExpandSize bytes. Results are cut to fit.
void expand_unit_name(const char* name, char* singular_out, char* plural_out);

// 1 when the upper-case typed name equals the singular or plural form of any name of the name
// line (leading '*'s and the end of line are ignored; comparison after upper-casing).
int unit_name_matches(const char* typed_upper, const char* name_line);

// Reads the definition that follows a name line from the current position of g_unit_stream and
// fills the record's names from the name line. 1 on success; 0 on a bad or missing definition,
// a zero or unusable multiplier, or a first name of kUnitFirstNameLimit characters or more, each
// reported with the file name and line number. '=' definitions that nest too deeply (circular
// ones) are refused in the same way.
int read_unit_definition(const char* name_line, UnitRecord* unit_out);

// Copies the record into the next cache slot unless a cached unit has the same singular first
// name (compared case-insensitively).
void cache_unit(const UnitRecord* unit);

// Empties the slot table (slots null, next index 0) without freeing the records: the caller
// that owns them releases them with release_unit_cache or has already done so.
void clear_unit_cache();
// Frees every cached record and empties the table.
void release_unit_cache();

// Quantity arithmetic. Add and subtract need equal exponents (assertion) and take a's exponents;
// multiply adds exponents, divide subtracts them.
void quantity_add(Quantity* out, const Quantity* a, const Quantity* b);
void quantity_subtract(Quantity* out, const Quantity* a, const Quantity* b);
void quantity_multiply(Quantity* out, const Quantity* a, const Quantity* b);
void quantity_divide(Quantity* out, const Quantity* a, const Quantity* b);
// The unit's exponents and x * multiplier + offset.
void quantity_from_unit(Quantity* out, double x, const UnitRecord* unit);
// (value - offset) / multiplier; the exponents must equal the unit's (assertion).
double quantity_to_unit(const Quantity* quantity, const UnitRecord* unit);

// Opens the definition file (closing one that is open): kUnitFileBaseName + kUnitFileExtension
// searched along the unit search path. 1 when it is open.
int open_unit_file();
void close_unit_file();

// Directories searched for the definition file, ';'-separated; null restores the default (the
// support directory of the installation: $TRACERY_DATA_DIR/support, else data/support beside
// the program or in the source tree).
void set_unit_search_path(const char* directories);

// Prints message (76, 10) on the command line. 0.
int print_unit_notice();

// Closes the file, frees the cache and restores the default search path.
void reset_unit_conversion_state();

}  // namespace tracery
