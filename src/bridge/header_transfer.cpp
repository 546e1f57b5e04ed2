#include "bridge/header_transfer.h"

#include <cstring>
#include <vector>

#include "model/values/colour_value.h"
#include "store/handle64.h"
#include "store/interface_strings.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/coordinate_system.h"
#include "drawing/header_section.h"
#include "foundation/units.h"
#include "platform/object_id.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/values/date_time_value.h"
#include "model/objects/header_variables.h"

namespace tracery {

namespace {

int is_raw_kind(int32_t kind) {
  return (kind >= 4 && kind <= 10) || (kind >= 12 && kind <= 15) || kind == 21 || kind == 29;
}

void report_refused(const char* what) { report_assertion(what, __FILE__, __LINE__); }

// Stores an integer into a core field of a kind 1 / 2 row; a kind outside the allowed set, or a
// value the field cannot hold, is reported and nothing is stored.
void store_core_integer(void* core, int32_t object_kind, int32_t core_kind, int64_t value) {
  switch (core_kind) {
    case kCoreInt8:
      if (value < INT8_MIN || value > UINT8_MAX) return report_refused("value fits an 8-bit core field");
      *static_cast<uint8_t*>(core) = static_cast<uint8_t>(value);
      return;
    case kCoreInt16:
      if (value < INT16_MIN || value > UINT16_MAX) return report_refused("value fits a 16-bit core field");
      *static_cast<uint16_t*>(core) = static_cast<uint16_t>(value);
      return;
    case kCoreInt32:
    case kCoreWord32:
      if (core_kind != (object_kind == kFieldInt32 ? kCoreInt32 : kCoreWord32)) break;
      *static_cast<uint32_t*>(core) = static_cast<uint32_t>(value);
      return;
    default:
      break;
  }
  report_refused("core kind of an integer row is 1, 2, 5 or 7");
}

int64_t read_core_integer(const void* core, int32_t core_kind, int* ok) {
  *ok = 1;
  switch (core_kind) {
    case kCoreInt8: return *static_cast<const int8_t*>(core);
    case kCoreInt16: return *static_cast<const int16_t*>(core);
    case kCoreInt32: return *static_cast<const int32_t*>(core);
    case kCoreWord32: return *static_cast<const uint32_t*>(core);
    default: *ok = 0; return 0;
  }
}

}  // namespace

Status transfer_header_fields(const void* base, int count, const HeaderFieldDescriptor* table) {
  const char* object = static_cast<const char*>(base);
  for (int i = 0; i < count; ++i) {
    const HeaderFieldDescriptor& row = table[i];
    if (row.coreKind == 0) continue;
    const char* value = object + row.offset;
    void* core = row.core;
    const int32_t kind = row.objectKind;
    if (kind == kFieldInt32 || kind == kFieldWord32) {
      int64_t number = 0;
      if (kind == kFieldInt32) {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        number = v;
      } else {
        uint32_t v;
        std::memcpy(&v, value, sizeof v);
        number = v;
      }
      store_core_integer(core, kind, row.coreKind, number);
    } else if (is_raw_kind(kind)) {
      if (row.coreKind != kind) {
        report_refused("core kind of a raw row equals its object kind");
        continue;
      }
      std::memcpy(core, value, static_cast<size_t>(row.size));
    } else if (kind == kFieldText) {
      if (row.size < 1) {
        report_refused("text row has a field");
        continue;
      }
      const char* text = *reinterpret_cast<const char* const*>(value);
      char* field = static_cast<char*>(core);
      const size_t length = text ? strnlen(text, static_cast<size_t>(row.size) - 1) : 0;
      if (length) std::memcpy(field, text, length);
      field[length] = '\0';
    } else if (kind == kFieldPair) {
      const auto* pair = reinterpret_cast<const CorePairValue*>(value);
      const int32_t words[2] = {pair->first, pair->second};
      std::memcpy(core, words, sizeof words);
    } else if (kind == kFieldDateTime) {
      const auto* date = reinterpret_cast<const DateTimeImpl*>(value);
      const int32_t day = date->day();
      const int32_t ms = date->milliseconds();
      if (row.coreKind == kCoreInt32) {
        const int32_t words[2] = {day, ms};
        std::memcpy(core, words, sizeof words);
      } else if (row.coreKind == kCoreInt16) {
        if (day < INT16_MIN || day > INT16_MAX || ms < INT16_MIN || ms > INT16_MAX) {
          report_refused("date fits 16-bit core words");
          continue;
        }
        const int16_t words[2] = {static_cast<int16_t>(day), static_cast<int16_t>(ms)};
        std::memcpy(core, words, sizeof words);
      } else {
        report_refused("core kind of a date row is 1 or 7");
      }
    } else if (kind == kFieldColour) {
      const int16_t colour = reinterpret_cast<const OwningPointer*>(value)->colourIndex();
      std::memcpy(core, &colour, sizeof colour);
    } else if (kind == kFieldHandle) {
      reinterpret_cast<const Handle64*>(value)->toBytes(static_cast<uint8_t*>(core));
    } else if (kind == kFieldRecordId) {
      ObjectId id;
      std::memcpy(&id, value, sizeof id);
      int16_t index = -1;
      const Status status = table_index_of_object(&index, id, row.coreKind);
      if (status != StatusOk) return status;
      std::memcpy(core, &index, sizeof index);
    } else if (kind == kFieldWord) {
      std::memcpy(core, value, 4);
    } else {
      report_refused("object kind of a row is transferable");
    }
  }
  return StatusOk;
}

Status store_header_fields(void* base, int count, const HeaderFieldDescriptor* table) {
  char* object = static_cast<char*>(base);
  for (int i = 0; i < count; ++i) {
    const HeaderFieldDescriptor& row = table[i];
    if (row.coreKind == 0) continue;
    char* value = object + row.offset;
    const void* core = row.core;
    const int32_t kind = row.objectKind;
    if (kind == kFieldInt32 || kind == kFieldWord32) {
      int ok = 0;
      const int64_t number = read_core_integer(core, row.coreKind, &ok);
      const int32_t wide = kind == kFieldInt32 ? kCoreInt32 : kCoreWord32;
      if (!ok || ((row.coreKind == kCoreInt32 || row.coreKind == kCoreWord32) && row.coreKind != wide)) {
        report_refused("core kind of an integer row is 1, 2, 5 or 7");
        continue;
      }
      const auto stored = static_cast<uint32_t>(number);
      std::memcpy(value, &stored, sizeof stored);
    } else if (is_raw_kind(kind)) {
      if (row.coreKind != kind) {
        report_refused("core kind of a raw row equals its object kind");
        continue;
      }
      std::memcpy(value, core, static_cast<size_t>(row.size));
    } else if (kind == kFieldText) {
      if (row.size < 1) {
        report_refused("text row has a field");
        continue;
      }
      // The core field need not hold its terminator: take at most size - 1 characters.
      const char* field = static_cast<const char*>(core);
      std::vector<char> text(static_cast<size_t>(row.size));
      const size_t length = strnlen(field, text.size() - 1);
      std::memcpy(text.data(), field, length);
      text[length] = '\0';
      auto** holder = reinterpret_cast<char**>(value);
      if (replace_interface_string(text.data(), holder) != StatusOk) return StatusOutOfMemory;
    } else if (kind == kFieldPair) {
      int32_t words[2];
      std::memcpy(words, core, sizeof words);
      auto* pair = reinterpret_cast<CorePairValue*>(value);
      pair->first = words[0];
      pair->second = words[1];
    } else if (kind == kFieldDateTime) {
      auto* date = reinterpret_cast<DateTimeImpl*>(value);
      if (row.coreKind == kCoreInt32) {
        int32_t words[2];
        std::memcpy(words, core, sizeof words);
        date->set(words[0], words[1]);
      } else if (row.coreKind == kCoreInt16) {
        int16_t words[2];
        std::memcpy(words, core, sizeof words);
        date->set(words[0], words[1]);
      } else {
        report_refused("core kind of a date row is 1 or 7");
      }
    } else if (kind == kFieldColour) {
      int16_t colour;
      std::memcpy(&colour, core, sizeof colour);
      const Status status = reinterpret_cast<OwningPointer*>(value)->setColourIndex(colour);
      if (status != StatusOk) check_call_result("setColourIndex(colour)", __FILE__, __LINE__, status_text(status));
    } else if (kind == kFieldHandle) {
      reinterpret_cast<Handle64*>(value)->fromBytes(static_cast<const uint8_t*>(core));
    } else if (kind == kFieldRecordId) {
      int16_t index;
      std::memcpy(&index, core, sizeof index);
      ObjectId id;
      const Status status = id_of_table_index(&id, index, row.coreKind, g_current_database);
      if (status == StatusValueOutOfRange) {
        report_refused("core record index lies inside its table");
        id = kNullId;
      } else if (status != StatusOk) {
        return status;
      }
      std::memcpy(value, &id, sizeof id);
    } else if (kind == kFieldWord) {
      std::memcpy(value, core, 4);
    } else {
      report_refused("object kind of a row is transferable");
    }
  }
  return StatusOk;
}

// ---- The header's tables ------------------------------------------------------------------

struct HeaderVariablesLayout {
  // One variable of the header-variable object as its list gives it.
  struct Variable {
    int32_t objectKind;
    int32_t offset;
    int32_t size;
    int32_t coreKind;  // the table-type code of a record id; the word width of a date
    const void* core;
  };

  static std::vector<Variable> variables() {
    const HeaderVariables probe(nullptr);
    const char* base = reinterpret_cast<const char*>(&probe);
    std::vector<Variable> out;
#define TR_HT_OFF(n) static_cast<int32_t>(reinterpret_cast<const char*>(&probe.n##_) - base)
#define TR_HT_I16(n, N, d, c, f, chk, mode) out.push_back({kFieldRaw16, TR_HT_OFF(n), 2, kFieldRaw16, c});
#define TR_HT_FLAG(n, N, d, c, f, mode) out.push_back({kFieldInt32, TR_HT_OFF(n), 4, 0, c});
#define TR_HT_BYTE(n, N, d, c, f, mode) out.push_back({kFieldRaw8, TR_HT_OFF(n), 1, kFieldRaw8, c});
#define TR_HT_REAL(n, N, d, c, f, chk, mode) out.push_back({kFieldRawReal, TR_HT_OFF(n), 8, kFieldRawReal, c});
#define TR_HT_P3(n, N, d, c, f, undo) out.push_back({kFieldRawPoint, TR_HT_OFF(n), 24, kFieldRawPoint, c});
#define TR_HT_V3(n, N, d, c, f, undo) out.push_back({kFieldRawPoint, TR_HT_OFF(n), 24, kFieldRawPoint, c});
#define TR_HT_P2(n, N, d, c, f, undo) out.push_back({kFieldRawPoint2, TR_HT_OFF(n), 16, kFieldRawPoint2, c});
#define TR_HT_TEXT(n, N, d, c, f, size, max) out.push_back({kFieldText, TR_HT_OFF(n), 0, 0, c});
#define TR_HT_DT(n, N, d, c, f, word) \
  out.push_back({kFieldDateTime, TR_HT_OFF(n), 0, sizeof(word) == 2 ? kCoreInt16 : kCoreInt32, c});
#define TR_HT_COL(n, N, d, c, f, chk, mode) out.push_back({kFieldRaw16, TR_HT_OFF(n), 2, kFieldRaw16, c});
#define TR_HT_HANDLE(n, N, d, c, f) out.push_back({kFieldHandle, TR_HT_OFF(n), 8, 0, c});
#define TR_HT_RID(n, N, d, c, f, kind, undo) \
  out.push_back({kFieldRecordId, TR_HT_OFF(n), 2, table_code_of_kind(kind), c});
#define TR_HT_OID(n, N, d, c, f) out.push_back({kFieldRecordId, TR_HT_OFF(n), 0, 0, c});
    TR_HEADER_VARIABLES(TR_HT_I16, TR_HT_FLAG, TR_HT_BYTE, TR_HT_REAL, TR_HT_P3, TR_HT_V3, TR_HT_P2, TR_HT_TEXT,
                        TR_HT_DT, TR_HT_COL, TR_HT_HANDLE, TR_HT_RID, TR_HT_OID, TR_HEADER_SKIP)
    return out;
  }

  static int spaceCount() {
    int n = 0;
#define TR_HT_COUNT(...) ++n;
    TR_HEADER_SPACE_VARIABLES(s, S, g_sheet_space, g_sheet_coordsys, TR_HT_COUNT, TR_HT_COUNT, TR_HT_COUNT,
                              TR_HT_COUNT, TR_HT_COUNT)
    return n;
  }
  static int dimensionCount() {
    int n = 0;
    TR_HEADER_DIMENSION_VARIABLES(TR_HT_COUNT, TR_HT_COUNT, TR_HT_COUNT, TR_HT_COUNT, TR_HT_COUNT, TR_HT_COUNT,
                                  TR_HT_COUNT)
    return n;
  }
  static int32_t offsetOfSheetName() {
    const HeaderVariables probe(nullptr);
    const char* base = reinterpret_cast<const char*>(&probe);
    return TR_HT_OFF(sheetCoordSysNameId);
  }
  static int32_t offsetOfModelName() {
    const HeaderVariables probe(nullptr);
    const char* base = reinterpret_cast<const char*>(&probe);
    return TR_HT_OFF(modelCoordSysNameId);
  }
};

namespace {

struct HeaderTables {
  std::vector<HeaderFieldDescriptor> rows;        // every variable, in the list's order
  std::vector<int> variableIndex;                 // per row: the 240-table entry, or -1
  int mainCount = 0, spaceCount = 0, dimensionCount = 0;
  HeaderFieldDescriptor sheetName{}, modelName{};
  int32_t sheetNameOffset = 0, modelNameOffset = 0;
};

// The 240-table entry whose value holds the address, and its byte offset there; -1 when none.
int header_entry_containing(const char* address, int32_t* offset) {
  for (int i = 0; i < kHeaderVarCount; ++i) {
    const char* storage = static_cast<const char*>(kHeaderDescriptors[i].storage);
    if (!storage) continue;
    const int32_t size = header_kind_memory_size(kHeaderDescriptors[i].kind);
    if (address >= storage && address < storage + size) {
      *offset = static_cast<int32_t>(address - storage);
      return i;
    }
  }
  return -1;
}

// 1 when the 240-table entries cover size bytes from the address without a gap.
int header_entries_cover(const char* address, int32_t size) {
  const char* end = address + size;
  while (address < end) {
    int32_t offset = 0;
    const int entry = header_entry_containing(address, &offset);
    if (entry < 0) return 0;
    address += header_kind_memory_size(kHeaderDescriptors[entry].kind) - offset;
  }
  return 1;
}

// The core side of one variable, from the 240-entry table: 0 when it agrees with the variable.
int resolve_core_side(const HeaderVariablesLayout::Variable& v, HeaderFieldDescriptor* row, int* index) {
  *row = {v.objectKind, v.offset, v.size, 0, nullptr};
  *index = -1;
  if (!v.core) return 1;  // the core keeps no copy
  const char* address = static_cast<const char*>(v.core);
  int32_t offset = 0;
  const int entry = header_entry_containing(address, &offset);
  if (entry < 0) return 0;
  const int32_t entry_kind = kHeaderDescriptors[entry].kind;
  int32_t core_kind = v.coreKind;
  int32_t size = v.size;
  int fits = 0;
  switch (v.objectKind) {
    case kFieldRaw16: fits = entry_kind == kHeaderKindInt16 && offset == 0; break;
    case kFieldRaw8: fits = entry_kind == kHeaderKindByte && offset == 0; break;
    case kFieldRawReal: fits = (entry_kind == kHeaderKindReal || entry_kind == kHeaderKindAngle) && offset == 0; break;
    case kFieldRawPoint:
    case kFieldRawPoint2: fits = header_entries_cover(address, v.size); break;
    case kFieldInt32:
      fits = offset == 0;
      core_kind = entry_kind == kHeaderKindByte ? kCoreInt8 : entry_kind == kHeaderKindInt16 ? kCoreInt16
                  : entry_kind == kHeaderKindInt32 ? kCoreInt32 : 0;
      fits = fits && core_kind != 0;
      break;
    case kFieldText:
      fits = entry_kind > kHeaderKindText && offset == 0;
      size = entry_kind - kHeaderKindText;
      core_kind = 1;  // any non-zero kind: the field's size says the rest
      break;
    case kFieldDateTime: fits = header_entries_cover(address, v.coreKind == kCoreInt16 ? 4 : 8); break;
    case kFieldRecordId: fits = entry_kind == kHeaderKindInt16 && offset == 0 && core_kind != kTableCodeNone; break;
    default: break;
  }
  if (!fits) return 0;
  *row = {v.objectKind, v.offset, size, core_kind, const_cast<char*>(address)};
  *index = entry;
  return 1;
}

const HeaderTables& header_tables() {
  static const HeaderTables tables = [] {
    HeaderTables t;
    const auto variables = HeaderVariablesLayout::variables();
    for (const auto& v : variables) {
      HeaderFieldDescriptor row;
      int index = -1;
      if (!resolve_core_side(v, &row, &index)) report_refused("header variable agrees with the header table");
      t.rows.push_back(row);
      t.variableIndex.push_back(index);
    }
    t.spaceCount = HeaderVariablesLayout::spaceCount();
    t.dimensionCount = HeaderVariablesLayout::dimensionCount();
    t.mainCount = static_cast<int>(t.rows.size()) - 2 * t.spaceCount - t.dimensionCount;
    // Each space block ends with its coordinate-system name id, handled apart from the 9 rows.
    t.sheetName = t.rows[static_cast<size_t>(t.mainCount + t.spaceCount - 1)];
    t.modelName = t.rows[static_cast<size_t>(t.mainCount + 2 * t.spaceCount - 1)];
    t.sheetNameOffset = HeaderVariablesLayout::offsetOfSheetName();
    t.modelNameOffset = HeaderVariablesLayout::offsetOfModelName();
    TR_ASSERT(t.sheetName.offset == t.sheetNameOffset && t.modelName.offset == t.modelNameOffset);
    return t;
  }();
  return tables;
}

const HeaderFieldDescriptor* rows_from(int first, int count, int* out_count) {
  *out_count = count;
  return header_tables().rows.data() + first;
}

Status ucs_to_core(const HeaderVariables* header, const HeaderFieldDescriptor& name, int first) {
  const HeaderTables& t = header_tables();
  const char* base = reinterpret_cast<const char*>(header);
  ObjectId id;
  std::memcpy(&id, base + name.offset, sizeof id);
  int16_t index = -1;
  const Status status = table_index_of_object(&index, id, kTableCodeCoordinateSystem);
  if (status != StatusOk) return status;
  if (name.core) std::memcpy(name.core, &index, sizeof index);
  return transfer_header_fields(header, t.spaceCount - 1, t.rows.data() + first);
}

Status ucs_from_core(HeaderVariables* header, const HeaderFieldDescriptor& name, int first) {
  const HeaderTables& t = header_tables();
  char* base = reinterpret_cast<char*>(header);
  int16_t index = -1;
  if (name.core) std::memcpy(&index, name.core, sizeof index);
  ObjectId id;
  Status status = id_of_table_index(&id, index, kTableCodeCoordinateSystem, g_current_database);
  if (status == StatusValueOutOfRange) status = StatusOk;  // a name beyond the table: no name
  if (status != StatusOk) return status;
  std::memcpy(base + name.offset, &id, sizeof id);
  return store_header_fields(header, t.spaceCount - 1, t.rows.data() + first);
}

}  // namespace

const HeaderFieldDescriptor* header_main_table(int* count) { return rows_from(0, header_tables().mainCount, count); }
const HeaderFieldDescriptor* header_sheet_ucs_table(int* count) {
  const HeaderTables& t = header_tables();
  return rows_from(t.mainCount, t.spaceCount - 1, count);
}
const HeaderFieldDescriptor* header_model_ucs_table(int* count) {
  const HeaderTables& t = header_tables();
  return rows_from(t.mainCount + t.spaceCount, t.spaceCount - 1, count);
}
const HeaderFieldDescriptor* header_dimension_table(int* count) {
  const HeaderTables& t = header_tables();
  return rows_from(t.mainCount + 2 * t.spaceCount, t.dimensionCount, count);
}

int header_row_variable_index(const HeaderFieldDescriptor* row) {
  const HeaderTables& t = header_tables();
  if (row < t.rows.data() || row >= t.rows.data() + t.rows.size()) return -1;
  return t.variableIndex[static_cast<size_t>(row - t.rows.data())];
}

Status sheet_ucs_subrecord_to_core(const HeaderVariables* header) {
  return ucs_to_core(header, header_tables().sheetName, header_tables().mainCount);
}
Status model_ucs_subrecord_to_core(const HeaderVariables* header) {
  const HeaderTables& t = header_tables();
  return ucs_to_core(header, t.modelName, t.mainCount + t.spaceCount);
}
Status sheet_ucs_subrecord_from_core(HeaderVariables* header) {
  return ucs_from_core(header, header_tables().sheetName, header_tables().mainCount);
}
Status model_ucs_subrecord_from_core(HeaderVariables* header) {
  const HeaderTables& t = header_tables();
  return ucs_from_core(header, t.modelName, t.mainCount + t.spaceCount);
}

Status load_header_into_core(const HeaderVariables* header) {
  if (!header) return StatusNullArgument;
  Status status = sheet_ucs_subrecord_to_core(header);
  if (status == StatusOk) status = model_ucs_subrecord_to_core(header);
  int count = 0;
  if (status == StatusOk) {
    const HeaderFieldDescriptor* rows = header_dimension_table(&count);
    status = transfer_header_fields(header, count, rows);
  }
  if (status == StatusOk) {
    const HeaderFieldDescriptor* rows = header_main_table(&count);
    status = transfer_header_fields(header, count, rows);
  }
  return status;
}

Status store_core_header(HeaderVariables* header) {
  if (!header) return StatusNullArgument;
  Status status = sheet_ucs_subrecord_from_core(header);
  if (status == StatusOk) status = model_ucs_subrecord_from_core(header);
  int count = 0;
  if (status == StatusOk) {
    const HeaderFieldDescriptor* rows = header_dimension_table(&count);
    status = store_header_fields(header, count, rows);
  }
  if (status == StatusOk) {
    const HeaderFieldDescriptor* rows = header_main_table(&count);
    status = store_header_fields(header, count, rows);
  }
  return status;
}

}  // namespace tracery
