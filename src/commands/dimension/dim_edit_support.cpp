/*
 * Selects dimensions and other entities that carry a dimension style, rewrites the current one
 * with its display refreshed, and moves an entity's overrides between its extended data and the
 * dimension settings. Much of it works on the one current-entity record: selection opens and
 * closes each candidate itself, while the rewrite expects the entity to be current already and
 * leaves it so. Overrides to be stored go from a list into an ExtDataStore, then into an item
 * chain headed by the application's name. The name lookups give an index, or -1 when nothing
 * matches.
 */
#include "commands/dimension/dim_edit_support.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "annotation/dimension_setting_slots.h"
#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/edit/transform_selection.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "model/database/new_database_contents.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/reports.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "store/class_descriptors.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

// The prefix the dimension variables' names share (group 119).
constexpr int kVariableGroup = 119;
constexpr int kMsgNamePrefix = 66;
// The longest name of a parent style that has children.

char* heap_copy(const std::string& text) {
  char* copy = static_cast<char*>(string_heap_alloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The program's own group of the store as an item chain opened by its application's name.
TypedValue* own_group_chain(const ExtDataStore& store, ObjectId app, const char* app_name) {
  const ExtDataGroup* group = nullptr;
  for (const ExtDataGroup& g : store.groups)
    if (g.app == app) group = &g;
  if (!group) return nullptr;
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  // Appends at the tail, so the chain keeps the order of the items; the braces of code 1002 depend
  // on it.
  auto add = [&](int16_t code) {
    TypedValue* node = app_list_node_new(code);
    if (!node) return static_cast<TypedValue*>(nullptr);
    (last ? last->next : first) = node;
    last = node;
    return node;
  };
  // A group without items still gives a chain, made of this head alone; null means no group or no
  // memory for the head.
  TypedValue* head = add(1001);
  if (!head) return nullptr;
  head->value.text = heap_copy(app_name);
  for (const ExtDataItem& item : group->items) {
    TypedValue* node = add(item.code);
    if (!node) break;
    switch (item.code) {
      case 1000: node->value.text = heap_copy(item.text); break;
      case 1002: node->value.text = heap_copy(item.integer ? "}" : "{"); break;
      case 1005:
        for (size_t i = 0; i < 8 && i < item.bytes.size(); ++i) node->value.handle[i] = item.bytes[i];
        break;
      case 1010: case 1011: case 1012: case 1013:
        std::memcpy(node->value.point, item.values, sizeof node->value.point);
        break;
      case 1040: case 1041: case 1042: node->value.real = item.values[0]; break;
      case 1070: node->value.int16 = static_cast<int16_t>(item.integer); break;
      case 1071: node->value.int32 = item.integer; break;
      default:
        // Items the override group never holds are left out.
        node->code = 1070;
        break;
    }
  }
  return first;
}

// Makes the candidate current and closes it again, so the caller must not be holding another
// entity current across this call.
bool styled_selection_member(ObjectId id, int dimensions_only) {
  seek_current_entity(id);
  const bool member = dimensions_only ? g_current_entity.type == kCoreDimension : entity_uses_dimension_style() != 0;
  close_current_entity();
  return member;
}

// Appends to the list without clearing it, and the result tells whether the list holds anything:
// pass an empty one.
int select_members(int erase, int dimensions_only, std::vector<ObjectId>* out) {
  SelectionSet* set = select_objects_into_set(kSelectKeepHighlighted, nullptr, kDefaultSelectionMask);
  if (!set) return 0;
  ObjectId id;
  for (selection_set_rewind(set); selection_set_next(set, &id) == 0;) {
    if (!styled_selection_member(id, dimensions_only)) continue;
    out->push_back(id);
    // Entities erased here are off the screen until redrawn; the later rewrite is then told so
    // with erased_already = 1.
    if (erase && g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  }
  free_selection_set(set);
  unhighlight_previous_selection(1);
  return out->empty() ? 0 : 1;
}

}  // namespace

const char* dimension_message(int group, int id) { return lookup_message(group, id); }
void print_dimension_message(int group, int id) {
  const char* text = lookup_message(group, id);
  const size_t n = std::strlen(text);
  // The text goes in as an argument, so a percent sign in it prints as it stands. The test of n
  // keeps an empty text from being read at index -1.
  print_message(n && text[n - 1] == '\n' ? "%s" : "%s\n", text);
}

int entity_uses_dimension_style() {
  if (g_current_entity.type == kCoreDimension) return 1;
  if (g_current_entity.type != kCoreObjectOnly || !g_current_entity.object) return 0;
  const RuntimeClass* kind = g_current_entity.object->isA();
  // The class is compared by identity, so an object of a class derived from one of these two does
  // not count.
  return kind == g_leader_class_desc || kind == g_styled_text_class_desc ? 1 : 0;
}

int select_styled_entities(int erase, std::vector<ObjectId>* out) { return select_members(erase, 0, out); }
int select_dimensions(int erase, std::vector<ObjectId>* out) { return select_members(erase, 1, out); }

void rewrite_current_dimension(int erased_already) {
  // The old picture goes before the record is written, while the stored entity still has the shape
  // that was drawn.
  if (!erased_already && g_edit_display_hooks.erase) g_edit_display_hooks.erase(g_current_entity.id);
  update_current_entity();
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

DimensionOverrideList entity_dimension_overrides(ObjectId id) {
  ExtDataStore store;
  load_object_ext_data(id, &store);
  return read_dimension_overrides(store);
}

int store_entity_dimension_overrides(ObjectId id, const DimensionOverrideList& overrides) {
  ExtDataStore store;
  load_object_ext_data(id, &store);
  write_dimension_overrides(&store, overrides);
  const ObjectId app = program_app_id();
  // Without a registered application an empty list counts as stored, but a list with entries is an
  // error.
  if (app.isNull()) return overrides.empty() ? 0 : StatusInvalidInput;
  TypedValue* chain = own_group_chain(store, app, kProgramAppName);
  if (!chain) return 0;
  DbObjectFacade* object = nullptr;
  Status status = open_object(&object, id, 1, 0);
  if (status == StatusOk) {
    PersistentObject* impl = persistent_impl_of(object);
    status = impl ? impl->setExtendedDataItems(chain) : StatusInvalidInput;
    // The object is closed even when setting the items failed, and the first failure is the one
    // returned.
    const Status closed = object->close();
    if (status == StatusOk) status = closed;
  }
  app_list_free(chain);
  return status;
}

// The caller owns the returned chain; null also stands for no change needed. A null list is
// treated as an object without extended data.
TypedValue* overrides_rebuilt_for_style(int style, const RuntimeObject* list) {
  const ObjectId app = program_app_id();
  if (style < 0 || app.isNull()) return nullptr;
  ExtDataStore store;
  if (list) load_ext_data_list(list, &store);
  bool had_group = false;
  for (const ExtDataGroup& g : store.groups)
    if (g.app == app) had_group = true;
  // The global settings serve as scratch space: the entity's overrides are laid over them, the
  // differences from the style are collected, and only then are the settings put back.
  const DimensionSettings kept = g_dimension_settings;
  apply_dimension_overrides(read_dimension_overrides(store));
  const DimensionOverrideList overrides = collect_dimension_overrides(style);
  g_dimension_settings = kept;
  // An empty result is still written out when the group was there before, so that its old
  // overrides are replaced.
  if (overrides.empty() && !had_group) return nullptr;
  write_dimension_overrides(&store, overrides);
  return own_group_chain(store, app, kProgramAppName);
}

int find_dimension_style(const char* name) {
  const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
  for (int i = 0; i < count; ++i) {
    char other[kCoreNameSize + 16] = {};
    if (dimension_style_name(i, other, sizeof other) && strcasecmp(other, name) == 0) return i;
  }
  return -1;
}

// The index of a variable from a typed or built-in word, ignoring case. A leading underscore
// limits the search to the fixed names: "_LIMITS_MODE" looks for "LIMITS_MODE", then for the same
// with the shared prefix in front, and never tries the local names.
int dimension_variable_by_name(const char* word) {
  if (!word || !*word) return -1;
  const bool untranslated = word[0] == '_';
  const char* name = untranslated ? word + 1 : word;
  // A name may be typed without the prefix the variables' names share.
  const char* prefix = lookup_message(kVariableGroup, kMsgNamePrefix);
  const size_t prefix_length = std::strlen(prefix);
  const std::string with_prefix = std::string(prefix) + name;
  // The whole table is searched for the word as given before the prefixed form is tried, so an
  // exact name wins over one completed by the prefix.
  for (const char* wanted : {name, with_prefix.c_str()}) {
    for (int i = 0; i < kDimensionDescriptorCount; ++i) {
      const char* local = dimension_variable_name(i, 0);
      const char* fixed = dimension_variable_name(i, 1);
      if (!untranslated && *local && strcasecmp(local, wanted) == 0) return i;
      if (*fixed && strcasecmp(fixed, wanted) == 0) return i;
    }
    // A word that already starts with the prefix gets no second pass, which would only double it;
    // with an empty prefix both passes would be the same.
    if (prefix_length == 0 || strncasecmp(name, prefix, prefix_length) == 0) break;
  }
  return -1;
}

}  // namespace tracery
