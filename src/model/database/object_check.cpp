#include "model/database/object_check.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "store/check_report.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "model/objects/extended_data.h"
#include "model/objects/extended_data_check.h"

#include <algorithm>
#include <functional>
#include <vector>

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
constexpr int kCheckMessageNone = 7;
constexpr int kCheckMessageReference = 15;
constexpr int kCheckMessageAnObject = 16;
constexpr int kCheckMessageOwner = 17;
constexpr int kCheckMessageListingOwner = 18;

// 1 when the id names an object that resolves (paged in or loaded when it must be).
bool names_object(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  DbObjectFacade* object = nullptr;
  return entry && resolve_id(entry, &object) == StatusOk && object;
}

// Files an object's references (the references-only form: neither the owner nor the header),
// noting each owning reference and each reference that names no object; with repair, such a
// reference is filed as null, so that the object read back from the record no longer holds it.
// One serializer serves a whole pass: restart forgets the last object and keeps the buffer.
class ReferenceCheckingSerializer : public MemorySerializer {
 public:
  explicit ReferenceCheckingSerializer(bool repair) : repair_(repair) {}
  int kind() const override { return kSerializerKindIdMapping; }
  Status writeOwningStrongRef(const ObjectId* id) override { return put(id, true); }
  Status writeOwningWeakRef(const ObjectId* id) override { return put(id, true); }
  Status writeStrongRef(const ObjectId* id) override { return put(id, false); }
  Status writeWeakRef(const ObjectId* id) override { return put(id, false); }
  const std::vector<ObjectId>& owned() const { return owned_; }
  const std::vector<ObjectId>& dangling() const { return dangling_; }
  void restart() {
    owned_.clear();
    dangling_.clear();
    setStatus(StatusOk);
    seek(0, 0);
  }

 private:
  Status put(const ObjectId* id, bool owning) {
    ObjectId written = id ? *id : kNullId;
    if (!written.isNull()) {
      if (!names_object(written)) {
        dangling_.push_back(written);
        if (repair_) written = kNullId;
      } else if (owning) {
        owned_.push_back(written);
      }
    }
    return MemorySerializer::writeWeakRef(&written);
  }
  bool repair_;
  std::vector<ObjectId> owned_;
  std::vector<ObjectId> dangling_;
};

// Which object lists each object as its own: owning references, extension dictionaries and the
// entity lists of block records, polylines and references. A damaged list is walked at most as
// many steps as the table has entries. The claims are gathered in one flat array and sorted
// once; the first claim on an object is the one that counts.
class OwnerClaims {
 public:
  void claim(ObjectId owned, IdEntry* owner) {
    if (owned.isNull()) return;
    IdEntry* entry = final_id_entry(owned.entry());
    if (entry) claims_.push_back(Claim{entry, owner});
  }
  void seal() {
    std::stable_sort(claims_.begin(), claims_.end(),
                     [](const Claim& a, const Claim& b) { return std::less<const IdEntry*>()(a.owned, b.owned); });
  }
  // The object that lists the entry first, or null when none does.
  IdEntry* lister(const IdEntry* entry) const {
    auto at = std::lower_bound(claims_.begin(), claims_.end(), entry, [](const Claim& c, const IdEntry* e) {
      return std::less<const IdEntry*>()(c.owned, e);
    });
    return at != claims_.end() && at->owned == entry ? at->owner : nullptr;
  }

 private:
  struct Claim {
    const IdEntry* owned;
    IdEntry* owner;
  };
  std::vector<Claim> claims_;
};

// What the collecting pass learnt of one object: its owner, and whether it must be opened again
// (references naming no object, extended data to check, or an object that could not be opened).
struct ObjectNote {
  IdEntry* entry;
  ObjectId owner;
  bool visit;
};

void collect_claims(PersistentObject* object, IdEntry* entry, size_t limit, ReferenceCheckingSerializer* s,
                    OwnerClaims* claims, ObjectNote* note) {
  s->restart();
  if (object->writeBinary(s) == StatusOk) {
    for (ObjectId owned : s->owned()) claims->claim(owned, entry);
    if (!s->dangling().empty()) note->visit = true;
  } else {
    note->visit = true;
  }
  if (object->extendedData()) note->visit = true;
  note->owner = object->ownerId();
  ObjectId dictionary;
  object->ownDictionaryId(&dictionary);
  claims->claim(dictionary, entry);
  EntityListOwner* list_owner = object->publicObject() ? list_owner_of(object->publicObject()) : nullptr;
  EntityList* list = list_owner ? list_owner->ownedEntityList() : nullptr;
  if (!list || !list->inDatabase()) return;
  ObjectId at = list->first();
  for (size_t steps = 0; !at.isNull() && steps < limit; ++steps) {
    claims->claim(at, entry);
    ObjectId next;
    if (entity_next_link(&next, at, 0) != StatusOk) break;
    at = next;
  }
}

// 1 when the owner the object names is gone, or another object lists the object.
bool owner_in_question(const ObjectNote& note, const OwnerClaims& claims) {
  if (note.owner.isNull()) return false;
  IdEntry* lister = claims.lister(note.entry);
  if (!names_object(note.owner)) return true;
  return lister && lister != final_id_entry(note.owner.entry());
}

void handle_text(IdEntry* entry, char* text) { id_entry_handle(entry).toHex(text); }

// The references and the owner of one open object: each reference that names no object and an
// owner that is gone or that another object lists the object under is counted and reported; in
// fix mode the reference becomes null and the owner the object that lists it (none when no
// object does).
void check_references(PersistentObject* object, IdEntry* entry, const OwnerClaims& claims, const CheckReport* report,
                      int fixing) {
  ReferenceCheckingSerializer s(fixing != 0);
  if (object->writeBinary(&s) != StatusOk) return;
  const char* none = lookup_message(kCheckMessages, kCheckMessageNone);
  char value[Handle64::kHexBufferSize];
  for (ObjectId id : s.dangling()) {
    handle_text(id.entry(), value);
    report->addErrorsFound(1);
    report->printError(lookup_message(kCheckMessages, kCheckMessageReference), value,
                       lookup_message(kCheckMessages, kCheckMessageAnObject), none);
  }
  if (fixing && !s.dangling().empty() && s.seek(0, 0) == StatusOk && object->readBinary(&s) == StatusOk)
    report->addErrorsFixed(static_cast<int>(s.dangling().size()));

  const ObjectId owner = object->ownerId();
  if (owner.isNull()) return;
  IdEntry* lister = claims.lister(entry);
  IdEntry* owner_entry = final_id_entry(owner.entry());
  const bool owner_gone = !names_object(owner);
  if (!owner_gone && (!lister || lister == owner_entry)) return;
  char listed[Handle64::kHexBufferSize];
  if (lister) handle_text(lister, listed);
  handle_text(owner.entry(), value);
  report->addErrorsFound(1);
  report->printError(lookup_message(kCheckMessages, kCheckMessageOwner), value,
                     lookup_message(kCheckMessages, kCheckMessageListingOwner), lister ? listed : none);
  // An owner that is gone, with nothing listing the object, is let go of: the object is left
  // without an owner rather than naming one that does not exist.
  if (fixing && object->setOwnerId(lister ? ObjectId(lister) : kNullId) == StatusOk) report->addErrorsFixed(1);
}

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
  // First who lists whom, so that each object's owner can be held against it: each object is
  // opened and filed once; only those with something to look at are opened again.
  OwnerClaims claims;
  size_t entries = 0;
  for (HandleTableIterator it(impl->handleTable()); !it.done(); it.next()) ++entries;
  std::vector<ObjectNote> notes;
  notes.reserve(entries);
  {
    ReferenceCheckingSerializer s(false);
    for (HandleTableIterator it(impl->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = final_id_entry(it.current());
      DbObjectFacade* facade = nullptr;
      if (!entry || resolve_id(entry, &facade) != StatusOk || !facade) continue;
      ObjectNote note{entry, kNullId, false};
      PersistentObject* object = persistent_impl_of(facade);
      const bool was_open = object && object->isOpen() != 0;
      if (!object || (!was_open && object->open(0, 1, 0) != StatusOk)) {
        note.visit = true;
      } else {
        collect_claims(object, entry, entries, &s, &claims, &note);
        if (!was_open) object->close();
      }
      notes.push_back(note);
    }
  }
  claims.seal();
  for (const ObjectNote& note : notes) {
    IdEntry* entry = note.entry;
    if (note.visit || owner_in_question(note, claims)) {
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
        check_references(object, entry, claims, report, fixing);
      }
      if (opened) object->close();
      if (upgraded) object->downgradeOpen();
    }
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
