/*
 * Puts one question to the linked application during object selection and turns its answer into a
 * code and, for names, a list. The request is written into the shared item array and the reply
 * comes back in the same array, so the tag of item 0 after the dispatch decides the result.
 * Entities and set members are merged into one new list, which passes to the caller.
 */
#include "appinterface/app_selection_option.h"

#include <string>

#include "appinterface/app_selection_sets.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "foundation/input_services.h"
#include "foundation/linked_lists.h"

namespace tracery {

namespace {

constexpr int kAnswerNothing = -1;
constexpr int kAnswerList = -9;
constexpr int kAnswerError = -13;
constexpr int kAnswerStop = -14;
constexpr int kAnswerOther = -15;

// The entities and sets named from item 0 on, merged into a new list; null when none is named.
TempList* named_members() {
  TempList* list = nullptr;
  for (int at = 0; at < kItemCount - 1; ++at) {
    const int16_t tag = item_tag(at);
    if (tag != kTagEntityName && tag != kTagSetName) break;
    const int32_t number = buffer_i32(g_core_item_array, value_offset(at));
    const int32_t check = buffer_i32(g_core_item_array, value_offset(at) + 4);
    if (!list) list = new_temp_list();
    if (tag == kTagSetName) {
      // Lock 0 leaves the set unlocked, so no unlock has to follow; an unknown set adds nothing.
      TempList* members = app_find_selection_set(AppSetName{number, check}, 0);
      if (members) temp_list_union(list, list, members);
      continue;
    }
    ObjectId id;
    if (app_name_valid(number, check, &id) == 0) temp_list_find_or_add(list, id, viewport_set_of_all_views(), 0);
  }
  return list;
}

}  // namespace

int app_selection_listening() { return g_link_state.link_active ? 1 : 0; }

int app_selection_option(TempList** list, int option, const char* text) {
  *list = nullptr;
  if (!g_link_state.link_active) return kAnswerNothing;
  set_item_tag(0, kTagShort);
  put_buffer_i16(g_core_item_array, value_offset(0), static_cast<int16_t>(option == 32 ? 1 : 2));
  const std::string given = text ? text : "";
  if (!items_fit(1, given.size())) return kAnswerNothing;
  set_item_tag(1, kTagText);
  write_item_text(1, given.c_str());
  // A text can fill several items: one that takes 3 occupies items 1 to 3, and the end mark goes
  // to item 4.
  set_item_tag(1 + items_for_text(given.size()), kTagNone);
  if (app_request_dispatch(kStatusSelectionOption) < 0) return kAnswerNothing;
  // The items of the request that ended the exchange hold the answer.
  std::string answer;
  switch (item_tag(0)) {
    case kTagShort:
      return buffer_i16(g_core_item_array, value_offset(0)) == -1 ? kAnswerStop : kAnswerOther;
    case kTagText:
      if (!item_text(0, &answer)) return kAnswerNothing;
      report_input_error(answer.c_str());
      return kAnswerError;
    case kTagEntityName:
    case kTagSetName:
      *list = named_members();
      // The list is made at the first name, before that name is checked, so names that are all
      // refused still give -9 with an empty list.
      return *list ? kAnswerList : kAnswerNothing;
    default: return kAnswerNothing;
  }
}

}  // namespace tracery
