#include "appinterface/request_dispatcher.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appinterface/app_handler_table.h"
#include "appinterface/app_input_keywords.h"
#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/entity_cursor.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/intersections.h"
#include "foundation/messages.h"
#include "foundation/tracer_kit.h"
#include "foundation/unit_conversion.h"
#include "foundation/units.h"
#include "foundation/wildcard.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

int32_t g_exchange_status = 0;
int16_t g_nested_session = 0;
int16_t g_app_command_state = 0;
int16_t g_app_request_depth = 0;
int16_t g_dialog_open = 0;
uint16_t g_input_busy = 0;

namespace {

constexpr int kInterfaceMessageGroup = 46;
constexpr int kMessageDefaultPrompt = 1;
constexpr int kMessageUnexpectedStatus = 4;
constexpr uint32_t kDefaultOptionFlags = kInputEmptyAllowed | kInput3dPoint;

AppInputServices g_input;
VariableReader g_variable_reader = nullptr;
AppProgramServices g_program;
VariableWriter g_variable_writer = nullptr;
CommandRunner g_command_runner = nullptr;
uint32_t g_option_flags = kDefaultOptionFlags;

bool in_list(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

bool refused_while_dialog(int code) {
  if (code == 25) {
    return item_tag(0) == kTagNone || (item_tag(0) == kTagShort && buffer_i16(g_core_item_array, 4) == 63);
  }
  return (code >= 7 && code <= 15) || in_list(code, {17, 19, 21, 31, 32, 36, 38, 40, 41, 42, 43, 44, 48, 53, 61, 65, 111});
}

bool refused_while_input(int code) {
  return in_list(code, {8, 9, 11, 17, 25, 31, 32, 36, 38, 40, 41, 43, 48, 53, 65, 85, 87, 111, 14, 15, 61});
}

bool is_prompting(int code) { return in_list(code, {8, 9, 10, 11, 12, 13, 25, 32, 48, 52, 53, 65, 111}); }

void reply_none() { set_item_tag(0, kTagNone); }
void reply_real(double v) {
  set_item_tag(0, kTagReal);
  put_buffer_f64(g_core_item_array, 4, v);
}
void reply_short(int16_t v) {
  set_item_tag(0, kTagShort);
  put_buffer_i16(g_core_item_array, 4, v);
}
void reply_point(int16_t tag, const Point3& p) {
  set_item_tag(0, tag);
  put_buffer_f64(g_core_item_array, 4, p.x);
  put_buffer_f64(g_core_item_array, 12, p.y);
  if (tag == kTagPoint3) put_buffer_f64(g_core_item_array, 20, p.z);
}
void reply_text(const std::string& text) {
  if (items_fit(0, text.size())) {
    set_item_tag(0, kTagText);
    write_item_text(0, text.c_str());
  } else {
    set_outgoing_long_text(text);
  }
}

// The input result as the reply: 0 keeps the value reply; a keyword, arbitrary text, an empty
// answer or a cancel replace it. The reply code, or 0 to keep the default.
int16_t finish_prompting(int result) {
  if (result == kInputCancelled) return kReplyCancelled;
  if (result > 0) {
    reply_text(app_keyword_text(result));
  } else if (result == kInputText) {
    reply_text(g_input_buffer);
  } else if (result == kInputEmpty) {
    reply_none();
  } else if (result != kInputValue) {
    return kReplyCancelled;
  }
  return 0;
}

InputRequest make_request(bool keywords) {
  InputRequest request{};
  request.flags = g_option_flags;
  if (keywords && g_app_keyword_list_set) {
    request.flags |= kInputKeywords;
    request.keywords = g_app_keyword_list.c_str();
  }
  return request;
}

void show_request_prompt() {
  std::string prompt;
  if (item_text(3, &prompt) && !prompt.empty()) {
    show_prompt(prompt.c_str());
  } else {
    show_prompt(lookup_message(kInterfaceMessageGroup, kMessageDefaultPrompt));
  }
}


// Serves one request; the reply code, 0 to reply kReplyOk, or -1 when the request ends the
// exchange.
bool input_missing(int code) {
  switch (code) {
    case kRequestPoint: return !g_input.point;
    case kRequestDistance: return !g_input.distance;
    case kRequestReal: return !g_input.real;
    case kRequestShort: return !g_input.integer;
    case kRequestKeyword: return !g_input.keyword;
    default: return false;
  }
}

// ---- Requests served from the program's own services -----------------------------------------

// The item at which the request's n-th argument starts: arguments follow each other, a text
// running on over as many items as it needs.
int arg(int n) {
  int at = 0;
  for (int k = 0; k < n && at < kItemCount; ++k) {
    const int span = item_span(at);
    at += span > 0 ? span : 1;
  }
  return at < kItemCount ? at : kItemCount - 1;
}

bool item_short(int index, int16_t* out) {
  if (item_tag(index) != kTagShort) return false;
  *out = buffer_i16(g_core_item_array, value_offset(index));
  return true;
}

bool item_point(int index, Point3* out, bool* three_d) {
  const int16_t tag = item_tag(index);
  if (tag != kTagPoint2 && tag != kTagPoint3) return false;
  const int v = value_offset(index);
  out->x = buffer_f64(g_core_item_array, v);
  out->y = buffer_f64(g_core_item_array, v + 8);
  out->z = tag == kTagPoint3 ? buffer_f64(g_core_item_array, v + 16) : 0.0;
  if (three_d) *three_d = tag == kTagPoint3;
  return true;
}

// A real (22) or an angle (23) as text in the unit mode of item 1 and the precision of item 2
// (the current settings where they are not given). A mode outside its range gives no value.
int16_t serve_format_value(int code) {
  if (item_tag(0) != kTagReal) return kReplyFailed;
  double value = buffer_f64(g_core_item_array, 4);
  const bool angle = code == kRequestFormatAngle;
  int16_t mode = angle ? g_angle_unit_mode : g_length_unit_mode;
  int16_t precision = angle ? g_angle_precision : g_length_precision;
  item_short(arg(1), &mode);
  item_short(arg(2), &precision);
  const bool mode_ok = angle ? (mode >= 0 && mode <= 4) : (mode >= 1 && mode <= 5);
  if (!mode_ok || precision < 0 || precision > 8) {
    reply_none();
    return 0;
  }
  const int16_t saved_mode = g_format_mode, saved_precision = g_format_precision;
  g_format_mode = mode;
  g_format_precision = precision;
  char text[kDefaultFormatWidth * 4];
  format_real(make_format_word(angle ? kFormatRelativeAngle : kFormatDistance, kFormatExplicit), text, sizeof text,
              &value, kDefaultFormatWidth);
  g_format_mode = saved_mode;
  g_format_precision = saved_precision;
  reply_text(text);
  return 0;
}

// Item 1's text read as a real (71) or an angle (72) in the unit mode of item 0, trailing
// blanks removed: the value, or no value when the text does not read.
int16_t serve_parse_value(int code) {
  std::string text;
  if (!item_text(arg(1), &text)) return kReplyFailed;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const bool angle = code == kRequestParseAngle;
  int16_t mode = angle ? g_angle_unit_mode : g_length_unit_mode;
  item_short(arg(0), &mode);
  const bool mode_ok = angle ? (mode >= 0 && mode <= 4) : (mode >= 1 && mode <= 5);
  if (!mode_ok) {
    reply_none();
    return 0;
  }
  int16_t& setting = angle ? g_angle_unit_mode : g_length_unit_mode;
  const int16_t saved = setting;
  setting = mode;
  double value = 0.0;
  const int read = angle ? parse_angle(text.c_str(), 0, &value, nullptr) : parse_real(text.c_str(), &value);
  setting = saved;
  if (read) reply_real(value); else reply_none();
  return 0;
}

// The intersection of the lines through items 0, 1 and items 2, 3; item 4 non-zero limits it
// to both segments. In the plane when a point is 2D, else in space.
int16_t serve_intersection() {
  Point3 p[4];
  bool three_d = true;
  for (int i = 0; i < 4; ++i) {
    bool d = false;
    if (!item_point(arg(i), &p[i], &d)) return kReplyFailed;
    three_d = three_d && d;
  }
  int16_t segments = 0;
  item_short(arg(4), &segments);
  Point3 out{};
  int met = 0;
  if (three_d) {
    met = intersect_lines_3d(p, segments != 0, out);
  } else {
    for (Point3& q : p) q.z = 0.0;
    met = intersect_segment_lines(p[0], p[1], p[2], p[3], out);
    if (met && segments) {
      const double tolerance = 1e-10 * (1.0 + std::abs(out.x) + std::abs(out.y));
      met = point_in_box_tol(out, p[0], p[1], tolerance) && point_in_box_tol(out, p[2], p[3], tolerance);
    }
  }
  if (!met) reply_none(); else reply_point(three_d ? kTagPoint3 : kTagPoint2, out);
  return 0;
}

// Item 0 (one real, or the coordinates of a point) converted from the unit expression of item
// 1 to that of item 2; no value when either is unknown or they do not agree.
int16_t serve_unit_conversion() {
  std::string from_text, to_text;
  if (!item_text(arg(1), &from_text) || !item_text(arg(2), &to_text)) return kReplyOk;  // unchanged
  UnitRecord from{}, to{};
  if (!parse_unit_expression(from_text.c_str(), &from, nullptr, 1) ||
      !parse_unit_expression(to_text.c_str(), &to, nullptr, 1) || !units_compatible(&from, &to)) {
    reply_none();
    return 0;
  }
  const int16_t tag = item_tag(0);
  const int count = tag == kTagReal ? 1 : tag == kTagPoint2 ? 2 : tag == kTagPoint3 ? 3 : 0;
  if (!count) return kReplyFailed;
  for (int c = 0; c < count; ++c) {
    const double v = buffer_f64(g_core_item_array, 4 + 8 * c);
    put_buffer_f64(g_core_item_array, 4 + 8 * c, convert_units(v, &from, &to));
  }
  for (int i = 1; i < kItemCount; ++i) set_item_tag(i, kTagNone);
  return 0;
}

int serve_request(int code) {
  std::string text;
  if (input_missing(code)) return kReplyFailed;
  switch (code) {
    case 1: case 2: case 82: case 99:
      return -1;
    case 3:
      g_app_command_state = 0;
      return -1;
    case 19:
      g_nested_session = 1;
      g_app_command_state = 1;
      return -1;
    case 608: set_item_code(0, 103); return -1;
    case 609: set_item_code(0, 4); return -1;
    case 610: set_item_code(0, 5); return -1;
    case kRequestPrint:
      if (!item_text(0, &text)) return kReplyFailed;
      // The formatter bounds one text argument; a long text is printed in parts.
      for (size_t at = 0; at < text.size(); at += 400) print_message("%s", text.substr(at, 400).c_str());
      print_message("\n");
      reply_none();
      return 0;
    case kRequestPromptText:
      if (!item_text(0, &text)) return kReplyFailed;
      show_prompt(text.c_str());
      reply_none();
      return 0;
    case kRequestGetVariable:
      if (!item_text(0, &text)) return kReplyFailed;
      if (!g_variable_reader || !g_variable_reader(text.c_str())) {
        reply_none();
        return kReplyFailed;
      }
      return 0;
    case kRequestSetVariable:
      if (!g_variable_writer) return kReplyFailed;
      return g_variable_writer();
    case kRequestCommand:
      if (!item_text(0, &text) || !g_command_runner) return kReplyFailed;
      if (g_command_runner(text.c_str()) != 0) return kReplyFailed;
      reply_none();
      return 0;
    case kRequestPoint: {
      InputRequest request = make_request(true);
      Point3 p{};
      const int result = g_input.point(&request, &p);
      if (result == kInputValue) reply_point((request.flags & kInput3dPoint) ? kTagPoint3 : kTagPoint2, p);
      return finish_prompting(result);
    }
    case kRequestDistance: {
      InputRequest request = make_request(true);
      if (request.flags & kInput2dDistance) request.flags &= ~kInput3dPoint;
      double v = 0.0;
      const int result = g_input.distance(&request, &v);
      if (result == kInputValue) reply_real(v);
      return finish_prompting(result);
    }
    case kRequestReal: {
      InputRequest request = make_request(true);
      double v = 0.0;
      const int result = g_input.real(&request, &v);
      if (result == kInputValue) reply_real(v);
      return finish_prompting(result);
    }
    case kRequestShort: {
      InputRequest request = make_request(true);
      request.flags |= kInputAnyShort;
      int v = 0;
      const int result = g_input.integer(&request, &v, -32768, 32767);
      if (result == kInputValue) reply_short(static_cast<int16_t>(v));
      return finish_prompting(result);
    }
    case kRequestKeyword: {
      if (!g_app_keyword_list_set) {
        reply_none();
        return 0;
      }
      InputRequest request = make_request(true);
      const int result = g_input.keyword(&request);
      return finish_prompting(result);
    }
    case kRequestInputOptions: {
      const int16_t flags = item_tag(0) == kTagShort ? buffer_i16(g_core_item_array, 4) : 0;
      uint32_t options = kDefaultOptionFlags;
      if (flags & 1) options &= ~kInputEmptyAllowed;
      if (flags & 2) options |= kInputNoZero;
      if (flags & 4) options |= kInputNoNegative;
      if (flags & 8) options |= kInputNoLimitsCheck;
      if (flags & 0x80) options |= kInputArbitraryText;
      if (flags & 0x40) options |= kInput2dDistance;
      g_app_keyword_list_set = item_text(1, &g_app_keyword_list);
      if (!g_app_keyword_list_set) g_app_keyword_list.clear();
      g_option_flags = options;
      reply_none();
      return 0;
    }
    case 16:
      return 0;
    case kRequestPollBreak:
      return -4;
    case 20:
      g_app_command_state = 0;
      return 0;
    case kRequestMessageText: {
      const char* message = lookup_message(item_tag(0), buffer_i16(g_core_item_array, 4));
      if (message && *message) {
        std::string m(message);
        if (m.size() > 506) m.resize(506);
        reply_text(m);
      } else {
        reply_none();
      }
      return 0;
    }
    case 120:
      if (!item_text(0, &text)) return kReplyFailed;
      reply_short(static_cast<int16_t>(8 * text.size() + 1));
      return 0;
    case kRequestFormatReal:
    case kRequestFormatAngle:
      return serve_format_value(code);
    case kRequestParseReal:
    case kRequestParseAngle:
      return serve_parse_value(code);
    case kRequestIntersect:
      return serve_intersection();
    case kRequestUnitConversion:
      return serve_unit_conversion();
    case kRequestEnvironment: {
      if (!item_text(arg(0), &text)) return kReplyFailed;
      const char* value = get_environment_value(text.c_str());
      if (!value) {
        reply_none();
        return 0;
      }
      std::string v(value);
      if (v.size() > 506) v.resize(506);
      reply_text(v);
      return 0;
    }
    case kRequestFindFile: {
      std::string extension, name;
      if (!item_text(arg(1), &name)) return kReplyFailed;
      item_text(arg(0), &extension);
      char path[kMaxFoundPath + 1] = {};
      Stream* stream = nullptr;
      if (find_file(2, name.c_str(), extension.empty() ? nullptr : extension.c_str(), "rb", &stream, path, nullptr) == 0) {
        stream_close(stream);
        reply_text(path);
      } else {
        reply_none();
      }
      return kReplyOk;
    }
    case kRequestMatchWildcard: {
      std::string pattern;
      if (!item_text(arg(0), &text) || !item_text(arg(1), &pattern)) return kReplyFailed;
      reply_short(static_cast<int16_t>(match_wildcard_list(text.c_str(), pattern.c_str()) ? 1 : 0));
      return 0;
    }
    case kRequestOtherCommandName: {
      if (!item_text(arg(0), &text) || !g_program.other_command_name) return kReplyFailed;
      const bool untranslated = !text.empty() && text[0] == '_';
      const char* other = g_program.other_command_name(untranslated ? text.c_str() + 1 : text.c_str(), untranslated);
      if (!other) reply_none(); else reply_text(untranslated ? std::string(other) : "_" + std::string(other));
      return 0;
    }
    case kRequestCheckName: {
      int16_t separators = 0;
      item_short(arg(0), &separators);
      if (!item_text(arg(1), &text)) return kReplyFailed;
      const int valid = check_name_characters(text.c_str(), separators != 0);
      if (valid != 1) g_app_error = 1;
      reply_short(static_cast<int16_t>(valid));
      return 0;
    }
    case kRequestShowHelp: {
      if (!g_program.show_help) return kReplyFailed;
      std::string file, topic, command;
      item_text(arg(0), &file);
      item_text(arg(1), &topic);
      item_text(arg(2), &command);
      int number = 0;
      if (!command.empty()) number = std::atoi(command.c_str());
      reply_short(static_cast<int16_t>(g_program.show_help(file.empty() ? nullptr : file.c_str(),
                                                           topic.empty() ? nullptr : topic.c_str(), number)));
      return 0;
    }
    case kRequestRegisterHelp: {
      if (!g_program.register_help) return kReplyFailed;
      std::string key, file, topic;
      if (!item_text(arg(0), &key)) return kReplyFailed;
      item_text(arg(1), &file);
      item_text(arg(2), &topic);
      int16_t command = 0;
      item_short(arg(3), &command);
      reply_short(static_cast<int16_t>(g_program.register_help(key.c_str(), file.c_str(), topic.c_str(), command)));
      return 0;
    }
    case kRequestAlert:
      if (!item_text(arg(0), &text)) return kReplyFailed;
      show_alert_or_print(text.c_str());
      reply_none();
      return 0;
    case kRequestGetConfigText: {
      if (!item_text(arg(0), &text)) return kReplyFailed;
      char value[508] = {};
      copy_text_bounded(value, text.c_str(), sizeof value - 1);
      if (app_get_config_text(value, sizeof value) == 0) reply_text(value); else reply_none();
      return 0;
    }
    case kRequestSetConfigText: {
      std::string value;
      if (!item_text(arg(0), &text) || !item_text(arg(1), &value)) return kReplyFailed;
      if (app_set_config_text(text.c_str(), value.c_str()) != 0) {
        g_app_error = kAppErrorConfigNotWritten;
        return kReplyFailed;
      }
      reply_none();
      return 0;
    }
    case kRequestUnregisterHelp:
      if (!item_text(arg(0), &text) || !g_program.unregister_help) return kReplyFailed;
      reply_short(static_cast<int16_t>(g_program.unregister_help(text.c_str())));
      return 0;
    default: {
      const int handled = app_call_table_handler(code);
      if (handled < 0) {
        g_app_error = kAppErrorUnknownRequest;
        return kReplyFailed;
      }
      // A handler that set no reply code leaves the request's own code.
      return handled ? 0 : item_code(0);
    }
  }
}

// Assembles a long text that came as a request's first argument.
bool assemble_request_text() {
  if (item_tag(0) != kTagLongTextInTransit) return true;
  g_item_cursor = 0;
  return app_next_item() == 0;
}

}  // namespace

void set_app_input_services(const AppInputServices& services) { g_input = services; }

void set_app_program_services(const AppProgramServices& services) { g_program = services; }

VariableReader set_variable_reader(VariableReader reader) {
  VariableReader previous = g_variable_reader;
  g_variable_reader = reader;
  return previous;
}

VariableWriter set_variable_writer(VariableWriter writer) {
  VariableWriter previous = g_variable_writer;
  g_variable_writer = writer;
  return previous;
}

CommandRunner set_command_runner(CommandRunner runner) {
  CommandRunner previous = g_command_runner;
  g_command_runner = runner;
  return previous;
}

int app_request_dispatch(int status) {
  if (!g_link_state.link_active) return -1;
  if (status == 13 || status == 9) {
    g_app_command_state = 0;
    g_nested_session = 0;
  }
  if (g_nested_session) {
    if (status == 7 || status == 24) {
      g_exchange_status = status;
      return status;
    }
    if (status == 25) {
      g_nested_session = 0;
      g_exchange_status = status;
      return status;
    }
    print_message(lookup_message(kInterfaceMessageGroup, kMessageUnexpectedStatus), static_cast<int>(g_exchange_status),
                  status);
    print_message("\n");
  }
  g_exchange_status = status;
  set_item_code(0, static_cast<int16_t>(status == 24 ? 7 : status));
  for (;;) {
    if (exchange_buffer() != 0) return -1;
    release_long_texts();
    const int code = item_code(0);
    int16_t reply = 0;
    if (g_dialog_open && refused_while_dialog(code)) {
      g_app_error = kAppErrorDialogOpen;
      if (g_input_busy & 1) g_input_busy |= 2;
      reply = kReplyFailed;
    } else if ((g_input_busy & 1) && refused_while_input(code)) {
      g_input_busy |= 2;
      reply = kReplyFailed;
    } else if (!assemble_request_text()) {
      // A damaged long text, or the link failed while it was fetched.
      if (!g_link_state.link_active) return -1;
      g_app_error = kAppErrorDamagedRequest;
      reply = kReplyFailed;
    } else {
      const bool prompting = is_prompting(code);
      if (prompting) {
        ++g_app_request_depth;
        if (code != 25) show_request_prompt();
      }
      const int served = serve_request(code);
      if (prompting) {
        --g_app_request_depth;
        g_option_flags = kDefaultOptionFlags;
        app_clear_keyword_list();
      }
      if (served == -1) return item_code(0);
      reply = static_cast<int16_t>(served == 0 ? kReplyOk : served);
    }
    // A refused request gets no value back: its own items (perhaps damaged) are not echoed.
    if (reply == kReplyFailed) reply_none();
    set_item_code(0, reply);
    if (flush_outgoing_long_text_for_reply() != 0) return -1;
    set_item_code(0, reply);
  }
}

void reset_request_dispatcher_state() {
  g_exchange_status = 0;
  g_nested_session = 0;
  g_app_command_state = 0;
  g_app_request_depth = 0;
  g_dialog_open = 0;
  g_input_busy = 0;
  g_input = AppInputServices{};
  g_program = AppProgramServices{};
  g_variable_reader = nullptr;
  g_variable_writer = nullptr;
  g_command_runner = nullptr;
  g_option_flags = kDefaultOptionFlags;
  app_clear_keyword_list();
}
TR_REGISTER_STATE_RESET(reset_request_dispatcher_state, kResetRankProgram)

}  // namespace tracery
