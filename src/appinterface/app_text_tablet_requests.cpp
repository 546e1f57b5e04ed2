/*
 * Answers three application requests: dragging a selection set, measuring a text and setting or
 * reading the tablet calibration. Arguments and replies share g_core_item_array, so each handler
 * takes what it needs out of the items before it writes a reply over them. The drawing work goes
 * through the hooks in g_app_entity_services, and a missing drag or tablet hook is answered as an
 * error. While a drag runs, report_drag_point uses the same array for its own exchanges with the
 * application.
 */
#include "appinterface/app_text_tablet_requests.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_entity_requests.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/request_codes.h"
#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

void reply_point(int at, const double p[3]) {
  set_item_tag(at, kTagPoint3);
  for (int i = 0; i < 3; ++i) put_buffer_f64(g_core_item_array, value_offset(at) + 8 * i, p[i]);
}

// A failure is still a reply: the handler returns 1, item 0 carries no value and the reason stays
// in g_app_error.
int fail_none(int16_t error) {
  g_app_error = error;
  set_item_tag(0, kTagNone);
  return 1;
}

bool text_like(int type) {
  return type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition;
}

// The have_ flags tell a value that was given from a default, so an empty text still counts as
// given.
struct TextValues {
  int type = kCoreText;
  std::string text;
  std::string tag;
  bool have_text = false;
  bool have_tag = false;
  int16_t style = 0;
  double height = 0.0;
  bool have_width = false;
  double width_factor = 1.0;
  uint16_t generation = 0;
};

// The named entity's values: 0, or the error number.
int values_of_entity(const TypedValue* name, TextValues* v) {
  ObjectId id;
  if (app_name_valid(name->value.words[0], name->value.words[1], &id) != 0) return g_app_error;
  // The seek below moves the current entity, so the cursor is pushed first; every path after this
  // point must reach the pop.
  if (app_push_entity_cursor(0) != 0) return kAppErrorBadType;
  seek_current_entity(id);
  const EntityRecord& e = g_current_entity;
  int error = 0;
  if (current_entity_id().isNull() || !text_like(e.type)) {
    error = kAppErrorBadType;
  } else {
    v->type = e.type;
    if (e.text) {
      v->text = e.text;
      v->have_text = true;
    }
    if (e.tag) {
      v->tag = e.tag;
      v->have_tag = true;
    }
    v->style = e.text_style;
    v->height = e.text_height;
    v->width_factor = e.width_factor;
    v->have_width = true;
    v->generation = e.text_generation;
  }
  app_pop_entity_cursor(0);
  return error;
}

constexpr int kDragMessageGroup = 48;
constexpr int kDragDefaultPrompt = 10;
constexpr int16_t kStatusDragPoint = 20;
constexpr int16_t kAnswerDragPoint = 2;

// Sends the pointer position to the application and takes its answer: 0 keep the matrix, 1 a
// new matrix, -1 cancel (also when the link failed or the answer is malformed).
int report_drag_point(const Point3& at, TransformMatrix* matrix) {
  // This wipes the request's own items, so the drag handler must have read its set name and prompt
  // before the drag starts.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_code(0, kStatusDragPoint);
  set_item_tag(0, kTagShort);
  put_buffer_i16(g_core_item_array, 4, 1);
  const double p[3] = {at.x, at.y, at.z};
  reply_point(1, p);
  set_item_tag(2, kTagNone);
  if (exchange_buffer() != 0) return -1;
  if (item_code(0) != kAnswerDragPoint || item_tag(0) != kTagShort) return -1;
  const int16_t answer = buffer_i16(g_core_item_array, 4);
  if (answer == 0) return 0;
  if (answer != 4) return -1;
  // The matrix arrives by columns, one point each. A fourth point of (5, 0, 0) puts 5 in m[0][3];
  // a 2D point has 0 as its third row.
  double columns[4][3];
  for (int c = 0; c < 4; ++c) {
    const int16_t tag = item_tag(1 + c);
    if (tag != kTagPoint3 && tag != kTagPoint2) return -1;
    for (int i = 0; i < 3; ++i)
      columns[c][i] = i < 2 || tag == kTagPoint3 ? buffer_f64(g_core_item_array, value_offset(1 + c) + 8 * i) : 0.0;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // One infinite or NaN element cancels the drag.
      if (!std::isfinite(columns[c][r])) return -1;
      matrix->m[r][c] = columns[c][r];
    }
  matrix->flags = 0x0FFF;
  return 1;
}

}  // namespace

// Returns 1 when the items hold a reply to the request, errors included, and 0 when the drag was
// cancelled or the link is gone.
int app_serve_drag_selection() {
  if (item_tag(0) != kTagSetName) return fail_none(kAppErrorNoSet);
  const AppSetName name{buffer_i32(g_core_item_array, 4), buffer_i32(g_core_item_array, 8)};
  std::string prompt;
  if (!item_text(3, &prompt) || prompt.empty()) prompt = lookup_message(kDragMessageGroup, kDragDefaultPrompt);
  TempList* members = app_find_selection_set(name, 0);
  if (!members) return fail_none(kAppErrorNoSet);
  std::vector<ObjectId> ids;
  int index = -1;
  TempListEntry entry;
  // Erased members are passed over, so a set with nothing live left fails just like an unknown
  // one.
  while (temp_list_step_next(members, &index, &entry) == 0)
    if (app_entity_is_live(entry.id)) ids.push_back(entry.id);
  if (ids.empty()) return fail_none(kAppErrorNoSet);
  if (!g_app_entity_services.drag_entities) return fail_none(kAppErrorNoSet);
  Point3 final{};
  if (app_push_entity_cursor(0) != 0) return fail_none(kAppErrorNoSet);
  const int result = g_app_entity_services.drag_entities(ids.data(), ids.size(), prompt.c_str(), report_drag_point, &final);
  app_pop_entity_cursor(0);
  // The exchanges made during the drag may have ended the link, and then there is nobody to reply
  // to.
  if (!g_link_state.link_active) return 0;
  // Clears what the last drag exchange left, so that no old item follows the reply.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  if (result == kInputValue) {
    const double p[3] = {final.x, final.y, final.z};
    reply_point(0, p);
    set_item_tag(1, kTagNone);
  } else if (result == kInputEmpty) {
    // Empty input gives the same tag as a failure, but g_app_error is not set here.
    set_item_tag(0, kTagNone);
  } else if (result == kInputText || result > 0) {
    // A positive result marks the input as a keyword and kInputText as free text; both take their
    // characters from g_input_buffer.
    const std::string text(g_input_buffer);
    if (!items_fit(0, text.size())) return fail_none(kAppErrorBadType);
    set_item_tag(0, result > 0 ? kTagKeywordText : kTagText);
    write_item_text(0, text.c_str());
  } else {
    set_item_code(0, kReplyCancelled);
    set_item_tag(0, kTagNone);
    return 0;
  }
  return 1;
}

// Replies with the low and high corners of the text's box, at z 0, for a text described by an
// entity name, by group pairs or by both.
int app_serve_text_box() {
  TypedValue* list = nullptr;
  if (item_tag(0) == kTagNone) return fail_none(kAppErrorNoText);
  if (app_items_to_group_list(nullptr, 0, 0, &list) != 100) return fail_none(kAppErrorNoText);
  if (!list) return fail_none(kAppErrorNoText);
  TextValues v;
  std::string style_name;
  bool have_style = false;
  int error = 0;
  // Pairs apply in list order and later ones win: a 40 after the entity name (-1) replaces the
  // entity's height, while a 40 before it is overwritten. The first error ends the loop, and the
  // list is freed before the error is reported.
  for (const TypedValue* n = list; n && !error; n = n->next) {
    switch (n->code) {
      case -1: error = values_of_entity(n, &v); break;
      case 0:
        v.type = app_entity_kind_of_name(n->value.text);
        if (!text_like(v.type)) error = kAppErrorBadType;
        break;
      case 1: v.text = n->value.text ? n->value.text : ""; v.have_text = true; break;
      case 2: v.tag = n->value.text ? n->value.text : ""; v.have_tag = true; break;
      case 7: style_name = n->value.text ? n->value.text : ""; have_style = true; break;
      case 40: v.height = n->value.real; break;
      case 41: v.width_factor = n->value.real; v.have_width = true; break;
      case 71: v.generation = static_cast<uint16_t>(n->value.int16); break;
      default: break;
    }
  }
  app_list_free(list);
  if (error) return fail_none(static_cast<int16_t>(error));
  CoreTextStyleRecord style;
  ObjectId* styles = current_table_id(kTableKindTextStyle);
  // A style named by group 7 wins over the entity's own wherever it stands in the list. With
  // neither, index 0 is used, and an erased record there is refused.
  if (have_style) {
    const int index = styles ? find_table_record(styles, style_name.c_str(), &style) : -1;
    if (index < 0) return fail_none(kAppErrorUnknownStyle);
    v.style = static_cast<int16_t>(index);
  } else if (!styles || !get_table_record(styles, v.style, &style) || (style.flags & kCoreRecordErased)) {
    return fail_none(kAppErrorUnknownStyle);
  }
  if (style.flags & 1) return fail_none(kAppErrorUnknownStyle);  // a shape file
  // The negated test also catches NaN. A height of 0 in a style fixed at 2.5 gives 2.5; if the
  // style's height is 0 too, g_text_height is used.
  if (!(v.height > 0.0)) v.height = style.fixedHeight > 0.0 ? style.fixedHeight : g_text_height;
  if (!v.have_width) v.width_factor = style.widthFactor;
  // An attribute definition is measured by its tag, so giving it only a text fails.
  const std::string& measured = v.type == kCoreAttributeDefinition ? v.tag : v.text;
  const bool have = v.type == kCoreAttributeDefinition ? v.have_tag : v.have_text;
  if (!have) return fail_none(kAppErrorNoText);
  // The box starts inverted (0 above -1), so a missing hook, or one that leaves it untouched, ends
  // in kAppErrorEmptyBox.
  double box[4] = {0.0, 0.0, -1.0, -1.0};
  if (g_app_entity_services.text_box)
    g_app_entity_services.text_box(measured.c_str(), v.height, v.width_factor, v.style, box);
  if (!std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) || !std::isfinite(box[3]) ||
      box[0] > box[2] || box[1] > box[3])
    return fail_none(kAppErrorEmptyBox);
  // Mirrored texts: backwards (2) in x, upside down (4) in y.
  if (v.generation & 2) {
    // The new left edge is held aside because box[0] is still needed: x from 1 to 10 becomes -10
    // to -1, and low stays below high.
    const double left = -box[2];
    box[2] = -box[0];
    box[0] = left;
  }
  if (v.generation & 4) {
    const double bottom = -box[3];
    box[3] = -box[1];
    box[1] = bottom;
  }
  const double low[3] = {box[0], box[1], 0.0};
  const double high[3] = {box[2], box[3], 0.0};
  reply_point(0, low);
  reply_point(1, high);
  set_item_tag(2, kTagNone);
  return 1;
}

// Operation 1 sets the calibration from four points, the three matrix rows and a direction;
// operation 0 takes none. Both reply with the matrix and direction as they stand after the hook.
int app_serve_tablet_transform() {
  TypedValue* list = nullptr;
  if (app_items_to_list(&list) != 100 || !list || list->code != kTypeCodeBase + kTagShort) {
    app_list_free(list);
    return fail_none(kAppErrorTabletList);
  }
  const int16_t operation = list->value.int16;
  double points[4][3] = {};
  int count = 0;
  for (const TypedValue* n = list->next; n; n = n->next) {
    const int kind = n->code - kTypeCodeBase;
    if ((kind != kTagPoint2 && kind != kTagPoint3) || count >= 4) {
      // A count of -1 matches neither operation, so a fifth point or an item of another kind is
      // refused below, after the list is freed.
      count = -1;
      break;
    }
    for (int i = 0; i < 3; ++i) points[count][i] = i < 2 || kind == kTagPoint3 ? n->value.point[i] : 0.0;
    ++count;
  }
  app_list_free(list);
  if ((operation != 0 && operation != 1) || (operation == 0 && count != 0) || (operation == 1 && count != 4))
    return fail_none(kAppErrorTabletList);
  if (!g_app_entity_services.tablet_calibration) return fail_none(kAppErrorNoTablet);
  // For operation 0 both buffers go to the hook unfilled, so a hook that returns 0 must have
  // written them.
  double matrix[9];
  uint8_t block[24];
  if (operation == 1) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) matrix[3 * r + c] = points[r][c];
    // The direction is a unit vector; a zero one is the world Z axis.
    double* d = points[3];
    // For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A NaN or overflowing length
    // also falls back to the Z axis.
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 1e-12) || !std::isfinite(length)) {
      d[0] = d[1] = 0.0;
      d[2] = 1.0;
    } else {
      for (int i = 0; i < 3; ++i) d[i] /= length;
    }
    for (int i = 0; i < 3; ++i) {
      uint64_t bits;
      std::memcpy(&bits, &d[i], 8);
      // Low byte first whatever the machine's order: 1.0 is stored as six zero bytes, then F0 and
      // 3F.
      for (int b = 0; b < 8; ++b) block[8 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
  }
  const int result = g_app_entity_services.tablet_calibration(operation, matrix, block);
  // A nonzero result from the hook is passed on as the application's error number.
  if (result != 0) return fail_none(static_cast<int16_t>(result));
  double direction[3];
  for (int i = 0; i < 3; ++i) {
    uint64_t bits = 0;
    // Starts at the high byte, undoing the packing above.
    for (int b = 7; b >= 0; --b) bits = bits << 8 | block[8 * i + b];
    std::memcpy(&direction[i], &bits, 8);
  }
  set_item_tag(0, kTagShort);
  put_buffer_i16(g_core_item_array, 4, 1);
  // The matrix goes back one row per point, in the order operation 1 takes them, shifted along by
  // the leading short.
  for (int r = 0; r < 3; ++r) reply_point(1 + r, matrix + 3 * r);
  reply_point(4, direction);
  set_item_tag(5, kTagNone);
  return 1;
}

}  // namespace tracery
