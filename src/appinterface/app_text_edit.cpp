/*
 * Runs one edit exchange through the shared g_core_item_array: the request is laid out as items,
 * app_request_dispatch sends it, and the same array is then read for the answer.
 */
#include "appinterface/app_text_edit.h"

#include <cstring>

#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "entities/paragraph_text_entity.h"

namespace tracery {

int ask_application_to_edit_text(const char* application, const char* contents, std::string* text, long* integer) {
  if (!g_link_state.link_active) return kApplicationEditAbsent;
  const size_t name_length = std::strlen(application);
  const size_t contents_length = std::strlen(contents);
  const int contents_item = items_for_text(name_length);
  // Both lengths are checked before the array is touched, so a refusal leaves its contents alone
  // and sends no closing status.
  if (!items_fit(0, name_length) || !items_fit(contents_item, contents_length)) return kApplicationEditOther;
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagText);
  write_item_text(0, application);
  set_item_tag(contents_item, kTagText);
  write_item_text(contents_item, contents);
  const int end_item = contents_item + items_for_text(contents_length);
  // When the contents run through the last item there is no room for an end tag, and none is
  // written.
  if (end_item < kItemCount) set_item_tag(end_item, kTagEndOfBuffer);
  int answer = kApplicationEditOther;
  if (app_request_dispatch(kStatusEditByApplication) >= 0) {
    switch (item_tag(0)) {
      case kTagText:
        if (item_text(0, text)) answer = kApplicationEditText;
        break;
      case kTagShort:
        *integer = buffer_i16(g_core_item_array, value_offset(0));
        answer = kApplicationEditInteger;
        break;
      case kTagLong:
        *integer = buffer_i32(g_core_item_array, value_offset(0));
        answer = kApplicationEditInteger;
        break;
      default:
        break;
    }
  }
  // The link can drop during the first dispatch, so it is tested again; the answer is already
  // copied out.
  if (g_link_state.link_active) app_request_dispatch(kStatusCloseEdit);
  return answer;
}

}  // namespace tracery
