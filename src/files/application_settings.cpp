/*
 * Carries settings between applications and the drawing through item 0 of the exchange buffer. A
 * read and a write resolve the name in the same order: first the system-variable table, then the
 * header variable descriptors, which work on a header refreshed from the core. A read leaves a tag
 * and value in item 0, while a write takes the value and the name from the buffer, checks them
 * against the variable's kind and hands the result to the variable's setter. A flag held during a
 * write turns away a second one that starts before the first has ended. Typed value nodes skip the
 * buffer and reach the table alone.
 */
#include "files/application_settings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "store/handle64.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "bridge/header_transfer.h"
#include "bridge/system_variables.h"
#include "core/command_loop.h"
#include "bridge/table_index_cache.h"
#include "files/interchange_tables.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int16_t kAppErrorReadOnly = 20;
constexpr int16_t kAppErrorBadValue = 22;
constexpr int16_t kAppErrorSetBusy = 100;

// Non-zero only while app_write_setting is inside a setter. A write arriving then fails with error
// 100 before it touches the buffer cursor. set_setting_from_list neither tests nor raises it.
int g_setting_busy = 0;

const HeaderVariableDescriptor* find_setting_row(const char* name) {
  if (!name || !*name) return nullptr;
  for (int i = 0; i < g_header_variable_descriptor_count; ++i)
    if (compare_nocase(g_header_variable_descriptors[i].name, name) == 0) return &g_header_variable_descriptors[i];
  return nullptr;
}

// The current drawing's header with the core's live values in it; null without a drawing.
HeaderVariables* live_header() {
  if (!g_current_database_impl) return nullptr;
  HeaderVariables* header = g_current_database_impl->headerVariables();
  // The core's values are stored into the header first. A write depends on this as much as a read,
  // because it later loads this same header back into the core and the untouched variables must be
  // current by then.
  if (store_core_header(header) != StatusOk) return nullptr;
  return header;
}

// The value starts at byte 4 of the item array and each coordinate takes 8 bytes, so x, y and z
// lie at 4, 12 and 20. For a 2D point the bytes from 20 on are left as they were.
void put_point(int tag, const double* p) {
  set_item_tag(0, static_cast<int16_t>(tag));
  put_buffer_f64(g_core_item_array, 4, p[0]);
  put_buffer_f64(g_core_item_array, 12, p[1]);
  if (tag == kTagPoint3) put_buffer_f64(g_core_item_array, 20, p[2]);
}

void put_text(const std::string& text) {
  // A text that does not fit item 0 goes out by the long text route instead of being cut.
  if (items_fit(0, text.size())) {
    set_item_tag(0, kTagText);
    write_item_text(0, text.c_str());
  } else {
    set_outgoing_long_text(text);
  }
}

// Item 0 from a value of the system-variable table.
void put_table_value(const SettingValue& v) {
  switch (v.kind) {
    case kSettingReal:
      set_item_tag(0, kTagReal);
      put_buffer_f64(g_core_item_array, 4, v.real);
      break;
    case kSettingPoint2: put_point(kTagPoint2, v.point); break;
    case kSettingPoint3: put_point(kTagPoint3, v.point); break;
    case kSettingShort:
      set_item_tag(0, kTagShort);
      put_buffer_i16(g_core_item_array, 4, static_cast<int16_t>(v.integer));
      break;
    case kSettingLong:
      set_item_tag(0, kTagLong);
      put_buffer_i32(g_core_item_array, 4, v.integer);
      break;
    case kSettingText: put_text(v.text); break;
    default: set_item_tag(0, v.kind); break;  // a variable without a value gives its bare tag
  }
}

// A table value from the item: false for a damaged item (a text that does not end inside the
// buffer). A tag the table does not take travels as it is and is refused by the set.
bool table_value_of_item(int at, SettingValue* v) {
  const int16_t tag = item_tag(at);
  const int offset = value_offset(at);
  // The kind is stored before the switch, so a tag with no case below still reaches the table's
  // own check with its kind set.
  v->kind = tag;
  switch (tag) {
    case kTagReal: v->real = buffer_f64(g_core_item_array, offset); return true;
    case kTagShort: v->integer = buffer_i16(g_core_item_array, offset); return true;
    case kTagLong: v->integer = buffer_i32(g_core_item_array, offset); return true;
    case kTagPoint2:
    case kTagPoint3:
      // A 2D point fills two coordinates and leaves the third as the caller's SettingValue had it.
      for (int c = 0; c < (tag == kTagPoint3 ? 3 : 2); ++c) v->point[c] = buffer_f64(g_core_item_array, offset + 8 * c);
      return true;
    case kTagText: return item_text(at, &v->text);
    default: return true;
  }
}

}  // namespace

int app_read_setting(const char* name) {
  SettingValue table_value;
  // The table is asked first, so a name known to both places is answered by the table. A null name
  // falls through to find_setting_row, which turns it away.
  if (name && find_setting_name(name) >= 0) {
    // The table's variables, hidden ones included, are read through their descriptors.
    get_setting_value(name, nullptr, &table_value, 2);
    put_table_value(table_value);
    return 1;
  }
  // Provisional: the header variables the table has no row for yet are read from the header.
  const HeaderVariableDescriptor* row = find_setting_row(name);
  // The core is stored into the header only for a known name. A null header below therefore covers
  // an unknown name, no current drawing and a failed store alike.
  HeaderVariables* header = row ? live_header() : nullptr;
  if (!header) {
    set_item_tag(0, kTagNone);
    return 0;
  }
  HeaderValue value;
  row->get(*header, &value);
  switch (row->kind) {
    case kHeaderInt16:
    case kHeaderByte:
      set_item_tag(0, kTagShort);
      put_buffer_i16(g_core_item_array, 4, static_cast<int16_t>(value.integer));
      break;
    case kHeaderReal:
      set_item_tag(0, kTagReal);
      // A real header variable travels in the first coordinate of the point; the write side uses
      // the same place.
      put_buffer_f64(g_core_item_array, 4, value.point[0]);
      break;
    case kHeaderPoint2: put_point(kTagPoint2, value.point); break;
    case kHeaderPoint3: put_point(kTagPoint3, value.point); break;
    case kHeaderText: put_text(value.text); break;
    case kHeaderDate:
      set_item_tag(0, kTagReal);
      // The whole part and the milliseconds divided by the day length are added up, so one real
      // carries both.
      put_buffer_f64(g_core_item_array, 4, value.integer + value.milliseconds / kHeaderDateDayLength);
      break;
    default: {
      // Handles and references read as the handle's hexadecimal text.
      Handle64 handle = value.handle;
      // A reference holds an object id and not a handle, so the handle is obtained from the id
      // before it is written as text.
      if (row->kind == kHeaderReference) {
        uint8_t bytes[8];
        handle_of_id(value.id, bytes);
        handle.fromBytes(bytes);
      }
      char text[Handle64::kHexBufferSize];
      handle.toHex(text);
      put_text(text);
      break;
    }
  }
  return 1;
}

int app_write_setting() {
  if (g_setting_busy) {
    g_app_error = kAppErrorSetBusy;
    return kReplyFailed;
  }
  // The cursor is rewound so that the request is read from its start. Once the value item has been
  // taken, the cursor stands at the name, which is why name_at is read only after app_next_item.
  g_item_cursor = 0;
  const int at = app_next_item();
  if (at < 0) return kReplyFailed;
  const int name_at = g_item_cursor;
  std::string name;
  // Item 0 holds the value, so the name must lie in items 1 to 19. The range is tested before
  // item_text uses the index.
  if (name_at < 1 || name_at > 19) {
    g_app_error = kAppErrorBadValue;
    return kReplyFailed;
  }
  if (!item_text(name_at, &name)) return kReplyFailed;
  const int index = find_setting_name(name.c_str());
  if (index >= 0) {
    SettingValue value;
    if (!table_value_of_item(at, &value)) return kReplyFailed;
    // The flag is lowered before the result is looked at, so the failure returns below cannot
    // leave it raised and block later writes.
    g_setting_busy = 1;
    const int refused = set_setting_at(index, value, 1, g_command_nesting);
    g_setting_busy = 0;
    if (refused) {
      // A positive result is itself the error number. A negative one fails and leaves g_app_error
      // untouched.
      if (refused > 0) g_app_error = static_cast<int16_t>(refused);
      set_item_tag(0, kTagNone);
      return kReplyFailed;
    }
    set_item_tag(0, kTagNone);
    return kReplyOk;
  }
  const HeaderVariableDescriptor* row = find_setting_row(name.c_str());
  HeaderVariables* header = row ? live_header() : nullptr;
  if (!header) return kReplyFailed;  // unknown names fail without an error number
  const int16_t tag = item_tag(at);
  HeaderValue value;
  // The current value is fetched first, so whatever the request does not supply keeps its present
  // content when the value is set.
  row->get(*header, &value);
  const int v = value_offset(at);
  switch (row->kind) {
    case kHeaderInt16:
    case kHeaderByte:
      if (tag == kTagReal) {
        const double real = buffer_f64(g_core_item_array, v);
        // The range is tested before the cast because converting a real outside the integer's
        // range is undefined. The cast drops the fraction: 2.9 is stored as 2 and -2.9 as -2,
        // while 32767.5 is refused.
        if (!std::isfinite(real) || real < -32768.0 || real > 32767.0) {
          g_app_error = kAppErrorBadValue;
          return kReplyFailed;
        }
        value.integer = static_cast<int>(real);
      } else if (tag == kTagShort) {
        value.integer = buffer_i16(g_core_item_array, v);
      } else {
        // A long is refused with error 22 even when its number would fit; other wrong tags fail
        // without an error number.
        if (tag == kTagLong) g_app_error = kAppErrorBadValue;
        return kReplyFailed;
      }
      break;
    case kHeaderReal:
      if (tag == kTagShort) value.point[0] = buffer_i16(g_core_item_array, v);
      else if (tag == kTagReal) value.point[0] = buffer_f64(g_core_item_array, v);
      else return kReplyFailed;
      if (!std::isfinite(value.point[0])) {
        g_app_error = kAppErrorBadValue;
        return kReplyFailed;
      }
      break;
    case kHeaderPoint2:
    case kHeaderPoint3:
      if (tag != kTagPoint2 && tag != kTagPoint3) return kReplyFailed;
      // Coordinates go into the local value, so a non-finite one found halfway leaves the header
      // unchanged.
      for (int c = 0; c < (tag == kTagPoint3 ? 3 : 2); ++c) {
        value.point[c] = buffer_f64(g_core_item_array, v + 8 * c);
        if (!std::isfinite(value.point[c])) {
          g_app_error = kAppErrorBadValue;
          return kReplyFailed;
        }
      }
      // A 2D point given to a 3D variable gets z = 0 and does not keep the old z: (1, 2) written
      // over (5, 6, 7) gives (1, 2, 0).
      if (tag == kTagPoint2 && row->kind == kHeaderPoint3) value.point[2] = 0.0;
      break;
    case kHeaderText:
      if (!item_text(at, &value.text)) return kReplyFailed;
      break;
    // Dates, handles and references end here, whatever tag was sent.
    default:
      g_app_error = kAppErrorReadOnly;
      return kReplyFailed;
  }
  g_setting_busy = 1;
  const Status status = row->set(*header, value);
  // The core takes the header only after the setter accepted the value. The flag covers this step
  // too, so a write started by the load is also refused.
  if (status == StatusOk) load_header_into_core(header);
  g_setting_busy = 0;
  if (status != StatusOk) {
    g_app_error = kAppErrorBadValue;
    return kReplyFailed;
  }
  set_item_tag(0, kTagNone);
  return kReplyOk;
}

int set_setting_from_list(const char* name, const TypedValue* node) {
  if (!node || !name) return -1;
  SettingValue value;
  // Removing the base leaves the value's tag: a code of 5003 gives tag 3.
  value.kind = static_cast<int16_t>(node->code - kTypeCodeBase);
  switch (value.kind) {
    case kTagReal: value.real = node->value.real; break;
    case kTagShort: value.integer = node->value.int16; break;
    case kTagLong: value.integer = node->value.int32; break;
    case kTagPoint2:
    case kTagPoint3:
      for (int c = 0; c < 3; ++c) value.point[c] = node->value.point[c];
      break;
    case kTagText:
      // A std::string must not be built from a null pointer, so a text node without text is
      // refused here.
      if (!node->value.text) return -1;
      value.text = node->value.text;
      break;
    default: return -1;  // a node that makes no value item
  }
  // Only the table is tried, so a name known solely as a header variable is not set from here. The
  // table's refusal number is folded into -1.
  return set_setting_value(name, value, 0, g_command_nesting) == 0 ? 100 : -1;
}

void install_application_settings() {
  set_variable_reader(app_read_setting);
  set_variable_writer(app_write_setting);
}

void reset_application_settings_state() { g_setting_busy = 0; }
TR_REGISTER_STATE_RESET(reset_application_settings_state, kResetRankProgram)

}  // namespace tracery
