/*
 * Forwards each request through a shared table of function pointers and tests every pointer
 * separately, so a partly filled table still works and only the absent entries give their
 * defaults.
 */
#include "model/values/core_record_services.h"

#include "platform/state_reset.h"

namespace tracery {

CoreRecordServices g_core_record_services;

int16_t core_table_index_of_id(ObjectId id, int code) {
  return g_core_record_services.index_of_id ? g_core_record_services.index_of_id(id, code) : int16_t{-1};
}

ObjectId core_id_of_table_index(int index, int code, DatabaseFacade* database) {
  return g_core_record_services.id_of_index ? g_core_record_services.id_of_index(index, code, database) : kNullId;
}

int core_in_sheet_space() { return g_core_record_services.in_sheet_space ? g_core_record_services.in_sheet_space() : 0; }

ObjectId core_sheet_space_block() {
  return g_core_record_services.sheet_space_block ? g_core_record_services.sheet_space_block() : kNullId;
}

// A fresh struct takes the null member initialisers, which brings back all the defaults at once.
void reset_core_record_services_state() { g_core_record_services = CoreRecordServices{}; }
TR_REGISTER_STATE_RESET(reset_core_record_services_state, kResetRankDataModel)

}  // namespace tracery
