#include "selection/group_selection.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>

#include "bridge/entity_cursor.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/message_text.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/linked_lists.h"
#include "foundation/wildcard.h"
#include "display/entity_redraw.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "store/app_names.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"

namespace tracery {

namespace {

constexpr int kGroup = 569;
constexpr int kNamePromptId = 10, kNoMatchId = 11, kNotSelectableId = 19;
constexpr uint8_t kLayerFrozen = 1;

int sheet_space_current() { return g_tiled_mode == 0 && g_current_viewport == &g_sheet_viewport ? 1 : 0; }

// A member that selection may take: not erased, of the current space, not on a layer frozen
// everywhere or in the current view (nor on a layer that is off unless those are included). The
// member is made current to read its layer (the head data alone does not name it); the caller's
// cursor is kept by append_members.
bool member_usable(ObjectId id, bool include_off_layers) {
  EntityCoreRecord record;
  if (load_entity_record(id, &record).isNull() || (record.flags & kCoreErased)) return false;
  seek_current_entity(id);
  if (g_current_entity_id != id) return false;
  if ((g_current_entity.sheet_space ? 1 : 0) != sheet_space_current()) return false;
  const int16_t layer = g_current_entity.layer;
  if (view_layer_bit(g_current_viewport, layer)) return false;
  if (!get_layer_record(layer)) return true;
  if (g_layer_record.flags & kLayerFrozen) return false;
  return include_off_layers || g_layer_record.colour >= 0;
}

void append_members(ObjectId group, bool include_off_layers, std::vector<ObjectId>* out) {
  std::vector<ObjectId> members;
  if (group_live_members(group, &members) != StatusOk) return;
  // Large groups and long lists: membership is looked up, not searched.
  std::unordered_set<const IdEntry*> present;
  for (const ObjectId& id : *out) present.insert(id.entry());
  SavedCursorState* saved = new_entity_walker();
  for (const ObjectId& id : members)
    if (!present.count(id.entry()) && member_usable(id, include_off_layers)) {
      out->push_back(id);
      present.insert(id.entry());
    }
  delete_entity_walker(saved);
}

void highlight_member_by_name(const AppEntityName* name, int mode) {
  ObjectId id;
  if (app_name_to_id(&id, name) != StatusOk || id.isNull()) return;
  if (mode == kGroupNameModeSet) highlight_entity(id);
  else if (mode == kGroupNameModeClear) unhighlight_entity(id, viewport_set_of_current_view());
}

}  // namespace

void group_members_for_selection(ObjectId group, bool include_off_layers, std::vector<ObjectId>* out) {
  append_members(group, include_off_layers, out);
}

void install_group_member_highlighting() { g_group_member_name_sink = highlight_member_by_name; }

int choose_group_by_name(MethodEntry* entry) {
  for (;;) {
    InputRequest r{};
    r.flags = kInputArbitraryText | kInputEmptyAllowed;
    r.keywords = "";
    show_prompt(lookup_message(kGroup, kNamePromptId));
    const int rc = get_keyword(&r);
    if (rc != kInputText) return kMethodAskAgain;  // empty, cancelled, or nothing usable
    std::string pattern = g_input_buffer;
    for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<NamedGroup> groups;
    list_named_groups(&groups);
    bool matched = false;
    for (const NamedGroup& g : groups) {
      if (g.name.empty() || g.name[0] == '*' || !match_wildcard_list(g.name.c_str(), pattern.c_str())) continue;
      matched = true;
      if (!group_is_selectable(g.id)) {
        print_message("%s\n", format_message_text(kGroup, kNotSelectableId, {g.name.c_str()}).c_str());
        continue;
      }
      append_members(g.id, true, &entry->listed);
    }
    if (!matched) {
      print_message("%s\n", format_message_text(kGroup, kNoMatchId, {g_input_buffer}).c_str());
      continue;
    }
    entry->method = kMethodGroupByName;
    return entry->method;
  }
}

int collect_group_members(ObjectId entity, std::vector<ObjectId>* out, bool include_off_layers,
                          std::vector<ObjectId>* groups) {
  std::vector<ObjectId> of_entity;
  groups_of_entity(entity, &of_entity);
  int count = 0;
  for (const ObjectId& group : of_entity) {
    if (!group_is_selectable(group)) continue;
    ++count;
    if (groups) {
      if (std::find(groups->begin(), groups->end(), group) != groups->end()) continue;
      groups->push_back(group);
    }
    append_members(group, include_off_layers, out);
  }
  return count;
}

}  // namespace tracery
