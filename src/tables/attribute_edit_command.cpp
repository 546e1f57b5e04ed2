#include "tables/attribute_edit_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "commands/edit/change_command.h"
#include "commands/edit/edit_geometry.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "display/spatial_index.h"
#include "display/view_change.h"
#include "drawing/table_kinds.h"
#include "entities/block_reference.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "model/objects/block_record.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "selection/selection_methods.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"

namespace tracery {

namespace {

// Messages of group 29.
constexpr int kMsgOneByOne = 1, kMsgGlobal = 2, kMsgVisibleOnly = 3, kMsgWholeDrawing = 4, kMsgBlockName = 5,
              kMsgTag = 6, kMsgValue = 7, kMsgSelected = 8, kMsgRejected = 9, kMsgBreak = 10, kMsgFilter = 11,
              kMsgSelectAttributes = 12, kMsgOldString = 13, kMsgNewString = 14, kMsgEditPrompt = 15,
              kMsgEditKeywords = 16, kMsgHeightPrompt = 17, kMsgHeightKeyword = 18, kMsgAnglePrompt = 19,
              kMsgAngleKeyword = 20, kMsgRestPrompt = 21, kMsgRestKeywords = 22, kMsgValueChange = 23,
              kMsgValueKeywords = 24, kMsgNewAttributeValue = 25, kMsgNewLayer = 26, kMsgLayerKind = 27,
              kMsgNewColour = 28, kMsgCountsEnd = 29, kMsgNewValue = 31, kMsgByBlock = 32, kMsgByLayer = 33,
              kMsgColourNames = 34, kMsgPromptClose = 35, kMsgNotFound = 36;

// The keywords of the one-by-one prompt, by number.
constexpr int kKeyValue = 1, kKeyPosition = 2, kKeyHeight = 3, kKeyAngle = 4, kKeyStyle = 5, kKeyLayer = 6,
              kKeyColour = 7, kKeyColourLast = 9, kKeyNext = 10, kKeyExit = 11;
// The value option's keywords: change a string in it, or replace it whole.
constexpr int kKeyChangeString = 1, kKeyReplaceValue = 2;
// The keyword that keeps the place of an option the attribute does not offer, and the text
// between the two halves of a keyword list.
constexpr const char* kPlaceholderKeyword = "~";
constexpr const char* kKeywordHalvesSeparator = " _";
// The keyword list of the prompt (both halves) stays below this length.
constexpr size_t kKeywordListLimit = 250;
// The marker's half-size: this many pixels, or this part of the attribute's height when larger.
constexpr double kMarkerPixels = 6.0;
constexpr double kMarkerHeightPart = 0.5;
// Horizontal justifications whose height or angle the text's two points fix.
constexpr int16_t kJustifyAligned = 3, kJustifyFit = 5;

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

// The references of the current space, in drawing order.
std::vector<ObjectId> references_of_space() {
  std::vector<ObjectId> references;
  const ObjectId space = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, space, 0, 0) != StatusOk) return references;
  if (BlockRecordImpl* record = block_record_impl_of(object); record && record->entityList()->inDatabase()) {
    ObjectIterator iterator;
    iterator.start(record->entityList(), 0);
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) references.push_back(id);
  }
  object->close();
  return references;
}

// The attributes of the references of the current space whose block, tag and value match.
std::vector<EditRecord> scan_attributes(const std::string& blocks, const std::string& tags, const std::string& values) {
  std::vector<EditRecord> found;
  const std::vector<ObjectId> references = references_of_space();
  DbObjectFacade* object = nullptr;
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

// ---- Picking -----------------------------------------------------------------------------

double distance_to_segment(double px, double py, const Point3& a, const Point3& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
  double t = length > 0.0 ? ((px - a.x) * dx + (py - a.y) * dy) / length : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// How far the pick point (normal frame) lies from the attribute's text box seen along the
// current coordinate system's Z axis (0 inside): a text seen edge-on is a segment there. A
// large value when the attribute cannot be measured.
double distance_to_text_box(const EntityRecord& e, const Point3& pick) {
  if (!g_text_extents_hook.extents || !e.text) return 1e300;
  double box[4] = {0.0, 0.0, 0.0, 0.0};
  g_text_extents_hook.extents(e.text, e.text_height, e.width_factor, e.text_style, box);
  const double c = std::cos(e.text_rotation), s = std::sin(e.text_rotation);
  const double us[4] = {box[0], box[2], box[2], box[0]}, vs[4] = {box[1], box[1], box[3], box[3]};
  Point3 corner[4];
  for (int i = 0; i < 4; ++i) {
    const Point3 own{e.text_point.x + us[i] * c - vs[i] * s, e.text_point.y + us[i] * s + vs[i] * c, e.elevation};
    world_to_normal_point(from_frame(own, e.extrusion), corner[i]);
  }
  int positive = 0, negative = 0;
  double nearest = 1e300;
  for (int i = 0; i < 4; ++i) {
    const Point3& a = corner[i];
    const Point3& b = corner[(i + 1) % 4];
    const double cross = (b.x - a.x) * (pick.y - a.y) - (b.y - a.y) * (pick.x - a.x);
    if (cross > 0.0) ++positive;
    if (cross < 0.0) ++negative;
    nearest = std::min(nearest, distance_to_segment(pick.x, pick.y, a, b));
  }
  return positive == 4 || negative == 4 ? 0.0 : nearest;
}

// The drawing length of one pixel of the current view.
double pixel_length() {
  Point3 a{}, b{};
  screen_pixel_to_point(0, 0, &a);
  screen_pixel_to_point(1, 0, &b);
  const double d = std::hypot(b.x - a.x, b.y - a.y);
  return d > 0.0 ? d : 1.0;
}

// The attribute of a reference whose text lies under the pick (normal frame) within the pick
// box, the nearest one when several do, with its reference; null when none. Attributes are
// found by their text boxes: the reference's own pick looks at its block's strokes only.
ObjectId attribute_under_pick(const Point3& pick, ObjectId* owner) {
  const double reach = pixel_length() * (g_pick_box_size_source ? g_pick_box_size_source() : kDefaultPickBoxSize);
  ObjectId best;
  double nearest = reach;
  for (const ObjectId& reference : references_of_space()) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, reference, 0, 0) != StatusOk) continue;
    std::vector<ObjectId> attributes;
    if (is_kind_of(object, g_block_reference_class_desc))
      attributes = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->attributeIds();
    object->close();
    for (const ObjectId& id : attributes) {
      seek_current_entity(id);
      if (g_current_entity.type == kCoreAttribute) {
        const double d = distance_to_text_box(g_current_entity, pick);
        if (d < nearest || (d == 0.0 && nearest == 0.0)) {
          nearest = d;
          best = id;
          *owner = reference;
        }
      }
      close_current_entity();
    }
  }
  return best;
}

// The attributes picked one by one until an empty answer, each kept when its reference's block,
// its tag and its value match; in one-by-one mode an attribute that does not lie in the plane of
// the current coordinate system is refused and counted. 0, or kInputCancelled.
int pick_attributes(const std::string& blocks, const std::string& tags, const std::string& values, bool one_by_one,
                    std::vector<EditRecord>* chosen, int* rejected) {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgSelectAttributes), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputCancelled) return kInputCancelled;
      if (entry.input_result == kInputEmpty) return 0;
      continue;
    }
    if (!is_pick_method(method)) continue;
    ObjectId owner;
    const ObjectId attribute = attribute_under_pick(entry.first_point, &owner);
    if (attribute.isNull()) {
      print_message("%s\n", message(kMsgNotFound));
      continue;
    }
    DbObjectFacade* object = nullptr;
    ObjectId block;
    if (open_object(&object, owner, 0, 0) == StatusOk) {
      static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->blockId(&block);
      object->close();
    }
    if (blocks != kAttributeEditMatchAll && !match_wildcard_list(block_name_of(block).c_str(), blocks.c_str()))
      continue;
    seek_current_entity(attribute);
    const EntityRecord& e = g_current_entity;
    const bool match = match_wildcard_list(e.tag ? e.tag : "", tags.c_str()) &&
                       match_wildcard_list(e.text ? e.text : "", values.c_str());
    const Point3 along{e.extrusion.x, e.extrusion.y, e.extrusion.z};
    const Point3 up{g_default_extrusion.x, g_default_extrusion.y, g_default_extrusion.z};
    const bool in_plane = points_coincide(along, up) != 0;
    close_current_entity();
    if (!match) continue;
    bool known = false;
    for (const EditRecord& r : *chosen) known = known || r.attribute == attribute;
    if (known) continue;
    if (one_by_one && !in_plane) {
      ++*rejected;
      continue;
    }
    chosen->push_back(EditRecord{attribute, owner});
  }
}

// ---- The marker of the attribute being edited ----------------------------------------------

// An X through the attribute's insertion point, drawn by exclusive or into every view as the
// preview: drawing it again (erasing the preview) takes it away.
struct EditMarker {
  bool shown = false;
};

void show_marker(EditMarker* marker) {
  if (marker->shown) return;
  const EntityRecord& e = g_current_entity;
  Point3 at{};
  world_to_normal_point(from_frame(Point3{e.text_point.x, e.text_point.y, e.elevation}, e.extrusion), at);
  const double h = std::max(pixel_length() * kMarkerPixels, e.text_height * kMarkerHeightPart);
  const Point3 path[5] = {{at.x - h, at.y - h, at.z}, {at.x + h, at.y + h, at.z}, {at.x, at.y, at.z},
                          {at.x - h, at.y + h, at.z}, {at.x + h, at.y - h, at.z}};
  draw_path_preview(path, 5, 0);
  marker->shown = true;
}

void hide_marker(EditMarker* marker) {
  if (!marker->shown) return;
  erase_preview();
  marker->shown = false;
}

// ---- One attribute at a time ------------------------------------------------------------------

// The halves of a keyword list piece of the catalogue, split at its '_'.
void add_keywords(int id, std::string* local, std::string* fixed) {
  const std::string piece = message(id);
  const size_t cut = piece.find('_');
  TR_ASSERT(cut != std::string::npos);
  std::string first = cut == std::string::npos ? piece : piece.substr(0, cut);
  while (!first.empty() && first.back() == ' ') first.pop_back();
  const std::string second = cut == std::string::npos ? piece : piece.substr(cut + 1);
  if (!local->empty()) *local += ' ';
  *local += first;
  if (!fixed->empty()) *fixed += ' ';
  *fixed += second;
}

// The prompt and keyword list for the current attribute: an aligned text offers no height, an
// aligned or fitted one no angle, their keywords kept in place so that the numbers stay.
void edit_prompt(std::string* prompt, std::string* keywords) {
  attribute_edit_prompt(g_current_entity.horizontal_justification, prompt, keywords);
}

}  // namespace

void attribute_edit_prompt(int16_t justify, std::string* prompt, std::string* keywords) {
  std::string local, fixed;
  *prompt = message(kMsgEditPrompt);
  add_keywords(kMsgEditKeywords, &local, &fixed);
  if (justify == kJustifyAligned) {
    local += std::string(" ") + kPlaceholderKeyword;
    fixed += std::string(" ") + kPlaceholderKeyword;
  } else {
    *prompt += message(kMsgHeightPrompt);
    add_keywords(kMsgHeightKeyword, &local, &fixed);
  }
  if (justify == kJustifyAligned || justify == kJustifyFit) {
    local += std::string(" ") + kPlaceholderKeyword;
    fixed += std::string(" ") + kPlaceholderKeyword;
  } else {
    *prompt += message(kMsgAnglePrompt);
    add_keywords(kMsgAngleKeyword, &local, &fixed);
  }
  *prompt += message(kMsgRestPrompt);
  add_keywords(kMsgRestKeywords, &local, &fixed);
  TR_ASSERT(local.size() + fixed.size() < kKeywordListLimit);
  *keywords = local + kKeywordHalvesSeparator + fixed;
}

namespace {

// The value option: a string in it changed, or the whole value replaced. 0 changed, 1 kept or
// refused, -1 when the input ended.
int edit_value() {
  show_prompt(message(kMsgValueChange));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = message(kMsgValueKeywords);
  const int key = get_keyword(&r);
  if (key == kInputCancelled) return -1;
  std::string value = g_current_entity.text ? g_current_entity.text : "";
  if (key == kKeyChangeString) {
    show_prompt(message(kMsgOldString));
    if (read_answer_result(kAnswerText) == kInputCancelled) return -1;
    const std::string old_text = g_input_buffer;
    show_prompt(message(kMsgNewString));
    if (read_answer_result(kAnswerText) == kInputCancelled) return -1;
    if (!replace_in_value(&value, old_text, g_input_buffer)) return 1;
  } else if (key == kKeyReplaceValue || key == kInputEmpty) {
    show_prompt(message(kMsgNewAttributeValue));
    if (read_answer_result(kAnswerText) == kInputCancelled) return -1;
    value = g_input_buffer;
  } else {
    return 1;
  }
  set_entity_text(g_current_entity.text, value.c_str());
  return 0;
}

std::string colour_text(int16_t colour) {
  if (colour == kColourByBlock) return message(kMsgByBlock);
  if (colour == kColourByLayer) return message(kMsgByLayer);
  std::string out = std::to_string(colour);
  if (colour >= 1 && colour <= 7) {
    const std::string names = message(kMsgColourNames);
    size_t start = 0;
    for (int i = 1; i < colour && start != std::string::npos; ++i) {
      start = names.find(' ', start);
      if (start != std::string::npos) ++start;
    }
    if (start != std::string::npos) out += " (" + names.substr(start, names.find(' ', start) - start) + ")";
  }
  return out;
}

int edit_layer() {
  const std::string current = get_layer_record(g_current_entity.layer) > 0 ? g_layer_record.name : "";
  prompt_with_default(message(kMsgNewLayer), current.c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int index = -1;
  const int rc = get_existing_table_name(&r, message(kMsgLayerKind), current_table_id(kTableKindLayer),
                                         &g_layer_record, 1, &index);
  if (rc == kInputCancelled) return -1;
  if (rc != 0 || index < 0) return 1;
  g_current_entity.layer = static_cast<int16_t>(index);
  return 0;
}

int edit_colour() {
  show_prompt((std::string(message(kMsgNewColour)) + colour_text(g_current_entity.colour) + message(kMsgPromptClose))
                  .c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int16_t colour = g_current_entity.colour;
  const int rc = get_color(&r, kColourByBlockAllowed | kColourByLayerAllowed, &colour);
  if (rc == kInputCancelled) return -1;
  if (rc != kInputValue) return 1;
  g_current_entity.colour = colour;
  return 0;
}

// The undo entity marks around the edits of one reference's attributes: the opening one is
// recorded just before its first attribute is written back, so that looking without changing
// leaves the drawing unmodified. A mark names the reference by its handle, which is lent to the
// current entity record for it (the attribute's changed record stays as it is).
constexpr uint16_t kUndoOwnerBegin = 0x40, kUndoOwnerEnd = 0x80;
struct OwnerMarks {
  ObjectId owner;
  uint8_t handle[sizeof(EntityRecord::handle)] = {};
  bool opened = false;
};

void record_owner_mark(const OwnerMarks& marks, uint16_t flags) {
  EntityRecord& e = g_current_entity;
  const int16_t type = e.type;
  uint8_t handle[sizeof e.handle];
  std::memcpy(handle, e.handle, sizeof handle);
  e.type = kCoreBlockReference;
  std::memcpy(e.handle, marks.handle, sizeof handle);
  record_undo_entity(flags);
  e.type = type;
  std::memcpy(e.handle, handle, sizeof handle);
}

void close_owner_marks(OwnerMarks* marks) {
  if (marks->opened) record_owner_mark(*marks, kUndoOwnerEnd);
  marks->opened = false;
}

// The next attribute's reference: the marks of the one before are closed.
void follow_owner(OwnerMarks* marks, ObjectId owner) {
  if (marks->owner == owner) return;
  close_owner_marks(marks);
  marks->owner = owner;
  seek_current_entity(owner);
  std::memcpy(marks->handle, g_current_entity.handle, sizeof marks->handle);
  close_current_entity();
}

// The reference drawn anew with its attributes, after one of them changed; it is placed in the
// spatial index again, so that its box takes in where the attribute went.
void redraw_reference(ObjectId owner) {
  erase_entity_from_views(owner, 1);
  reindex_entity_by_id(owner);
  seek_current_entity(owner);
  if (g_current_entity.type != kCoreBlockReference) return;
  draw_current_entity_into_views();
  while (next_entity() == 0 && g_current_entity.type > 0) {
    draw_current_entity_into_views();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
  close_current_entity();
}

// Edits the attribute of the record option by option under the marker until Next, Exit or an
// empty answer: 0, or -1 when the input ended (the command ends).
int edit_one_attribute(const EditRecord& record, OwnerMarks* marks, bool* changed) {
  EditMarker marker;
  follow_owner(marks, record.owner);
  for (;;) {
    seek_current_entity(record.attribute);
    if (g_current_entity.type != kCoreAttribute) {
      close_current_entity();
      return 0;
    }
    show_marker(&marker);
    std::string prompt, keywords;
    edit_prompt(&prompt, &keywords);
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = keywords.c_str();
    const int key = get_keyword(&r);
    if (key == kInputCancelled || key == kInputEmpty || key == kKeyNext || key == kKeyExit || key < 0) {
      hide_marker(&marker);
      close_current_entity();
      return key == kInputCancelled ? -1 : 0;
    }
    int rc = 1;
    bool realign = false;
    switch (key) {
      case kKeyValue:
        rc = edit_value();
        realign = true;
        break;
      case kKeyPosition: rc = change_text_position(0); break;
      case kKeyHeight: rc = change_text_height(); break;
      case kKeyAngle:
        rc = change_text_rotation();
        if (rc == 0 && g_text_extents_hook.vertical_style &&
            g_text_extents_hook.vertical_style(g_current_entity.text_style))
          g_current_entity.text_rotation = normalize_angle(g_current_entity.text_rotation + kVerticalTextTurn);
        break;
      case kKeyStyle:
        rc = change_text_style();
        if (rc == kInputCancelled) rc = -1;
        else if (rc != 0) rc = 1;
        realign = true;
        break;
      case kKeyLayer: rc = edit_layer(); break;
      default:
        if (key >= kKeyColour && key <= kKeyColourLast) rc = edit_colour();
        break;
    }
    hide_marker(&marker);
    if (rc < 0) {
      close_current_entity();
      return -1;
    }
    if (rc == 0) {
      if (realign) compute_text_alignment(g_current_entity.text);
      if (!marks->opened) record_owner_mark(*marks, kUndoOwnerBegin);
      marks->opened = true;
      erase_entity_from_views(g_current_entity_id, 1);
      update_current_entity();
      close_current_entity();
      redraw_reference(record.owner);
      *changed = true;
    }
    close_current_entity();
  }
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
  int pick = one_by_one;
  if (!one_by_one) {
    if (messages_shown()) print_message("%s\n", message(kMsgGlobal));
    pick = ask_yes_no(message(kMsgVisibleOnly), 1);
    if (input_cancelled()) return kCommandDone;
    if (!pick && messages_shown()) print_message("%s\n", message(kMsgWholeDrawing));
  }
  std::string blocks, tags, values;
  if (ask_filter(kMsgBlockName, true, &blocks) || ask_filter(kMsgTag, true, &tags) ||
      ask_filter(kMsgValue, false, &values))
    return kCommandDone;
  std::vector<EditRecord> chosen;
  int rejected = 0;
  if (pick) {
    if (pick_attributes(blocks, tags, values, one_by_one != 0, &chosen, &rejected) == kInputCancelled)
      return kCommandDone;
  } else {
    chosen = scan_attributes(blocks, tags, values);
  }
  if (messages_shown()) {
    print_formatted(message(kMsgSelected), static_cast<int>(chosen.size()));
    print_message("\n");
    if (rejected) {
      print_formatted(message(kMsgRejected), rejected);
      print_message("\n");
    }
    print_message("%s\n", message(kMsgCountsEnd));
  }
  if (chosen.empty()) return kCommandDone;
  bool changed = false;
  if (one_by_one) {
    OwnerMarks marks;
    for (const EditRecord& r : chosen)
      if (edit_one_attribute(r, &marks, &changed) < 0) break;
    close_owner_marks(&marks);
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
    return kCommandDone;
  }
  show_prompt(message(kMsgOldString));
  if (read_answer_result(kAnswerText) == kInputCancelled) return kCommandDone;
  const std::string old_text = g_input_buffer;
  show_prompt(message(kMsgNewString));
  if (read_answer_result(kAnswerText) == kInputCancelled) return kCommandDone;
  const std::string new_text = g_input_buffer;
  if (old_text.empty() && new_text.empty()) return kCommandDone;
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
      if (pick) erase_entity_from_views(g_current_entity_id, 1);
      update_current_entity();
      if (pick) {
        close_current_entity();
        redraw_reference(r.owner);
      }
      changed = true;
      if (messages_shown()) print_message("%s%s\n", message(kMsgNewValue), value.c_str());
    }
    close_current_entity();
  }
  // Attributes changed without their display drawn anew are shown by a regeneration.
  if (changed && !pick) request_regeneration();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_attribute_edit_command() { set_command_handler(kAttributeEditCommandNumber, attribute_edit_handler); }

}  // namespace tracery
