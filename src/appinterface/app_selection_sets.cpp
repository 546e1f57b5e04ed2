/*
 * Keeps the selection sets an application holds by name and serves the requests that make, read,
 * change and free them. A request takes its names from the shared item array, looks the set up
 * with a lock, works on the member list, unlocks it and writes the answer over the same items. A
 * set freed while locked stays until the unlock, so the list in use does not vanish. The
 * information request builds a chain of typed values first and then turns it into items; the two
 * option requests pass a pair of sets to or from an installed routine.
 */
#include "appinterface/app_selection_sets.h"

#include <map>
#include <memory>
#include <vector>

#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "foundation/base_services.h"
#include "foundation/linked_lists.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Held through a pointer, so the address of members stays the same when g_sets shifts. Callers
// keep that address as their handle, and app_unlock_selection_set finds the set by it.
struct AppSelectionSet {
  int32_t name = 0;
  int32_t lock = 0;
  // Set when a free arrives during a lock; the unlock then does the freeing.
  int32_t free_pending = 0;
  TempList members;
};

// Newest first.
std::vector<std::unique_ptr<AppSelectionSet>> g_sets;
// Raised before use, so the first set is 1. It runs on when sets are freed, so a freed set's
// number is not given to the next one.
int32_t g_set_name_counter = 0;

// Type codes of the information list.
constexpr int16_t kInfoShort = kTypeCodeBase + kTagShort;
constexpr int16_t kInfoName = kTypeCodeBase + kTagEntityName;
constexpr int16_t kInfoPoint = kTypeCodeBase + kTagPoint3;
constexpr int16_t kInfoBegin = kTypeCodeBase + 16;
constexpr int16_t kInfoEnd = kTypeCodeBase + 17;

// Erasing moves the later sets down by one, so an index found earlier must not be used after this.
void free_set_node(size_t at) {
  AppSelectionSet* set = g_sets[at].get();
  if (!temp_list_has_no_stream(&set->members)) close_temp_list(&set->members);
  g_sets.erase(g_sets.begin() + static_cast<std::ptrdiff_t>(at));
}

int find_index(int32_t number) {
  for (size_t i = 0; i < g_sets.size(); ++i)
    if (g_sets[i]->name == number) return static_cast<int>(i);
  return -1;
}

int find_index_of_list(const TempList* members) {
  for (size_t i = 0; i < g_sets.size(); ++i)
    if (&g_sets[i]->members == members) return static_cast<int>(i);
  return -1;
}

// On false the name is left as it was. The range test lets callers pass -1 for "no item".
bool item_set_name(int item, AppSetName* name) {
  if (item < 0 || item >= kItemCount || item_tag(item) != kTagSetName) return false;
  name->number = buffer_i32(g_core_item_array, value_offset(item));
  name->check = buffer_i32(g_core_item_array, value_offset(item) + 4);
  return true;
}

// The entity named in the item: 1 with the id, 0 when the item holds no entity name, -1 when
// the name is refused (g_app_error set).
int item_entity(int item, ObjectId* id) {
  if (item_tag(item) != kTagEntityName) return 0;
  const int32_t number = buffer_i32(g_core_item_array, value_offset(item));
  const int32_t check = buffer_i32(g_core_item_array, value_offset(item) + 4);
  return app_name_valid(number, check, id) == 0 ? 1 : -1;
}

void put_entity_name(int item, ObjectId id) {
  int32_t number = 0, check = 0;
  app_name_of(id, &number, &check);
  set_item_tag(item, kTagEntityName);
  put_buffer_i32(g_core_item_array, value_offset(item), number);
  put_buffer_i32(g_core_item_array, value_offset(item) + 4, check);
}

// Writes code 4, so a caller that wants another code must set it after this call.
void reply_nothing() {
  set_item_tag(0, kTagNone);
  set_item_code(0, 4);
}

// The n-th live member whose entity still exists.
bool nth_live_member(TempList* members, int n, ObjectId* id) {
  int index = -1;
  TempListEntry e;
  int k = 0;
  while (temp_list_step_next(members, &index, &e) == 0) {
    if (e.id.isNull() || !app_entity_is_live(e.id)) continue;
    // k counts live members alone: with A, an erased B and C in the list, n = 1 gives C.
    if (k++ == n) {
      *id = e.id;
      return true;
    }
  }
  return false;
}

// Uses the same test as nth_live_member, so the numbers 0 to count - 1 are the ones that find a
// member there.
int live_member_count(TempList* members) {
  int index = -1;
  TempListEntry e;
  int k = 0;
  while (temp_list_step_next(members, &index, &e) == 0)
    if (!e.id.isNull() && app_entity_is_live(e.id)) ++k;
  return k;
}

// The result is the position in the list, as temp_list_delete_at takes it, with erased entities
// counted; it is not the number nth_live_member uses.
int member_index(TempList* members, ObjectId id) {
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(members, &index, &e) == 0)
    if (e.id == id) return index;
  return -1;
}

// ---- The information list ----------------------------------------------------------------

struct InfoWriter {
  // Builds the information list by appending at the tail. The writer does not free the chain:
  // whoever uses it must pass first to app_list_free, also after a failure.
  TypedValue* first = nullptr;
  TypedValue* tail = nullptr;
  std::map<const ReferenceNode*, int> polygon_numbers;
  std::vector<const ReferenceNode*> polygons;
  // Stays set once a node could not be made; the chain then has gaps and must not be sent.
  bool failed = false;

  TypedValue* add(int16_t code) {
    TypedValue* node = app_list_node_new(code);
    if (!node) {
      failed = true;
      return nullptr;
    }
    if (tail) tail->next = node; else first = node;
    tail = node;
    return node;
  }
  void add_short(int16_t v) {
    if (TypedValue* n = add(kInfoShort)) n->value.int16 = v;
  }
  void add_point(const Point3& p) {
    if (TypedValue* n = add(kInfoPoint)) {
      n->value.point[0] = p.x;
      n->value.point[1] = p.y;
      n->value.point[2] = p.z;
    }
  }
  void add_point_list(const Point3& p) {
    add(kInfoBegin);
    add_point(p);
    add(kInfoEnd);
  }
  // Numbers run -1, -2, ... in the order the polygons are first met. Members picked by the same
  // polygon share its reference node and so get the same number, and its points are written once.
  int polygon_number(const ReferenceNode* node) {
    auto found = polygon_numbers.find(node);
    if (found != polygon_numbers.end()) return found->second;
    const int number = -1 - static_cast<int>(polygons.size());
    polygon_numbers[node] = number;
    polygons.push_back(node);
    return number;
  }

  // Writes one group: the method, the entity's name, the entry's value, then what the method adds.
  // The begin and end codes must stay paired, since the groups nest.
  void member(const TempListEntry& e) {
    const ReferenceNode* reference = e.reference;
    // An entry without a reference counts as method 0 and adds nothing after its value.
    const int method = reference ? reference_type(reference) : 0;
    add(kInfoBegin);
    add_short(static_cast<int16_t>(method));
    if (TypedValue* n = add(kInfoName)) {
      int32_t number = 0, check = 0;
      app_name_of(e.id, &number, &check);
      n->value.words[0] = number;
      n->value.words[1] = check;
    }
    add_short(static_cast<int16_t>(e.value));
    PickRecord picks[64];
    switch (method) {
      case 1: {
        const int count = reference_picks(reference, picks, nullptr, 1);
        if (count > 0) {
          add(kInfoBegin);
          add_short(static_cast<int16_t>(picks[0].kind));
          add_point(picks[0].point);
          const Point3 zero{};
          // The direction is left out when all three parts are exactly zero, so this inner group
          // holds one point or two.
          if (!(picks[0].direction.x == zero.x && picks[0].direction.y == zero.y && picks[0].direction.z == zero.z))
            add_point(picks[0].direction);
          add(kInfoEnd);
        }
        break;
      }
      case 2:
      // Just the number goes here; the points follow in polygons_after_members.
      case 3: add_short(static_cast<int16_t>(polygon_number(reference))); break;
      case 4: {
        const int count = reference_picks(reference, picks, nullptr, 64);
        for (int i = 0; i < count; ++i) add_point_list(picks[i].point);
        break;
      }
      default:
        // Provisional: the chain of containing entities of a nested pick comes with the nested
        // picking requests.
        break;
    }
    add(kInfoEnd);
  }

  // Must run after the last member call, when all polygons are known. Index i gives -1 - i, the
  // number polygon_number handed out: the second polygon, i = 1, is headed by -2.
  void polygons_after_members() {
    PickRecord picks[64];
    for (size_t i = 0; i < polygons.size(); ++i) {
      add(kInfoBegin);
      add_short(static_cast<int16_t>(-1 - static_cast<int>(i)));
      const int count = reference_picks(polygons[i], picks, nullptr, 64);
      for (int k = 0; k < count; ++k) add_point_list(picks[k].point);
      add(kInfoEnd);
    }
    polygon_numbers.clear();
    polygons.clear();
  }
};

}  // namespace

void app_put_set_name(int item, const AppSetName& name) {
  set_item_tag(item, kTagSetName);
  put_buffer_i32(g_core_item_array, value_offset(item), name.number);
  put_buffer_i32(g_core_item_array, value_offset(item) + 4, name.check);
}

// The new name goes to *name when given, otherwise into the item. The returned list belongs to the
// set and is valid until the set is freed.
TempList* app_new_selection_set(int item, AppSetName* name) {
  if (static_cast<int>(g_sets.size()) >= kMaxAppSelectionSets) {
    g_app_error = kAppErrorTooManySets;
    // A caller that passed name gets null and the error alone, and has to write its own reply.
    if (!name && item >= 0 && item < kItemCount) {
      set_item_tag(item, kTagNone);
      set_item_code(0, kReplySetsNearlyFull);
    }
    return nullptr;
  }
  auto set = std::make_unique<AppSelectionSet>();
  // Opened before the counter moves, so a failed open uses up no number and leaves no set behind.
  if (open_temp_list(&set->members) != 0) return nullptr;
  set->name = ++g_set_name_counter;
  const AppSetName given{set->name, app_check_word(set->name)};
  if (name) *name = given;
  else if (item >= 0 && item < kItemCount) app_put_set_name(item, given);
  TempList* members = &set->members;
  g_sets.insert(g_sets.begin(), std::move(set));
  return members;
}

// A non-zero lock must be matched by app_unlock_selection_set; 0 is a plain lookup. The check word
// is tested before the search, so a number that exists is still refused when its check word does
// not fit.
TempList* app_find_selection_set(const AppSetName& name, int32_t lock) {
  if (!app_name_check(name.number, name.check)) {
    g_app_error = kAppErrorNoSuchSet;
    return nullptr;
  }
  const int at = find_index(name.number);
  if (at < 0) {
    g_app_error = kAppErrorNoSuchSet;
    return nullptr;
  }
  AppSelectionSet* set = g_sets[static_cast<size_t>(at)].get();
  // One holder at a time: even a plain lookup of a locked set trips this, so a request must unlock
  // before it calls anything that looks the same set up again.
  TR_ASSERT(set->lock == 0 && set->free_pending == 0);
  set->lock = lock;
  return &set->members;
}

// If a free was pending, the list is gone when this returns, so members must not be used
// afterwards. A list that belongs to no set is ignored.
void app_unlock_selection_set(TempList* members) {
  const int at = find_index_of_list(members);
  if (at < 0) return;
  AppSelectionSet* set = g_sets[static_cast<size_t>(at)].get();
  TR_ASSERT(set->lock != 0);
  set->lock = 0;
  if (set->free_pending) free_set_node(static_cast<size_t>(at));
}

void app_free_selection_set(int item, const AppSetName* name) {
  AppSetName from_item;
  if (!name) {
    if (!item_set_name(item, &from_item)) return;
    name = &from_item;
  }
  if (!app_name_check(name->number, name->check)) return;
  const int at = find_index(name->number);
  if (at < 0) return;
  AppSelectionSet* set = g_sets[static_cast<size_t>(at)].get();
  if (set->lock) set->free_pending = 1;
  else free_set_node(static_cast<size_t>(at));
}

// Frees locked sets too, without waiting for their unlock.
void app_free_all_selection_sets() {
  while (!g_sets.empty()) free_set_node(0);
}

void app_reset_selection_sets() {
  // The member lists are dropped without closing their files: the disk lists' own reset has
  // forgotten them.
  for (auto& set : g_sets) set->members = TempList{};
  g_sets.clear();
}

int app_selection_set_count() { return static_cast<int>(g_sets.size()); }

// Returns 1 when at least one live member was copied. The target is emptied before the set is
// read, so it must not be the set's own list; when the lookup fails it is left open and empty.
int app_copy_selection_set(TempList* target, int item, const AppSetName* name) {
  AppSetName from_item;
  if (!name) {
    if (!item_set_name(item, &from_item)) return 0;
    name = &from_item;
  }
  if (temp_list_has_no_stream(target)) open_temp_list(target);
  else clear_temp_list(target, 0);
  TempList* members = app_find_selection_set(*name, 1);
  if (!members) return 0;
  int index = -1;
  TempListEntry e;
  ViewportSet* all = viewport_set_of_all_views();
  while (temp_list_step_next(members, &index, &e) == 0) {
    if (e.id.isNull() || !app_entity_is_live(e.id)) continue;
    // The pick reference is carried over, but the entry's value becomes 0.
    temp_list_append(target, e.id, all, e.reference, 0);
  }
  app_unlock_selection_set(members);
  return temp_list_is_empty(target) ? 0 : 1;
}

void app_end_selection_session() {
  app_free_all_selection_sets();
  // New key words: names of this session (entities and sets) no longer pass.
  const uint32_t serial = static_cast<uint32_t>(g_set_name_counter) * 2654435761u;
  start_name_session(0x5a17c3e1u ^ serial ^ 0x9e3779b9u, 0x0f1e2d3cu + serial + 0x7f4a7c15u);
}

// ---- Requests ----------------------------------------------------------------------------

int app_serve_free_set() {
  // The name is read from item 0, so the item can be cleared only after the call. The reply is the
  // same whether or not a set was freed.
  app_free_selection_set(0, nullptr);
  set_item_tag(0, kTagNone);
  return 1;
}

int app_serve_set_nth() {
  AppSetName name;
  if (!item_set_name(0, &name) || item_tag(1) != kTagLong) {
    g_app_error = kAppErrorNoSuchSet;
    reply_nothing();
    return 0;
  }
  const int32_t n = buffer_i32(g_core_item_array, value_offset(1));
  TempList* members = app_find_selection_set(name, 1);
  if (!members) {
    reply_nothing();
    return 0;
  }
  ObjectId id;
  // n counts from 0. A negative or too large n is no error: the reply is then an empty item 0 with
  // result 1.
  const bool found = n >= 0 && nth_live_member(members, n, &id);
  app_unlock_selection_set(members);
  set_item_tag(1, kTagNone);
  if (found) put_entity_name(0, id); else set_item_tag(0, kTagNone);
  return 1;
}

int app_serve_set_length() {
  AppSetName name;
  TempList* members = item_set_name(0, &name) ? app_find_selection_set(name, 1) : nullptr;
  if (!members) {
    g_app_error = kAppErrorNoSuchSet;
    reply_nothing();
    return 0;
  }
  const int count = live_member_count(members);
  app_unlock_selection_set(members);
  set_item_tag(0, kTagLong);
  put_buffer_i32(g_core_item_array, value_offset(0), count);
  set_item_tag(1, kTagNone);
  return 1;
}

// Item 0 may name an entity and item 1 a set. With a set the entity is added to it; without one a
// new set is made, which stays empty when no entity was given.
int app_serve_set_add() {
  ObjectId id;
  const int given = item_entity(0, &id);
  if (given < 0) {
    reply_nothing();
    return 0;
  }
  AppSetName name;
  if (item_set_name(1, &name)) {
    TempList* members = app_find_selection_set(name, 1);
    if (!members) {
      if (!given) g_app_error = kAppErrorBadName;
      reply_nothing();
      return 0;
    }
    // An entity already in the set is not added twice, and the reply names the set just the same.
    if (given && member_index(members, id) < 0) temp_list_append(members, id, viewport_set_of_all_views(), nullptr, 0);
    app_unlock_selection_set(members);
    app_put_set_name(0, name);
    set_item_tag(1, kTagNone);
    return 1;
  }
  TempList* members = app_new_selection_set(-1, &name);
  if (!members) {
    set_item_tag(0, kTagNone);
    set_item_code(0, kReplySetsNearlyFull);
    return 0;
  }
  if (given) temp_list_append(members, id, viewport_set_of_all_views(), nullptr, 0);
  app_put_set_name(0, name);
  set_item_tag(1, kTagNone);
  // The new set exists and item 0 names it; the code tells the application that at most one more
  // can be made.
  if (app_selection_set_count() >= kMaxAppSelectionSets - 1) {
    set_item_code(0, kReplySetsNearlyFull);
    return 0;
  }
  return 1;
}

int app_serve_set_delete() {
  ObjectId id;
  AppSetName name;
  TempList* members = nullptr;
  if (item_entity(0, &id) == 1 && item_set_name(1, &name)) members = app_find_selection_set(name, 1);
  bool removed = false;
  if (members) {
    const int at = member_index(members, id);
    if (at >= 0) removed = temp_list_delete_at(members, at, 0) >= 0;
    app_unlock_selection_set(members);
  }
  // Item 0 held the entity's name, so it is overwritten only now that the entity has been looked
  // for.
  if (removed) app_put_set_name(0, name); else set_item_tag(0, kTagNone);
  set_item_tag(1, kTagNone);
  return 1;
}

int app_serve_set_member() {
  ObjectId id;
  AppSetName name;
  TempList* members = nullptr;
  if (item_entity(0, &id) == 1 && item_set_name(1, &name)) members = app_find_selection_set(name, 1);
  bool member = false;
  if (members) {
    member = member_index(members, id) >= 0;
    app_unlock_selection_set(members);
  }
  // For a member, item 0 is left alone: the entity's name from the request is itself the answer.
  if (!member) set_item_tag(0, kTagNone);
  set_item_tag(1, kTagNone);
  return 1;
}

// Item 1 may pick one entry by number; without it, or with a negative number, all entries are
// described. Without a set in item 0 the previous selection is described, and then just as a
// whole.
int app_serve_selection_info() {
  AppSetName name;
  int32_t wanted = -1;
  if (item_tag(1) == kTagLong) wanted = buffer_i32(g_core_item_array, value_offset(1));
  TempList* members = nullptr;
  if (item_set_name(0, &name)) {
    members = app_find_selection_set(name, 1);
    if (!members) {
      reply_nothing();
      return 0;
    }
  } else if (wanted != -1) {
    reply_nothing();
    return 0;
  }
  TempList* walked = members ? members : &g_previous_selection;
  InfoWriter writer;
  if (!temp_list_has_no_stream(walked)) {
    int index = -1;
    TempListEntry e;
    int k = 0;
    while (temp_list_step_next(walked, &index, &e) == 0) {
      // k counts all entries, erased ones included, so these numbers can differ from those of
      // app_serve_set_nth.
      if (wanted < 0 || k == wanted) writer.member(e);
      ++k;
    }
  }
  // Done before the unlock, which may free the set whose references the polygons came from.
  writer.polygons_after_members();
  if (members) app_unlock_selection_set(members);
  g_item_cursor = 0;
  int status = writer.failed ? -1 : app_list_to_items(writer.first);
  app_list_free(writer.first);
  if (status != 0) {
    reply_nothing();
    return 0;
  }
  return 1;
}

namespace {
AppSelectionOptionRoutine g_option_routine = nullptr;
}  // namespace

void set_app_selection_option_routine(AppSelectionOptionRoutine routine) { g_option_routine = routine; }

// The routine, called with 'G', fills two new sets. Without a routine both stay empty, so both are
// freed and both items are empty.
int app_serve_option_sets_out() {
  AppSetName names[2];
  TempList* lists[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    lists[i] = app_new_selection_set(-1, &names[i]);
    if (!lists[i]) {
      // The first set was already made; without this it would stay and count against the limit.
      if (i == 1) app_free_selection_set(-1, &names[0]);
      reply_nothing();
      set_item_code(0, 5);
      return 0;
    }
  }
  if (g_option_routine) g_option_routine('G', lists[0], lists[1]);
  for (int i = 0; i < 2; ++i) {
    // An empty set is freed but keeps its place: if just the second has entries, item 0 is empty
    // and item 1 holds the name.
    if (temp_list_live_count(lists[i]) == 0) {
      app_free_selection_set(-1, &names[i]);
      set_item_tag(i, kTagNone);
    } else {
      app_put_set_name(i, names[i]);
    }
  }
  set_item_tag(2, kTagNone);
  return 1;
}

int app_serve_option_sets_in() {
  // Provisional: the view check that refuses the option while a script gives the input (92)
  // waits for the views' state to be reachable from here.
  AppSetName names[2];
  for (int i = 0; i < 2; ++i) {
    TempList* members = item_set_name(i, &names[i]) ? app_find_selection_set(names[i], 1) : nullptr;
    if (!members) {
      g_app_error = kAppErrorNoSuchSet;
      reply_nothing();
      set_item_code(0, 5);
      return 0;
    }
    // Unlocked at once, so both items may name the same set and the copying below can lock it
    // again.
    app_unlock_selection_set(members);
  }
  TempList copies[2];
  for (int i = 0; i < 2; ++i) {
    open_temp_list(&copies[i]);
    // The routine works on copies, so its changes do not reach the application's sets. They are
    // closed after the call, so it must not keep the lists.
    app_copy_selection_set(&copies[i], -1, &names[i]);
  }
  if (g_option_routine) g_option_routine('S', &copies[0], &copies[1]);
  for (TempList& copy : copies) close_temp_list(&copy);
  reply_nothing();
  return 1;
}

void reset_app_selection_sets_state() {
  g_option_routine = nullptr;
  // Runs before the disk lists' own reset, so the member lists can still be closed.
  app_free_all_selection_sets();
  g_set_name_counter = 0;
}
TR_REGISTER_STATE_RESET(reset_app_selection_sets_state, kResetRankProgram)

}  // namespace tracery
