// Fuzzes recovering a drawing file of arbitrary bytes: the file is read with repairs (objects
// that cannot be read are left out, the chains of entities closed over them), and a drawing
// that recovers is made current and every entity walked through the core's cursor, as the
// session that follows a recovery does; no database is current afterwards.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "platform/object_memory.h"
#include "platform/work_dir.h"

namespace {

using namespace tracery;

void quiet(ReportKind, const char*) {}
void quiet_output(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet);
  set_output_sink(quiet_output);
  static const bool started = [] {
    module_start();
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    load_message_catalogue(default_message_catalogue_path());
    return true;
  }();
  (void)started;

  static const std::string path = std::string(private_work_dir()) + "/recovered.trd";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  void* memory = object_new(sizeof(DatabaseFacade));
  auto* database = memory ? new (memory) DatabaseFacade(0) : nullptr;
  if (!database) return 0;
  DatabaseImpl* impl = database->databaseImpl();
  if (impl && impl->openFile(path.c_str(), 1, "rb") == StatusOk) {
    reset_table_index_caches();
    make_database_current(impl, 1);
    rewind_entity_iterator();
    for (int n = 0; n < 100000 && next_entity() == 0; ++n) {
    }
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    if (g_current_database == database) leave_current_database(impl);
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    reset_table_index_caches();
  }
  delete_runtime_object(database);
  return 0;
}
