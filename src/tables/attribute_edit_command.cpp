#include "tables/attribute_edit_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "display/view_change.h"
#include "entities/block_reference.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "model/objects/block_record.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"

namespace tracery {

namespace {

// Messages of group 29.
constexpr int kMsgOneByOne = 1, kMsgGlobal = 2, kMsgVisibleOnly = 3, kMsgWholeDrawing = 4, kMsgBlockName = 5,
              kMsgTag = 6, kMsgValue = 7, kMsgSelected = 8, kMsgBreak = 10, kMsgFilter = 11,
              kMsgOldString = 13, kMsgNewString = 14, kMsgOneByOneLater = 30, kMsgNewValue = 31;

const char* message(int id) { return lookup_message(kAttributeEditMessageGroup, id); }

// One attribute to edit and the reference it follows.
struct EditRecord {
  ObjectId attribute;
  ObjectId owner;
};

// Asks one filter: a comma-separated list of patterns, upper-cased for names and tags; an
// empty answer matches everything. 0, or kInputCancelled.
int ask_filter(int what, bool upper, std::string* out) {
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, message(kMsgFilter), message(what));
  show_prompt(prompt);
  const int rc = read_answer_result(upper ? kAnswerWord : kAnswerText);
  if (rc == kInputCancelled) return rc;
  if (upper) upcase_in_place(g_input_buffer);
  *out = g_input_buffer[0] ? g_input_buffer : kAttributeEditMatchAll;
  return 0;
}

std::string block_name_of(ObjectId record_id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 0, 0) != StatusOk) return std::string();
  std::string name;
  BlockRecordImpl* record = block_record_impl_of(object);
  char* text = nullptr;
  if (record && record->getName(&text) == StatusOk && text) {
    name = text;
    module_free(text);
  }
  object->close();
  return name;
}

// The attributes of the references of the current space whose block, tag and value match.
std::vector<EditRecord> scan_attributes(const std::string& blocks, const std::string& tags, const std::string& values) {
  std::vector<EditRecord> found;
  const ObjectId space = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  std::vector<ObjectId> references;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, space, 0, 0) != StatusOk) return found;
  if (BlockRecordImpl* record = block_record_impl_of(object); record && record->entityList()->inDatabase()) {
    ObjectIterator iterator;
    iterator.start(record->entityList(), 0);
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) references.push_back(id);
  }
  object->close();
  for (const ObjectId& id : references) {
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    if (!is_kind_of(object, g_block_reference_class_desc)) {
      object->close();
      continue;
    }
    BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
    ObjectId block;
    reference->blockId(&block);
    const std::vector<ObjectId> attributes = reference->attributeIds();
    object->close();
    if (blocks != kAttributeEditMatchAll && !match_wildcard_list(block_name_of(block).c_str(), blocks.c_str())) continue;
    for (const ObjectId& attribute : attributes) {
      seek_current_entity(attribute);
      const EntityRecord& e = g_current_entity;
      const bool match = e.type == kCoreAttribute && match_wildcard_list(e.tag ? e.tag : "", tags.c_str()) &&
                         match_wildcard_list(e.text ? e.text : "", values.c_str());
      close_current_entity();
      if (match) found.push_back(EditRecord{attribute, id});
    }
  }
  return found;
}

int attribute_edit_handler(int, const char*) { return attribute_edit_command(); }

}  // namespace

int replace_in_value(std::string* value, const std::string& old_text, const std::string& new_text) {
  if (old_text.empty()) {
    value->insert(0, new_text);
    return 1;
  }
  const size_t at = value->find(old_text);
  if (at == std::string::npos) return 0;
  value->replace(at, old_text.size(), new_text);
  return 1;
}

int attribute_edit_command() {
  const int one_by_one = ask_yes_no(message(kMsgOneByOne), 1);
  if (input_cancelled()) return kCommandDone;
  if (one_by_one) {
    // Provisional: the edit of one attribute at a time (value, position, height, angle, style,
    // layer and colour under a marker) waits for its own prompts; it is told and nothing changes.
    print_message("%s\n", message(kMsgOneByOneLater));
    return kCommandDone;
  }
  if (messages_shown()) print_message("%s\n", message(kMsgGlobal));
  const int visible_only = ask_yes_no(message(kMsgVisibleOnly), 1);
  if (input_cancelled()) return kCommandDone;
  // Provisional: picking the attributes on the screen waits for sub-entity picks; the whole
  // current space is scanned either way.
  (void)visible_only;
  if (messages_shown()) print_message("%s\n", message(kMsgWholeDrawing));
  std::string blocks, tags, values;
  if (ask_filter(kMsgBlockName, true, &blocks) || ask_filter(kMsgTag, true, &tags) ||
      ask_filter(kMsgValue, false, &values))
    return kCommandDone;
  const std::vector<EditRecord> chosen = scan_attributes(blocks, tags, values);
  if (messages_shown()) {
    print_formatted(message(kMsgSelected), static_cast<int>(chosen.size()));
    print_message("\n");
  }
  if (chosen.empty()) return kCommandDone;
  show_prompt(message(kMsgOldString));
  if (read_answer_result(kAnswerText) == kInputCancelled) return kCommandDone;
  const std::string old_text = g_input_buffer;
  show_prompt(message(kMsgNewString));
  if (read_answer_result(kAnswerText) == kInputCancelled) return kCommandDone;
  const std::string new_text = g_input_buffer;
  if (old_text.empty() && new_text.empty()) return kCommandDone;
  bool changed = false;
  for (const EditRecord& r : chosen) {
    if (poll_interrupt()) {
      print_message("%s\n", message(kMsgBreak));
      break;
    }
    seek_current_entity(r.attribute);
    EntityRecord& e = g_current_entity;
    std::string value = e.text ? e.text : "";
    if (replace_in_value(&value, old_text, new_text)) {
      set_entity_text(e.text, value.c_str());
      compute_text_alignment(e.text);
      update_current_entity();
      changed = true;
      if (messages_shown()) print_message("%s%s\n", message(kMsgNewValue), value.c_str());
    }
    close_current_entity();
  }
  if (changed) request_regeneration();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_attribute_edit_command() { set_command_handler(kAttributeEditCommandNumber, attribute_edit_handler); }

}  // namespace tracery
