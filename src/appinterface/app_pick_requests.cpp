/*
 * Answers application requests that pick an entity, pick a nested one, redraw an entity or redraw
 * a complex entity, all through items of the shared exchange buffer. Serve functions decode the
 * request items, call an app_ function that does the work, and write the reply over the same
 * items. The app_ functions reach the screen and the user through g_app_entity_services, whose
 * entries may be null and are tested before each call. Work that moves the current entity sits
 * between a cursor push and a pop with the same argument, so every exit after a successful push
 * must pop. Failures leave their reason in g_app_error.
 */
#include "appinterface/app_pick_requests.h"

#include <string>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_input_keywords.h"
#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kPickMessageGroup = 48;
constexpr int kMessagePickPrompt = 1;
constexpr int kMessagePickBoxPrompt = 2;

// A negative type marks an erased entity, as the erased tests below show. Dropping the sign lets
// erased sub-entities still count as parts, so a walk passes over them instead of ending there.
int16_t absolute_type(int16_t type) { return type < 0 ? static_cast<int16_t>(-type) : type; }

bool is_part_type(int16_t type) {
  type = absolute_type(type);
  return type == kCoreVertex || type == kCoreAttribute || type == kCoreSequenceEnd;
}

void reply_none(int at) { set_item_tag(at, kTagNone); }

// Writes the name as two 32-bit numbers, the number at the start of the value and the check 4
// bytes on. name_at reads the same layout back.
void reply_name(int at, ObjectId id) {
  int32_t number = 0, check = 0;
  app_name_of(id, &number, &check);
  set_item_tag(at, kTagEntityName);
  put_buffer_i32(g_core_item_array, value_offset(at), number);
  put_buffer_i32(g_core_item_array, value_offset(at) + 4, check);
}

// The entity name at the item: 1 with the id, 0 when the item holds none, -1 when refused.
int name_at(int at, ObjectId* id) {
  if (item_tag(at) != kTagEntityName) return 0;
  const int32_t number = buffer_i32(g_core_item_array, value_offset(at));
  const int32_t check = buffer_i32(g_core_item_array, value_offset(at) + 4);
  // app_name_valid gives non-zero for a refused name, hence the inverted-looking choice.
  return app_name_valid(number, check, id) ? -1 : 1;
}

// The parts of an entity in walk order: the entity itself, then for a complex entity its
// sub-entities and its end marker.
std::vector<ObjectId> parts_of(ObjectId entity) {
  // Moves the current entity, so the caller must have pushed the cursor first. A block reference
  // with two attributes gives four ids: itself, both attributes and the end marker.
  std::vector<ObjectId> parts{entity};
  seek_current_entity(entity);
  if (current_entity_sequence_kind() != 1) return parts;
  while (next_entity() == 0) {
    // An entity that is no part ends the walk and is left out, whereas the end marker below is
    // added before the walk stops.
    if (!is_part_type(g_current_entity.type)) break;
    parts.push_back(current_entity_id());
    if (absolute_type(g_current_entity.type) == kCoreSequenceEnd) break;
  }
  return parts;
}

// A pick's reply: the entity and the point (tag 9), or the keyword's text, or nothing; then
// tag 0. Non-zero for reply code 4.
int reply_pick(int ok, const AppPickResult& result) {
  if (!ok) {
    reply_none(0);
    return 1;
  }
  // A cancel has a negative status and no entity, so it must be caught here; the test for a
  // keyword below would let it through to the entity reply.
  if (result.keyword_status == kInputCancelled) {
    reply_none(0);
    set_item_code(0, kReplyCancelled);
    return 0;
  }
  if (result.keyword_status > 0) {
    const std::string text = app_keyword_text(result.keyword);
    // A keyword too long for the buffer's items goes out as long text instead.
    if (items_fit(0, text.size())) {
      set_item_tag(0, kTagText);
      write_item_text(0, text.c_str());
    } else {
      set_outgoing_long_text(text);
    }
    return 1;
  }
  reply_name(0, result.entity);
  set_item_tag(1, kTagPoint3);
  put_buffer_f64(g_core_item_array, value_offset(1), result.point.x);
  put_buffer_f64(g_core_item_array, value_offset(1) + 8, result.point.y);
  put_buffer_f64(g_core_item_array, value_offset(1) + 16, result.point.z);
  reply_none(2);
  return 1;
}

void put_point(int at, const double* xyz) {
  set_item_tag(at, kTagPoint3);
  for (int k = 0; k < 3; ++k) put_buffer_f64(g_core_item_array, value_offset(at) + 8 * k, xyz[k]);
}

// After the entity and the point of a nested pick: the four rows of its transformation, the
// holding references (outermost first), then tag 0. The buffer holds 20 items: of a chain deeper
// than the room left, the innermost references are kept.
void reply_chain(const AppNestedChain& chain) {
  // Starts on the item where reply_pick put its closing tag 0 and overwrites it, so reply_pick
  // must run first.
  int at = 2;
  for (const auto& row : chain.rows) put_point(at++, row);
  // One item is held back for the closing tag. With 20 items and four rows, at is 6 and room is
  // 13; a chain of 15 references then starts at index 2, dropping the two outermost.
  const size_t room = static_cast<size_t>(kItemCount - at - 1);
  const size_t n = chain.references.size();
  for (size_t i = n > room ? n - room : 0; i < n; ++i) reply_name(at++, chain.references[i]);
  reply_none(at);
}

int serve_pick(int box_form) {
  std::string prompt;
  // Without a readable text in item 0 the prompt is passed as null, which selects the standard
  // one.
  const bool prompted = item_tag(0) == kTagText && item_text(0, &prompt);
  AppPickResult result;
  const int ok = app_pick_entity(prompted ? prompt.c_str() : nullptr, box_form, &result);
  return reply_pick(ok, result);
}

}  // namespace

int app_pick_entity(const char* prompt, int box_form, AppPickResult* out) {
  *out = AppPickResult{};
  const AppEntityServices& s = g_app_entity_services;
  if (!s.pick_entity) {
    g_app_error = kAppErrorNothingPicked;
    return 0;
  }
  if (app_push_entity_cursor(1) != 0) return 0;
  if (!prompt) prompt = lookup_message(kPickMessageGroup, box_form ? kMessagePickBoxPrompt : kMessagePickPrompt);
  // An unset or empty keyword list is passed as null, and a keyword answer is then not accepted
  // below.
  const char* keywords = g_app_keyword_list_set && !g_app_keyword_list.empty() ? g_app_keyword_list.c_str() : nullptr;
  ObjectId picked;
  Point3 point{};
  int keyword = 0;
  const int answer = s.pick_entity(prompt, keywords, 0, &picked, &point, &keyword);
  int ok = 1;
  if (answer == kAppPickObject && !picked.isNull()) {
    out->entity = picked;
    normal_to_user_point(point, out->point);
  } else if (answer == kAppPickKeyword && keywords && keyword > 0 && !app_keyword_text(keyword).empty()) {
    out->keyword_status = keyword;
    out->keyword = keyword;
  } else if (answer == kInputCancelled) {
    out->keyword_status = kInputCancelled;
  } else {
    // An object answer gets here only with a null id, and counts as a miss. Whatever else falls
    // through, such as a keyword number without a text, is reported as no keyword.
    g_app_error = answer == kAppPickObject || answer == kAppPickMissed ? kAppErrorNothingPicked : kAppErrorNoKeyword;
    ok = 0;
  }
  app_pop_entity_cursor(1);
  return ok;
}

int app_pick_nested_entity(const char* prompt, const Point3* at, int point_3d, AppPickResult* out,
                           AppNestedChain* chain) {
  *out = AppPickResult{};
  *chain = AppNestedChain{};
  const AppEntityServices& s = g_app_entity_services;
  if (!s.pick_nested_entity) {
    g_app_error = kAppErrorNothingPicked;
    return 0;
  }
  if (app_push_entity_cursor(1) != 0) return 0;
  if (!prompt) prompt = lookup_message(kPickMessageGroup, kMessagePickPrompt);
  const char* keywords = g_app_keyword_list_set && !g_app_keyword_list.empty() ? g_app_keyword_list.c_str() : nullptr;
  Point3 given{};
  if (at) {
    Point3 user = *at;
    // The elevation is a height in the user's coordinate system, so it must replace z before the
    // conversion, not after. Without a current system it is 0.
    if (!point_3d) user.z = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
    user_to_normal_point(user, given);
  }
  ObjectId picked;
  Point3 point{};
  int keyword = 0;
  const int answer = s.pick_nested_entity(prompt, keywords, at ? &given : nullptr, &picked, &point, &keyword, chain);
  int ok = 1;
  if (answer == kAppPickObject && !picked.isNull()) {
    out->entity = picked;
    normal_to_user_point(point, out->point);
  } else if (answer == kAppPickKeyword && keywords && keyword > 0 && !app_keyword_text(keyword).empty()) {
    out->keyword_status = keyword;
    out->keyword = keyword;
  } else if (answer == kInputCancelled) {
    out->keyword_status = kInputCancelled;
  } else {
    g_app_error = answer == kAppPickObject || answer == kAppPickMissed ? kAppErrorNothingPicked : kAppErrorNoKeyword;
    ok = 0;
  }
  // The service may have filled the chain before a failure, a keyword or a cancel; clearing it
  // means a chain comes back only together with an entity.
  if (!ok || out->entity.isNull()) *chain = AppNestedChain{};
  app_pop_entity_cursor(1);
  return ok;
}

int app_redraw_entity(ObjectId entity, int mode) {
  const AppEntityServices& s = g_app_entity_services;
  // The sign only chooses between the entity alone and all its parts: -3 highlights just the
  // entity, 3 its sub-entities too.
  const int plain = mode < 0 ? -mode : mode;
  if (plain < 1 || plain > 4) return 1;  // another mode draws nothing
  if (!s.replay_entity_part) return 1;
  // Highlighting that is unavailable counts as success with nothing drawn, so modes 3 and 4 do not
  // fail there.
  if (plain >= 3 && !(s.highlighting_available && s.highlighting_available())) return 1;
  if (app_push_entity_cursor(0) != 0) return 0;
  seek_current_entity(entity);
  if (current_entity_id().isNull() || g_current_entity.type < 0) {
    g_app_error = kAppErrorErased;
    app_pop_entity_cursor(0);
    return 0;
  }
  // The ids are all collected before anything is replayed, so the walk is finished and the entity
  // closed when drawing starts.
  const std::vector<ObjectId> parts = mode < 0 ? std::vector<ObjectId>{entity} : parts_of(entity);
  close_current_entity();
  for (const ObjectId& part : parts) s.replay_entity_part(part, plain);
  app_pop_entity_cursor(0);
  return 1;
}

int app_update_complex_entity(ObjectId part) {
  // Checked before the cursor is pushed, so this exit needs no pop.
  if (app_display_overrides_pending()) {
    g_app_error = kAppErrorOverridesPending;
    return 0;
  }
  if (app_push_entity_cursor(0) != 0) return 0;
  seek_current_entity(part);
  if (current_entity_id().isNull() || g_current_entity.type < 0) {
    g_app_error = kAppErrorErased;
    app_pop_entity_cursor(0);
    return 0;
  }
  // Forward over the sub-entities to the end marker, and from there to its owner.
  ObjectId main = part;
  // An entity that is no part is taken as the main entity itself, and the walk is skipped.
  bool found = !is_part_type(g_current_entity.type);
  while (!found) {
    // Tested before stepping on, so naming the end marker itself works too. From a vertex the walk
    // goes forward to the marker, which knows its owner; a marker without an owner ends as not
    // found.
    if (absolute_type(g_current_entity.type) == kCoreSequenceEnd) {
      main = sequence_end_owner_id();
      found = !main.isNull();
      break;
    }
    if (next_entity() != 0) break;
  }
  close_current_entity();
  if (!found) {
    g_app_error = kAppErrorEndOfDrawing;
    app_pop_entity_cursor(0);
    return 0;
  }
  const AppEntityServices& s = g_app_entity_services;
  // The old picture is removed before the new one is drawn. draw_current works on the current
  // entity, which is still at the marker or closed, so main must be sought first.
  if (s.erase_from_views) s.erase_from_views(main);
  seek_current_entity(main);
  if (s.draw_current) s.draw_current();
  close_current_entity();
  app_pop_entity_cursor(0);
  return 1;
}

int app_serve_pick_entity() { return serve_pick(0); }
int app_serve_pick_entity_box() { return serve_pick(1); }

// Item 0 the pick point (tag 2 or 9) or nothing, item 4 the prompt or nothing.
int app_serve_pick_nested_entity() {
  const int16_t point_tag = item_tag(0);
  if (point_tag != kTagNone && point_tag != kTagPoint2 && point_tag != kTagPoint3) {
    set_item_code(0, kReplyFailed);
    g_app_error = kAppErrorDamagedRequest;
    reply_none(0);
    return 0;
  }
  Point3 at{};
  const bool given = point_tag != kTagNone;
  if (given) {
    at.x = buffer_f64(g_core_item_array, value_offset(0));
    at.y = buffer_f64(g_core_item_array, value_offset(0) + 8);
    // A 2D point leaves z at 0 here; app_pick_nested_entity puts the elevation in its place.
    if (point_tag == kTagPoint3) at.z = buffer_f64(g_core_item_array, value_offset(0) + 16);
  }
  std::string prompt;
  const bool prompted = item_tag(4) == kTagText && item_text(4, &prompt);
  AppPickResult result;
  AppNestedChain chain;
  const int ok = app_pick_nested_entity(prompted ? prompt.c_str() : nullptr, given ? &at : nullptr,
                                        point_tag == kTagPoint3, &result, &chain);
  const int rc = reply_pick(ok, result);
  // Only an entity reply is followed by a chain; a keyword, cancel or failure reply stays as
  // reply_pick wrote it.
  if (ok && result.keyword_status == 0 && !result.entity.isNull()) reply_chain(chain);
  return rc;
}

// Item 0 the entity name or nothing, item 1 the mode (1 when not given).
int app_serve_redraw_entity() {
  ObjectId id;
  const int given = name_at(0, &id);
  int16_t mode = 1;
  const int mode_at = given ? 1 : item_tag(0) == kTagNone ? 1 : 0;
  if (item_tag(mode_at) == kTagShort) mode = buffer_i16(g_core_item_array, value_offset(mode_at));
  // A refused name (-1) fails just like a failed redraw, while a missing one (0) goes on to
  // redisplay the view.
  if (given < 0 || (given == 1 && !app_redraw_entity(id, mode))) {
    set_item_code(0, kReplyFailed);
    reply_none(0);
    return 0;
  }
  if (given == 0 && g_app_entity_services.redisplay_view) g_app_entity_services.redisplay_view();
  reply_none(0);
  return 1;
}

int app_serve_update_complex_entity() {
  ObjectId id;
  // Failure is told by the empty reply alone: the return value stays 1, unlike the redraw request,
  // which returns 0 with a failure code.
  if (name_at(0, &id) != 1 || !app_update_complex_entity(id)) {
    reply_none(0);
    return 1;
  }
  // The reply repeats the name that was asked for, not that of the main entity found from it.
  reply_name(0, id);
  return 1;
}

}  // namespace tracery
