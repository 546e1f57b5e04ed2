#pragma once
// The table-driven transfer of fixed records between the database and the command core's
// globals, and the whole header transfer built on it.
//
// A transfer table is an array of rows; each row names a value inside an object-side record (by
// its kind and byte offset) and the core global that holds the core's copy (by its kind and
// address). The header tables are made from the header-variable object's own list of variables
// (model/objects/header_variables.h); the core side of each row is taken from the 240-entry
// descriptor table of the header section (drawing/header_section.h), so the two lists are
// never repeated here. A variable without a core copy (the handle seed, the reference object) is
// not transferred; one whose core copy that table does not hold, or holds as another kind, is
// reported when the tables are built and not transferred either.
#include <cstdint>

#include "store/status.h"

namespace tracery {

class HeaderVariables;

// Object-side kinds. The raw kinds copy the row's size in bytes and need the same core kind.
inline constexpr int32_t kFieldInt32 = 1;      // signed 32-bit; core kinds 1 (32), 5 (8), 7 (16 bits)
inline constexpr int32_t kFieldWord32 = 2;     // unsigned 32-bit; core kinds 2, 5, 7
inline constexpr int32_t kFieldRaw16 = 4;      // a 16-bit value
inline constexpr int32_t kFieldRaw8 = 5;       // a byte
inline constexpr int32_t kFieldRawReal = 6;    // a double
inline constexpr int32_t kFieldRawPoint = 8;   // three doubles
inline constexpr int32_t kFieldRawPoint2 = 9;  // two doubles
inline constexpr int32_t kFieldText = 11;      // char* of the interface string heap -> fixed field
inline constexpr int32_t kFieldPair = 16;      // two 32-bit components -> two 32-bit words
inline constexpr int32_t kFieldDateTime = 17;  // DateTimeImpl -> day number, milliseconds (core kind 1: 32-bit, 7: 16-bit words)
inline constexpr int32_t kFieldColour = 18;    // OwningPointer -> 16-bit colour number
inline constexpr int32_t kFieldHandle = 19;    // Handle64 -> 8 bytes, most significant first
inline constexpr int32_t kFieldRecordId = 20;  // record id -> 16-bit index; core kind = table-type code
inline constexpr int32_t kFieldWord = 31;      // 32-bit word -> 32-bit word

// Core kinds of kinds 1 and 2.
inline constexpr int32_t kCoreInt32 = 1;
inline constexpr int32_t kCoreWord32 = 2;
inline constexpr int32_t kCoreInt8 = 5;
inline constexpr int32_t kCoreInt16 = 7;

// Two 32-bit components, the object-side value of kFieldPair.
struct CorePairValue {
  int32_t first = 0;
  int32_t second = 0;
};

struct HeaderFieldDescriptor {
  int32_t objectKind;
  int32_t offset;    // of the value in the object-side record
  int32_t size;      // bytes: the raw kinds and the text field
  int32_t coreKind;  // 0: not transferred
  void* core;        // the core's global
};

// Object side -> core globals. A row whose kinds do not fit, or a value that does not fit its
// core field, is reported and skipped; a failing record look-up ends the transfer with its
// status. 0 when every row was handled.
Status transfer_header_fields(const void* base, int count, const HeaderFieldDescriptor* table);
// Core globals -> object side. An index beyond its table stores the null id (reported); another
// failing look-up, or a text that cannot be copied (6), ends the transfer with its status.
Status store_header_fields(void* base, int count, const HeaderFieldDescriptor* table);

// The header's tables, built on first use: the main table, the two 9-row coordinate-system
// tables (model and sheet space, without the name id) and the dimension subset.
const HeaderFieldDescriptor* header_main_table(int* count);
const HeaderFieldDescriptor* header_sheet_ucs_table(int* count);
const HeaderFieldDescriptor* header_model_ucs_table(int* count);
const HeaderFieldDescriptor* header_dimension_table(int* count);
// The entry of the 240-entry header table that holds a row's core value; -1 for a row that is
// not transferred.
int header_row_variable_index(const HeaderFieldDescriptor* row);

// The two coordinate-system sub-records: the name id as the core's name index (table code 25),
// then the 9 rows.
Status sheet_ucs_subrecord_to_core(const HeaderVariables* header);
Status model_ucs_subrecord_to_core(const HeaderVariables* header);
Status sheet_ucs_subrecord_from_core(HeaderVariables* header);
Status model_ucs_subrecord_from_core(HeaderVariables* header);

// The whole header in the order sheet space, model space, dimension subset, main table; each
// step only when the one before answered 0.
Status load_header_into_core(const HeaderVariables* header);
Status store_core_header(HeaderVariables* header);

}  // namespace tracery
