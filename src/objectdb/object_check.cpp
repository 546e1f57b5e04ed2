#include "objectdb/object_check.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "objectdb/check_report.h"
#include "objectdb/database_impl.h"
#include "objectdb/handle_table.h"
#include "objectdb/id_entry.h"
#include "objectdb/impl_dispatcher.h"
#include "objectdb/persistent_object.h"
#include "platform/state_reset.h"
#include "serialization/extended_data.h"
#include "serialization/extended_data_check.h"

namespace tracery {

CheckReportHooks g_check_report_hooks;
DatabaseFilter* g_database_filter = nullptr;

void reset_check_report_state() { g_check_report_hooks = CheckReportHooks{}; }
TR_REGISTER_STATE_RESET(reset_check_report_state, kResetRankDataModel + 9)

void reset_object_check_state() { g_database_filter = nullptr; }
TR_REGISTER_STATE_RESET(reset_object_check_state, kResetRankDataModel + 9)

namespace {

// The audit phase of the object pass.
constexpr int kObjectCheckPhase = 5;
constexpr int kCheckMessageExpected = 13;
constexpr int kCheckMessagePutInPlace = 14;
constexpr int kCheckMessageProgressLine = 4;

}  // namespace

void CheckReport::printError(const char* name, const char* value, const char* valid, const char* fallback) const {
  if (g_check_report_hooks.print_error) {
    g_check_report_hooks.print_error(name, value, valid, fallback);
    return;
  }
  print_message("%s %s: %s %s, %s %s\n", name ? name : "", value ? value : "",
                lookup_message(kCheckMessages, kCheckMessageExpected), valid ? valid : "",
                lookup_message(kCheckMessages, kCheckMessagePutInPlace), fallback ? fallback : "");
}

void CheckReport::progress(const char* text) const {
  if (!text || objectCount() % kCheckProgressInterval != 0) return;
  if (g_check_report_hooks.print_progress) {
    g_check_report_hooks.print_progress(text, objectCount());
    return;
  }
  print_message("%s %d\n", text, objectCount());
}

Status check_database_objects(DatabaseFacade* database, const CheckReport* report) {
  DatabaseImpl* impl = database_impl_of(database);
  if (!impl || !impl->handleTable() || !report) {
    TR_ASSERT(impl && impl->handleTable() && report);
    return StatusOk;
  }
  report->resetCount();
  if (g_check_report_hooks.print_phase_header) g_check_report_hooks.print_phase_header(kObjectCheckPhase);
  const int fixing = report->fixMode();
  const char* progress_text = lookup_message(kCheckMessages, kCheckMessageProgressLine);
  for (HandleTableIterator it(impl->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = final_id_entry(it.current());
    if (!entry) continue;
    DbObjectFacade* facade = nullptr;
    if (resolve_id(entry, &facade) != StatusOk || !facade) continue;
    PersistentObject* object = persistent_impl_of(facade);
    if (!object) {
      TR_ASSERT(object);
      continue;
    }
    const bool was_open = object->isOpen() != 0;
    const bool was_write_open = object->isWriteEnabled() != 0;
    bool opened = false;
    bool upgraded = false;
    Status open_status = StatusOk;
    if (!was_open) {
      open_status = object->open(fixing ? 1 : 0, 1, 0);
      opened = open_status == StatusOk;
    } else if (fixing && !was_write_open) {
      open_status = object->upgradeOpen();
      upgraded = open_status == StatusOk;
    }
    // An object the pass could not open as it needs is counted and left alone.
    if (open_status == StatusOk) {
      if (auto* list = dynamic_cast<ExtendedDataList*>(object->extendedData())) {
        ObjectId id(entry);
        check_extended_data_list(list, report, id);
      }
    }
    if (opened) object->close();
    if (upgraded) object->downgradeOpen();
    report->countObject();
    report->progress(progress_text);
  }
  return StatusOk;
}

Status register_database_filter(DatabaseFilter* filter) {
  g_database_filter = filter;
  return StatusOk;
}

Status clear_database_filter() {
  g_database_filter = nullptr;
  return StatusOk;
}

int database_filter_accepts(DatabaseFacade* database) {
  return !g_database_filter || g_database_filter->refuses(database) == 0 ? 1 : 0;
}

}  // namespace tracery
