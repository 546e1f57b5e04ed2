#pragma once
// Selection filters: an application describes the entities it wants by a group-code list,
// which is compiled once into a list of (code, value) records and then tested against the
// current entity. Operator records (code -4) group operands ("<AND" .. "AND>", "<OR", "<XOR",
// "<NOT") or set the relation of the next value ("=", "<", ">=", "&" ..., up to three
// comma-separated for the coordinates of a point).
//
// The compiled form keeps its records as exact bytes (so two filters compare byte for byte) and,
// beside them, the decoded records the evaluator walks.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

// Operator words: a grouping operator has bit 0x1000 and one of the logical values; its closing
// form adds 0x2000. A relational operator holds up to three relation codes in 4-bit fields.
inline constexpr int kOperatorGrouping = 0x1000;
inline constexpr int kOperatorClosing = 0x2000;
inline constexpr int kOperatorAnd = 4096;
inline constexpr int kOperatorOr = 4097;
inline constexpr int kOperatorXor = 4098;
inline constexpr int kOperatorNot = 4099;
// The group that an extended-data marker (-3) opens: its operands all hold.
inline constexpr int kOperatorApplicationGroup = 4100;
inline constexpr int kMaxFilterDepth = 10;

// Relation codes.
enum FilterRelation {
  kRelationAlways = 0,
  kRelationEqual = 1,
  kRelationDiffers = 2,
  kRelationLess = 3,
  kRelationLessEqual = 4,
  kRelationGreater = 5,
  kRelationGreaterEqual = 6,
  kRelationAnyBit = 7,
  kRelationAllBits = 8,
};

// Compile failure numbers (they become g_app_error in filter mode).
enum FilterCompileError {
  kFilterOpenAtEnd = 56,
  kFilterOperatorAfterRelation = 57,
  kFilterUnknownOperator = 58,
  kFilterStrayClose = 59,
  kFilterMismatchedClose = 60,
  kFilterOperandCount = 61,
  kFilterTooDeep = 62,
  kFilterCodeRefused = 63,
  kFilterRelationBeforeText = 64,
  kFilterRelationBeforeDirection = 65,
  kFilterRelationBeforeReal = 66,
  kFilterRelationBeforeShort = 67,
};

enum class FilterValueKind : uint8_t { None, Text, Binary, Real, Short, Long, Point, Direction, Operator };

struct FilterRecord {
  int16_t code = 0;
  FilterValueKind kind = FilterValueKind::None;
  int16_t word = 0;      // operator word, or a short
  int32_t integer = 0;   // a long
  double values[3] = {};  // a real, or a point's coordinates
  std::string text;       // a text or the bytes of a chunk
  int32_t close = -1;     // for an opening operator: the index of its closing record
  // A layer-name record of the running selection's filter: per layer index, whether the name
  // matched (-1 not asked yet). Layers do not change while a selection runs; the cache is
  // emptied whenever the running selection's filter is set.
  mutable std::vector<int8_t> layer_matches;
};

struct CompiledFilter {
  std::vector<uint8_t> bytes;
  std::vector<FilterRecord> records;
  ObjectId entity;            // mode 0: the entity the list names (code -1)
  double elevation = 0.0;     // mode 0: the elevation the list gives (code 38)
  bool has_elevation = false;
  bool plain = true;          // no operator records: every value must hold
};

inline constexpr int kFilterModeEntity = 0;
inline constexpr int kFilterModeSelection = 1;

// Compiles at most count nodes of the list (count < 0: all): the compiled filter (freed with
// free_compiled_filter), or null with the failure number in *error (and in g_app_error in filter
// mode). *flags gets bit 0 when the entity a mode-0 list names no longer exists.
CompiledFilter* compile_filter_list(int count, int* flags, int mode, const TypedValue* first, int* error = nullptr);
// The same from the group-code items of the exchange buffer from the item index on.
CompiledFilter* compile_filter_items(int first_item, int* flags, int mode, int* error = nullptr);
void free_compiled_filter(CompiledFilter* filter);
// 1 when the two compiled filters hold the same bytes.
int filters_equal(const CompiledFilter* a, const CompiledFilter* b);

// 1 when the current entity matches the filter (null matches every entity that is neither
// erased nor a sequence end).
int entity_matches_filter(const CompiledFilter* filter);
// Makes the entity current and tests it against the filter of the running selection.
int entity_matches_current_filter(ObjectId id);
// The filter of the running selection (null: none); the previous one.
const CompiledFilter* set_current_selection_filter(const CompiledFilter* filter);

// The name of an entity type (its absolute value), which the command core's type table gives;
// the program installs it at start-up. Without it a type-name record matches nothing.
using EntityTypeNamer = const char* (*)(int type);
EntityTypeNamer set_filter_type_namer(EntityTypeNamer namer);

void reset_selection_filter_state();

}  // namespace tracery
