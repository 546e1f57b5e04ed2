/*
 * Lets the drafter pick a block reference, shows its non-constant attributes as editable rows and
 * writes changed values back into the drawing. Control runs from pick_reference, which reads the
 * reference through open_reference, to rows_of, the dialog and write_changed_values, which ends by
 * redrawing the reference. The rows and the attribute ids are filled in step, so index i in one
 * list belongs to index i in the other. Attribute records pass through the single global
 * g_current_entity, so a value needed after the next seek must be copied first.
 */
#include "tables/attribute_values_command.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "display/entity_screen.h"
#include "display/spatial_index.h"
#include "entities/attribute_entity.h"
#include "entities/block_reference.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"
#include "store/class_descriptors.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "tables/attribute_dialog.h"

namespace tracery {

namespace {

constexpr int kMsgPick = 1, kMsgNotReference = 2, kMsgNoAttributes = 3, kMsgNothingPicked = 7;
// The undo marks that bracket the changes of one reference's attributes.
constexpr uint16_t kUndoOwnerBegin = 0x40, kUndoOwnerEnd = 0x80;
// Attribute flag of constant attributes and definitions: they have no row.
constexpr uint16_t kAttributeConstant = 0x2;

const char* message(int id) { return lookup_message(kAttributeValuesMessageGroup, id); }

// Copies an interface string and releases it, so the caller must not use the pointer afterwards;
// null becomes an empty string.
std::string taken(char* text) {
  std::string kept = text ? text : "";
  free_interface_string(&text);
  return kept;
}

struct PickedReference {
  ObjectId block;
  std::vector<ObjectId> attributes;
  // Stays false when the object fails to open as well as when it is of another class, so
  // pick_reference answers both cases with the same message.
  bool is_reference = false;
};

PickedReference open_reference(ObjectId id) {
  PickedReference out;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return out;
  // The class test has to come before the static_cast, which checks nothing itself.
  if (is_kind_of(object, g_block_reference_class_desc)) {
    BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
    out.is_reference = true;
    reference->blockId(&out.block);
    out.attributes = reference->attributeIds();
  }
  object->close();
  return out;
}

// The block's name and its definitions' (tag, prompt) pairs; false when the block record does
// not open (erased or gone).
bool block_definitions(ObjectId block, std::string* name, std::vector<std::pair<std::string, std::string>>* prompts) {
  DbObjectFacade* object = nullptr;
  if (block.isNull() || open_object(&object, block, 0, 0) != StatusOk) return false;
  std::vector<ObjectId> ids;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    char* text = nullptr;
    if (record->getName(&text) == StatusOk && text) {
      *name = text;
      module_free(text);
    }
    if (record->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(record->entityList(), 0);
      // The ids are gathered first and the block record is closed before its parts are opened, so
      // the list is not being walked while its members are open.
      for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) ids.push_back(id);
    }
  }
  object->close();
  for (const ObjectId& id : ids) {
    DbObjectFacade* part = nullptr;
    // A part that does not open is skipped; the remaining definitions still supply their prompts
    // and the result is still true.
    if (open_object(&part, id, 0, 0) != StatusOk) continue;
    if (is_kind_of(part, g_attribute_definition_class_desc)) {
      auto* definition = static_cast<AttributeDefinitionFacade*>(part)->attributeDefinitionImpl();
      if (definition) prompts->emplace_back(taken(definition->tag()), taken(definition->prompt()));
    }
    part->close();
  }
  return true;
}

std::vector<AttributeAnswer> rows_of(const PickedReference& picked, std::vector<ObjectId>* editable,
                                     std::string* block_name) {
  std::vector<AttributeAnswer> rows;
  for (const ObjectId& id : picked.attributes) {
    seek_current_entity(id);
    const EntityRecord& e = g_current_entity;
    // A skipped attribute gets neither a row nor an id, which keeps both lists aligned: for A, B
    // (constant) and C, the rows are A, C and the ids are those of A, C.
    if (e.type == kCoreAttribute && !(e.attribute_flags & kAttributeConstant)) {
      AttributeAnswer row;
      row.tag = e.tag ? e.tag : "";
      row.value = e.text ? e.text : "";
      row.flags = e.attribute_flags;
      rows.push_back(std::move(row));
      if (editable) editable->push_back(id);
    }
    close_current_entity();
  }
  std::vector<std::pair<std::string, std::string>> prompts;
  std::string name;
  if (block_definitions(picked.block, &name, &prompts)) {
    // Each definition names the first row of its tag; its prompt, when it has one, is shown.
    for (const auto& [tag, prompt] : prompts) {
      for (AttributeAnswer& row : rows) {
        // Tags count as equal when their first kAttributeDialogPromptMax characters match. The
        // search ends at the first match even if the definition has no prompt.
        if (row.tag.compare(0, kAttributeDialogPromptMax, tag, 0, kAttributeDialogPromptMax) != 0) continue;
        if (!prompt.empty()) row.prompt = prompt;
        break;
      }
    }
  }
  if (block_name) *block_name = name;
  return rows;
}

// Asks for a block reference with attributes until one is picked: kNullId when the drafter
// gives an empty answer or cancels.
ObjectId pick_reference(PickedReference* picked) {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgPick), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // Only an empty answer or a cancel leaves the loop without a reference; other input that
      // selects no method brings the question again.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return kNullId;
      continue;
    }
    std::vector<PickedObject> found;
    // The object search runs only for a pick method, and its nonzero result is what found.front()
    // below relies on.
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) {
      print_message("%s\n", message(kMsgNothingPicked));
      continue;
    }
    *picked = open_reference(found.front().id);
    if (!picked->is_reference) {
      print_message("%s\n", message(kMsgNotReference));
      continue;
    }
    if (picked->attributes.empty()) {
      print_message("%s\n", message(kMsgNoAttributes));
      continue;
    }
    return found.front().id;
  }
}

// The reference and the attributes that follow it drawn anew, after its box was placed again.
void redraw_reference(ObjectId owner) {
  erase_entity_from_views(owner, 1);
  reindex_entity_by_id(owner);
  seek_current_entity(owner);
  // Walking on from a record of another type would draw entities that do not belong to this
  // reference.
  if (g_current_entity.type != kCoreBlockReference) {
    close_current_entity();
    return;
  }
  draw_current_entity_into_views();
  // The sequence end is drawn too and then ends the walk; a failed step or a type that is not
  // positive also ends it.
  while (next_entity() == 0 && g_current_entity.type > 0) {
    draw_current_entity_into_views();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
  close_current_entity();
}

// An undo mark that names the reference, written while another entity is current.
void record_owner_mark(const uint8_t* owner_handle, uint16_t flags) {
  // record_undo_entity is passed only the flags, so the owner's type and handle stand in the
  // current record during the call. Without the restoring afterwards, update_current_entity would
  // work on an attribute that carries its owner's identity.
  EntityRecord& e = g_current_entity;
  const int16_t type = e.type;
  uint8_t handle[sizeof e.handle];
  std::memcpy(handle, e.handle, sizeof handle);
  e.type = kCoreBlockReference;
  std::memcpy(e.handle, owner_handle, sizeof handle);
  record_undo_entity(flags);
  e.type = type;
  std::memcpy(e.handle, handle, sizeof handle);
}

// Writes back the attributes whose value the dialog changed; the number written.
int write_changed_values(ObjectId owner, const std::vector<ObjectId>& attributes,
                         const std::vector<AttributeAnswer>& rows) {
  uint8_t owner_handle[sizeof(EntityRecord::handle)] = {};
  // The handle is copied before the loop because seeking an attribute replaces the contents of
  // g_current_entity.
  seek_current_entity(owner);
  std::memcpy(owner_handle, g_current_entity.handle, sizeof owner_handle);
  close_current_entity();
  int written = 0;
  for (size_t i = 0; i < attributes.size() && i < rows.size(); ++i) {
    seek_current_entity(attributes[i]);
    EntityRecord& e = g_current_entity;
    const std::string old_value = e.text ? e.text : "";
    if (e.type != kCoreAttribute ||
        old_value.compare(0, kAttributeDialogValueMax + 1, rows[i].value, 0, kAttributeDialogValueMax + 1) == 0) {
      close_current_entity();
      continue;
    }
    // The opening mark waits for the first real change, so accepting unchanged rows records
    // nothing. If only the second and third of three values differ, the mark precedes the second,
    // written ends at 2 and the closing mark follows the loop.
    if (written == 0) record_owner_mark(owner_handle, kUndoOwnerBegin);
    set_entity_text(e.text, rows[i].value.c_str());
    // The alignment is worked out from the new string, so this follows set_entity_text and
    // precedes the update.
    compute_text_alignment(e.text);
    // The attribute is taken off the views here and drawn again by redraw_reference once all
    // values are written.
    erase_entity_from_views(g_current_entity_id, 1);
    update_current_entity();
    close_current_entity();
    ++written;
  }
  if (written) {
    seek_current_entity(owner);
    record_owner_mark(owner_handle, kUndoOwnerEnd);
    close_current_entity();
    redraw_reference(owner);
  }
  return written;
}

int attribute_values_handler(int, const char*) { return edit_attribute_values_command(); }

}  // namespace

// Gives the rows without asking or changing anything; a reference that does not open yields an
// empty list, and attributes may be null.
std::vector<AttributeAnswer> attribute_value_rows(ObjectId reference, std::vector<ObjectId>* attributes) {
  return rows_of(open_reference(reference), attributes, nullptr);
}

int edit_attribute_values_command() {
  PickedReference picked;
  const ObjectId reference = pick_reference(&picked);
  if (reference.isNull()) return kCommandDone;
  std::vector<ObjectId> attributes;
  std::string block_name;
  std::vector<AttributeAnswer> rows = rows_of(picked, &attributes, &block_name);
  // The dialog edits copies of the values, so any result other than 1 leaves the drawing
  // untouched.
  if (attribute_values_dialog(&rows, block_name.c_str(), kAttributeDialogEditing) != 1) return kCommandDone;
  // The values are written first; the listing follows only if at least one changed and a listing
  // path is set.
  if (write_changed_values(reference, attributes, rows) && g_entity_listing_path[0])
    write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_attribute_values_command() {
  set_command_handler(kAttributeValuesCommandNumber, attribute_values_handler);
}

}  // namespace tracery
