#pragma once
// Group codes and their value types. Every code/value pair of the tagged forms (interchange
// files, the tagged-value lists of the command core and of applications, packed data) carries
// a 16-bit group code; the code alone tells which kind of value travels with it. Everything
// that stores, copies, packs or writes pairs asks group_code_value_type.
//
// The value of a pair lives in a typed value node (store/typed_values.h); the functions
// below free and copy node values by the value type of the node's code.
#include <cstdint>

#include "store/status.h"

namespace tracery {

struct TypedValue;

// Value types.
inline constexpr int kValueNone = 0;        // the pair carries no value (the extended-data marker)
inline constexpr int kValueReal = 1;        // double
inline constexpr int kValueInt32 = 2;
inline constexpr int kValueInt16 = 3;
inline constexpr int kValueInt8 = 4;        // kept in the node's 16-bit field
inline constexpr int kValueText = 5;        // zero-terminated text of the interface string heap
inline constexpr int kValueChunk = 6;       // 16-bit length and a pointer to the bytes
inline constexpr int kValueHandle = 7;      // 8 bytes, most significant first
inline constexpr int kValueOwningStrongId = 8;  // object ids, one type per reference range
inline constexpr int kValueOwningWeakId = 9;
inline constexpr int kValueStrongId = 10;
inline constexpr int kValueWeakId = 11;
inline constexpr int kValuePoint = 12;      // three doubles
inline constexpr int kValueUntyped = 19;    // a code that no range covers

// Codes with a meaning of their own to the readers and writers.
inline constexpr int16_t kCodeNoPair = -9999;         // stands for no pair
inline constexpr int16_t kCodeExtendedDataMarker = -3;
inline constexpr int16_t kCodeReferenceId = -2;
inline constexpr int16_t kCodeEntityName = -1;
inline constexpr int16_t kCodeRecordName = 0;         // the class of the next object
inline constexpr int16_t kCodeHandle = 5;             // hexadecimal text
inline constexpr int16_t kCodeLinetypeName = 6;
inline constexpr int16_t kCodeLayerName = 8;
inline constexpr int16_t kCodeElevation = 38;
inline constexpr int16_t kCodeThickness = 39;
inline constexpr int16_t kCodeLinetypeScale = 48;
inline constexpr int16_t kCodeVisibility = 60;
inline constexpr int16_t kCodeColour = 62;
inline constexpr int16_t kCodeSpace = 67;
inline constexpr int16_t kCodeSubclassMarker = 100;
inline constexpr int16_t kCodeStyleHandle = 105;      // the handle code of dimension-style records
inline constexpr int16_t kCodeComment = 999;
inline constexpr int16_t kCodeApplicationName = 1001; // the start of one application's extended data

// One range of the value-type table: codes first..last carry values of the type.
struct GroupCodeRange {
  int16_t first;
  int16_t last;
  int32_t type;
};

// The ranges, in ascending order of codes and without overlaps.
extern const GroupCodeRange g_group_code_ranges[];
extern const int g_group_code_range_count;

// The value type of a code; kValueUntyped for a code that no range covers.
int group_code_value_type(int16_t code);

// Frees what the node's value owns: the text (type 5) or the chunk's bytes (type 6), and
// empties that part of the value. Other types own nothing. Null does nothing.
void free_group_value(TypedValue* node);

// Copies the source node (code, value and link) into the destination, then gives the
// destination its own copy of a text or of a chunk's bytes. The destination's old value is not
// freed. A copy that cannot be had is reported and answered (the destination's text or chunk is
// then empty); a chunk with bytes counted but no data is an assertion and copies no bytes.
Status copy_group_value(TypedValue* dest, const TypedValue* source);

// A new chain with a copy of every node of the source chain, in order; null for an empty
// source. When a node cannot be made the copy stops there and the nodes made so far are
// returned.
TypedValue* copy_group_value_list(const TypedValue* first);

}  // namespace tracery
