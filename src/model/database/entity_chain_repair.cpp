#include "model/database/entity_chain_repair.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_records.h"
#include "store/handle_table.h"
#include "store/id_entry.h"

namespace tracery {

namespace {

// The entity an entry holds in memory (not one of those left out), or null.
EntityImpl* kept_entity(IdEntry* entry, const std::unordered_set<IdEntry*>& lost) {
  if (!entry || lost.count(entry) || (entry->flags & (kIdForwarded | kIdResident)) != kIdResident || !entry->target)
    return nullptr;
  return entity_of_id(entry);
}

// The entities left out of a list were filed together, so a run of them holds adjacent entries
// of one id page. The entry of the kept entity after the run that starts at the entry (its
// previous link names the run's last entry), or null when the run ends its list (list_ends) or
// its end cannot be found.
IdEntry* entry_after_lost_run(IdEntry* entry, const std::unordered_set<IdEntry*>& lost,
                              const std::unordered_set<IdEntry*>& list_ends,
                              const std::unordered_map<IdEntry*, IdEntry*>& successors) {
  // A run of one: the kept entity whose previous link names it.
  if (auto found = successors.find(entry); found != successors.end()) return found->second;
  for (int step = 0; entry && lost.count(entry) && step <= kIdPageEntries; ++step) {
    if (list_ends.count(entry)) return nullptr;
    if (entry->page_cell == 0 || entry->page_cell + 1u > static_cast<uint32_t>(kIdPageEntries)) return nullptr;
    IdEntry* candidate = entry + 1;
    const EntityImpl* next = kept_entity(candidate, lost);
    if (next && next->keptPreviousLink() == entry) return candidate;
    if (next) return nullptr;
    entry = candidate;
  }
  return nullptr;
}

// Calls visit(entry, owner, list) for every resident kept object that owns an entity list.
template <typename Visit>
void for_each_kept_entity_list(HandleTable* table, const std::unordered_set<IdEntry*>& lost, Visit visit) {
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || lost.count(entry) || (entry->flags & (kIdForwarded | kIdResident)) != kIdResident || !entry->target)
      continue;
    EntityListOwner* owner = list_owner_of(static_cast<DbObjectFacade*>(entry->target));
    if (EntityList* list = owner ? owner->ownedEntityList() : nullptr) visit(entry, owner, list);
  }
}

}  // namespace

int repair_entity_chains(HandleTable* table, const std::unordered_set<IdEntry*>& left_out) {
  // Besides those left out, the entities that a chain names but that the file did not hold at
  // all (a record found by no map and no scan): their entries hold no object.
  std::unordered_set<IdEntry*> lost = left_out;
  auto note_missing = [&](IdEntry* entry) {
    if (entry && !lost.count(entry) && !(entry->flags & kIdForwarded) &&
        (!(entry->flags & kIdResident) || !entry->target) && (entry->flags & kIdStorageMask) == 0 &&
        !kept_record_of(entry))
      lost.insert(entry);
  };
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdResident)) != kIdResident || !entry->target) continue;
    auto* object = static_cast<DbObjectFacade*>(entry->target);
    if (EntityListOwner* owner = list_owner_of(object)) {
      if (EntityList* list = owner->ownedEntityList()) {
        note_missing(list->first().entry());
        note_missing(list->last().entry());
      }
    }
    if (const EntityImpl* entity = entity_of_id(entry)) {
      note_missing(entity->keptNextLink());
      note_missing(entity->keptPreviousLink());
    }
  }
  if (lost.empty()) return 0;
  int repaired = 0;
  std::vector<EntityList*> lists;
  std::unordered_set<IdEntry*> list_ends;
  for_each_kept_entity_list(table, lost, [&](IdEntry*, EntityListOwner*, EntityList* list) {
    lists.push_back(list);
    if (IdEntry* last = list->last().entry()) list_ends.insert(last);
  });
  // Each left-out entity that a kept one names as its previous link, with that kept one (none
  // where two name it).
  std::unordered_map<IdEntry*, IdEntry*> successors;
  std::unordered_set<IdEntry*> named_twice;
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    const EntityImpl* entity = kept_entity(it.current(), lost);
    IdEntry* previous = entity ? entity->keptPreviousLink() : nullptr;
    if (!previous || !lost.count(previous)) continue;
    if (!successors.emplace(previous, it.current()).second) named_twice.insert(previous);
  }
  for (IdEntry* entry : named_twice) successors.erase(entry);
  std::unordered_set<IdEntry*> led_to;
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    EntityImpl* entity = kept_entity(it.current(), lost);
    if (!entity) continue;
    IdEntry* next = entity->keptNextLink();
    if (!next || !lost.count(next)) continue;
    IdEntry* after = entry_after_lost_run(next, lost, list_ends, successors);
    entity->storeNextLink(after);
    if (after) {
      entity_of_id(after)->storePreviousLink(it.current());
      led_to.insert(after);
    }
    ++repaired;
  }
  // A list that began with left-out entities begins with the kept one after them (found while
  // its previous link still names the run), which then has none.
  for (EntityList* list : lists) {
    IdEntry* first = list->first().entry();
    if (!first || !lost.count(first)) continue;
    IdEntry* after = entry_after_lost_run(first, lost, list_ends, successors);
    // Else the list's kept entity that follows left-out ones and that nothing leads to.
    for (HandleTableIterator it(table); !after && !it.done(); it.next()) {
      const EntityImpl* entity = kept_entity(it.current(), lost);
      IdEntry* previous = entity ? entity->keptPreviousLink() : nullptr;
      if (previous && lost.count(previous) && !led_to.count(it.current()) && entity->ownerId() == list->ownerId())
        after = it.current();
    }
    list->setFirst(ObjectId(after));
    if (after) {
      entity_of_id(after)->storePreviousLink(nullptr);
      led_to.insert(after);
    }
    ++repaired;
  }
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    EntityImpl* entity = kept_entity(it.current(), lost);
    if (!entity || led_to.count(it.current())) continue;
    IdEntry* previous = entity->keptPreviousLink();
    if (previous && lost.count(previous)) {
      entity->storePreviousLink(nullptr);
      ++repaired;
    }
  }
  for (EntityList* list : lists) {
    IdEntry* last = list->last().entry();
    if (last && lost.count(last)) {
      // The last kept entity is the one at the end of the chain as it is now.
      IdEntry* kept_last = nullptr;
      size_t walked = 0;
      for (IdEntry* at = list->first().entry(); at && walked <= table->count(); ++walked) {
        const EntityImpl* entity = kept_entity(at, lost);
        if (!entity) break;
        kept_last = at;
        at = entity->keptNextLink();
      }
      list->setLast(ObjectId(kept_last));
      if (!kept_last) list->setFirst(kNullId);
      ++repaired;
    }
  }
  return repaired;
}

int join_unreachable_entities(HandleTable* table, const std::unordered_set<IdEntry*>& lost) {
  // The owners whose chain no longer reaches the last entity of their list, by the owner's entry,
  // with the kept entity where the chain ends.
  std::unordered_map<IdEntry*, std::pair<EntityListOwner*, IdEntry*>> broken;
  std::unordered_set<IdEntry*> reached;
  for_each_kept_entity_list(table, lost, [&](IdEntry* entry, EntityListOwner* owner, EntityList* list) {
    IdEntry* end = nullptr;
    size_t walked = 0;
    for (IdEntry* at = list->first().entry(); at && walked <= table->count(); ++walked) {
      const EntityImpl* entity = kept_entity(at, lost);
      if (!entity || !reached.insert(at).second) break;
      end = at;
      if (at == list->last().entry()) break;
      at = entity->keptNextLink();
    }
    if (end != list->last().entry()) broken[entry] = {owner, end};
  });
  if (broken.empty()) return 0;
  // Their kept entities that no chain reaches (not their block markers), by owner.
  std::unordered_map<IdEntry*, std::vector<IdEntry*>> stray;
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    const EntityImpl* entity = kept_entity(entry, lost);
    if (!entity || reached.count(entry)) continue;
    IdEntry* owner = entity->ownerId().entry() ? final_id_entry(entity->ownerId().entry()) : nullptr;
    auto found = owner ? broken.find(owner) : broken.end();
    if (found == broken.end()) continue;
    const EntityListOwner* list_owner = found->second.first;
    if (ObjectId marker = list_owner->beginMarkerId(); marker.entry() && final_id_entry(marker.entry()) == entry)
      continue;
    if (ObjectId marker = list_owner->endMarkerId(); marker.entry() && final_id_entry(marker.entry()) == entry)
      continue;
    stray[owner].push_back(entry);
  }
  int joined = 0;
  for (auto& [owner, entries] : stray) {
    EntityList* list = broken[owner].first->ownedEntityList();
    const std::unordered_set<IdEntry*> members(entries.begin(), entries.end());
    std::vector<std::pair<Handle64, IdEntry*>> heads;
    for (IdEntry* entry : entries) {
      IdEntry* previous = entity_of_id(entry)->keptPreviousLink();
      if (!previous || !members.count(previous)) heads.emplace_back(id_entry_handle(entry), entry);
    }
    std::sort(heads.begin(), heads.end(),
              [](const auto& a, const auto& b) { return a.first.lessThan(b.first); });
    IdEntry* last = broken[owner].second;
    for (const auto& head : heads) {
      if (reached.count(head.second)) continue;
      EntityImpl* first = entity_of_id(head.second);
      first->storePreviousLink(last);
      if (last) entity_of_id(last)->storeNextLink(head.second);
      else list->setFirst(ObjectId(head.second));
      // To the run's end: the last of its entities that the chain leads through.
      IdEntry* at = head.second;
      for (size_t walked = 0; walked <= entries.size(); ++walked) {
        reached.insert(at);
        IdEntry* next = entity_of_id(at)->keptNextLink();
        if (!next || !members.count(next) || reached.count(next)) break;
        at = next;
      }
      entity_of_id(at)->storeNextLink(nullptr);
      last = at;
      ++joined;
    }
    list->setLast(ObjectId(last));
  }
  return joined;
}

}  // namespace tracery
