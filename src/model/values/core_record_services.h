#pragma once
// What the entity base and classes ask of the command core's side when they copy themselves to and from
// the current-entity record: the conversions between table-record ids and the core's 16-bit
// table indices (by core table-type code), and whether the core works in sheet space. The
// bridge installs them (install_core_record_services); until it has, indices store as -1, ids
// load as null and the core counts as working in model space.
#include <cstdint>

#include "platform/object_id.h"

namespace tracery {

class DatabaseFacade;

// Core table-type codes the copies use.
inline constexpr int kCoreTableLayer = 22;
inline constexpr int kCoreTableLinetype = 23;
inline constexpr int kCoreTableTextStyle = 24;
inline constexpr int kCoreTableDimensionStyle = 26;
inline constexpr int kCoreTableViewportEntry = 27;
inline constexpr int kCoreTableBlock = 28;

struct CoreRecordServices {
  int16_t (*index_of_id)(ObjectId id, int code) = nullptr;
  ObjectId (*id_of_index)(int index, int code, DatabaseFacade* database) = nullptr;
  int (*in_sheet_space)() = nullptr;
  // The sheet-space block record of the current database.
  ObjectId (*sheet_space_block)() = nullptr;
};
extern CoreRecordServices g_core_record_services;

// Through the installed services (the defaults above when none is installed).
int16_t core_table_index_of_id(ObjectId id, int code);
ObjectId core_id_of_table_index(int index, int code, DatabaseFacade* database);
int core_in_sheet_space();
ObjectId core_sheet_space_block();

// Services back to none.
void reset_core_record_services_state();

}  // namespace tracery
