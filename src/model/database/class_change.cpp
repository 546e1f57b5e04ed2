#include "model/database/class_change.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/objects/proxy_objects.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

bool is_proxy(const DbObjectFacade* object) { return proxy_data_of(const_cast<DbObjectFacade*>(object)) != nullptr; }

// The entries whose object is in memory and passes the test; taken before anything changes,
// since a rebuild changes what the entries hold.
template <class Test>
std::vector<IdEntry*> resident_entries(HandleTable* table, Test test) {
  std::vector<IdEntry*> out;
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & kIdForwarded) || !(entry->flags & kIdResident) || !entry->target) continue;
    if (test(static_cast<DbObjectFacade*>(entry->target))) out.push_back(entry);
  }
  return out;
}

// Rebuilds the object of the entry from its record (already written into the serializer,
// which stands at its start): the new object is read under the entry, then the old one takes
// the entry back and hands it over. keep tells whether the rebuilt object is taken (a proxy
// that came back a proxy is not). The old object is open for read once on entry.
template <class Keep>
void rebuild_from_record(DatabaseFacade* database, IdEntry* entry, DbObjectFacade* old_object, MemorySerializer* s,
                         Keep keep) {
  PersistentObject* old_impl = old_object->persistentImpl();
  old_impl->detachIdEntry();
  DbObjectFacade* made = nullptr;
  Handle64 handle;
  const Status read = readObjectRecord(&made, entry, &handle, database, s);
  if (made && made->persistentImpl()->idEntry()) made->persistentImpl()->detachIdEntry();
  // The entry is the old object's again whatever the read did (a record kept whole is dropped:
  // the old object still holds everything).
  drop_kept_record(entry);
  entry->target = nullptr;
  entry->flags |= kIdResident;
  old_impl->attachIdEntry(entry);
  if (read != StatusOk || !made || !keep(made)) {
    if (made) made->deleteObject(1);
    report_if_failed("close an object that keeps its class", old_object->close());
    return;
  }
  // Someone else holding the object keeps the upgrade from succeeding: it stays as it is.
  if (old_impl->upgradeOpen() == StatusOk && old_impl->handOverTo(made, 0, 0) == StatusHandedOver) {
    old_impl->quickClose();
    old_object->deleteObject(1);
    return;
  }
  made->deleteObject(1);
  report_if_failed("close an object that keeps its class", old_object->close());
}

// Writes the object's record into the serializer (reset first) and rebuilds it.
template <class Keep>
void rebuild(DatabaseFacade* database, IdEntry* entry, Keep keep) {
  DbObjectFacade* object = nullptr;
  if (open_by_id(entry, &object, 0, 1, 1) != StatusOk || !object) return;
  MemorySerializer s;
  const Status written = writeObjectRecord(object->persistentImpl(), &s);
  if (written != StatusOk || s.seek(0, 0) != StatusOk) {
    report_if_failed("write the record of an object that changes class", written);
    report_if_failed("close an object that keeps its class", object->close());
    return;
  }
  rebuild_from_record(database, entry, object, &s, keep);
}

}  // namespace

void convert_proxies_to_objects(DatabaseFacade* database) {
  DatabaseImpl* db = database_impl_of(database);
  HandleTable* table = db ? db->handleTable() : nullptr;
  ClassNameRegistry* registry = db ? db->classRegistry() : nullptr;
  if (!table || !registry || !g_db_object_class_desc) return;
  int bound = 0;
  for (int i = 0; i < runtime_class_count(); ++i) {
    RuntimeClass* cls = runtime_class_at(i);
    TR_ASSERT(cls != nullptr);
    if (!cls || !cls->isDerivedFrom(g_db_object_class_desc)) continue;
    if (cls == g_proxy_entity_class_desc || cls == g_proxy_object_class_desc) continue;
    if (registry->numberOf(cls) >= kFirstAddedClassNumber) ++bound;
  }
  if (bound == 0) return;
  const int16_t saved_mode = g_object_model_mode;
  g_object_model_mode = 2;
  // Only proxies whose class can now be built are rebuilt.
  auto buildable = [registry](DbObjectFacade* object) {
    const ProxyData* data = proxy_data_of(object);
    return data && registry->descriptorOf(data->missingClassNumber()) != nullptr;
  };
  for (IdEntry* entry : resident_entries(table, buildable))
    rebuild(database, entry, [](DbObjectFacade* made) { return !is_proxy(made); });
  g_object_model_mode = saved_mode;
}

void convert_objects_to_proxies(DatabaseFacade* database, const std::vector<ClassDescriptor*>& removed) {
  DatabaseImpl* db = database_impl_of(database);
  HandleTable* table = db ? db->handleTable() : nullptr;
  ClassNameRegistry* registry = db ? db->classRegistry() : nullptr;
  if (!table || !registry || !g_db_object_class_desc) return;
  std::vector<std::pair<ClassDescriptor*, int32_t>> classes;
  for (ClassDescriptor* cls : removed) {
    TR_ASSERT(cls != nullptr);
    if (!cls || !cls->isDerivedFrom(g_db_object_class_desc)) continue;
    if (cls == g_proxy_entity_class_desc || cls == g_proxy_object_class_desc) continue;
    const int32_t number = registry->numberOf(cls);
    if (number >= kFirstAddedClassNumber) classes.emplace_back(cls, number);
  }
  if (classes.empty()) return;
  auto of_removed_class = [&classes](DbObjectFacade* object) {
    if (is_proxy(object)) return false;
    return std::any_of(classes.begin(), classes.end(),
                       [object](const auto& c) { return object->isA() == c.first; });
  };
  const std::vector<IdEntry*> entries = resident_entries(table, of_removed_class);
  // Each record is written while its class is bound (it files the class's number) and read
  // back once no class answers the number, which makes a proxy of it.
  struct Pending {
    IdEntry* entry;
    DbObjectFacade* object;
    std::unique_ptr<MemorySerializer> record;
  };
  std::vector<Pending> pending;
  pending.reserve(entries.size());
  for (IdEntry* entry : entries) {
    DbObjectFacade* object = nullptr;
    if (open_by_id(entry, &object, 0, 1, 1) != StatusOk || !object) continue;
    pending.push_back({entry, object, std::make_unique<MemorySerializer>()});
    const Status written = writeObjectRecord(object->persistentImpl(), pending.back().record.get());
    if (written != StatusOk) {
      report_if_failed("write the record of an object that becomes a proxy", written);
      report_if_failed("close an object that keeps its class", object->close());
      pending.pop_back();
    }
  }
  for (const auto& [cls, number] : classes) {
    report_if_failed("unbind a removed class", registry->unbindClass(cls, nullptr));
    report_if_failed("clear the descriptor of a removed class", registry->clearDescriptor(cls, number));
  }
  for (Pending& p : pending) {
    if (p.record->seek(0, 0) != StatusOk) {
      report_if_failed("close an object that keeps its class", p.object->close());
      continue;
    }
    rebuild_from_record(database, p.entry, p.object, p.record.get(), [](DbObjectFacade* made) { return is_proxy(made); });
  }
}

}  // namespace tracery
