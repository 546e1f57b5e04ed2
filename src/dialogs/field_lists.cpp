/*
 * Moves values between program variables and dialog tiles by means of a list of typed fields, and
 * runs the boundary notices. Filling turns each variable into text; reading parses and checks each
 * tile, stores the value, and on the first failure leaves a message in a shared error string. A
 * button callback reads the fields and then turns the button's key into an end status. The notice
 * runner opens a dialog by name, repeats it for some statuses, and can mark the problem in the
 * drawing through replaceable hooks while it waits for an answer.
 */
#include "dialogs/field_lists.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/answer_lines.h"
#include "display/device_output.h"
#include "display/entity_screen.h"
#include "foundation/edge_loops.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

// Either hook may be null, in which case dialog_run_named leaves out that part of the display; a
// state reset clears both.
NoticeHooks g_notice_hooks;

namespace {
// The cross on the point of a notice: its colour and half its size in pixels.
constexpr int kNoticeMarkColour = 1;
constexpr int kNoticeMarkPixels = 4;
}  // namespace

namespace {

constexpr int kFieldGroup = 487;
constexpr int kNoticeGroup = 486;
constexpr size_t kFieldTextLength = 128;
// The default text of a blank scale that is not required, and the ending of a relative scale.
constexpr const char kScaleDefault[] = "1";
constexpr const char kScaleRelative[] = "x";
constexpr const char kChoiceSeparators[] = " ,;|";
constexpr const char kAcceptKey[] = "accept";
constexpr const char kCancelKey[] = "cancel";
constexpr int kShowProblemStatus = 4;
// This table and the three after it run in parallel, indexed by the notice number less one, so a
// new notice needs an entry in each.
constexpr const char* const kNoticeNames[7] = {"boundary_open",    "boundary_outside", "boundary_on_edge",
                                               "boundary_nothing", "boundary_too_big", "boundary_island",
                                               "boundary_settings"};
// Which notices use the shared pair table (and so can show the problem).
constexpr int kNoticePairTable[7] = {1, 1, 1, 0, 0, 1, 0};
constexpr int kNoticeShowsLoop[7] = {1, 1, 0, 0, 0, 1, 0};
constexpr int kNoticeShowsPoint[7] = {1, 1, 1, 0, 0, 0, 0};

// Holds the message of the latest failed read. The pointer that field_list_error returns goes
// stale when this string is next changed.
std::string g_error;

void fail(int id) { g_error = lookup_message(kFieldGroup, id); }

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  size_t e = s.size();
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Exactly one number and nothing after it: 1 read, 0 not a number, -1 more after it.
int one_integer(const std::string& s, long* out) {
  if (s.empty()) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success. The 32-bit limits are tested
  // as well because long may be wider. Thus "12" gives 1, "abc" 0 and "12a" -1.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return -1;
  *out = v;
  return 1;
}

int one_real(const std::string& s, double* out) {
  if (s.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return 0;
  // A number too large for a double comes back from strtod as infinity, so "1e999" is refused
  // here, as are "inf" and "nan".
  if (*end || !std::isfinite(v)) return -1;
  *out = v;
  return 1;
}

// The zero and negative rules: the message depends on the rules the field has.
int rules_pass(double v, int32_t rules) {
  const int no_zero = rules & kRuleNoZero, no_negative = rules & kRuleNoNegative;
  // With both rules, 0 and -3 each give message 6. With the zero rule alone, 0 gives message 8 and
  // -3 passes.
  if ((v == 0 && no_zero) || (v < 0 && no_negative)) {
    fail(no_zero && no_negative ? 6 : no_zero ? 8 : 7);
    return 0;
  }
  return 1;
}

std::vector<std::string> choice_items(const char* items) {
  std::vector<std::string> out;
  std::string s = items ? items : "";
  size_t at = 0;
  while (at < s.size()) {
    // Runs of separators are skipped together, so no item is empty: "a, b;c" gives a, b and c at
    // positions 0, 1 and 2. An item cannot contain a space.
    at = s.find_first_not_of(kChoiceSeparators, at);
    if (at == std::string::npos) break;
    const size_t end = s.find_first_of(kChoiceSeparators, at);
    out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? s.size() : end;
  }
  return out;
}

std::string real_text(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

double degrees_of(double radians) { return user_angle_from_absolute(radians) * 180.0 / M_PI; }

// Reads one field from its tile: 1 when it passes.
int read_field(TileDialog* dialog, const FieldListEntry& f) {
  char raw[kFieldTextLength + 1] = "";
  const int got = dialog_get_text(dialog, f.key, raw, sizeof raw);
  if (f.type == kListCount && !got) {
    fail(5);
    return 0;
  }
  const std::string text = trimmed(raw);
  const int required = f.rules & kRuleRequired;
  switch (f.type) {
    case kListInteger:
    case kListReal:
    case kListDistance:
    case kListAngle: {
      if (text.empty() && required) return fail(3), 0;
      double v = 0;
      if (f.type == kListInteger) {
        long n = 0;
        const int r = one_integer(text, &n);
        // A blank tile also gives 0 from one_integer; it is let through when the field is not
        // required, and the value stays 0.
        if (r < 0 || (r == 0 && !text.empty())) return fail(3), 0;
        v = static_cast<double>(n);
      } else if (f.type == kListReal) {
        const int r = one_real(text, &v);
        if (r < 0 || (r == 0 && !text.empty())) return fail(3), 0;
      } else if (!text.empty()) {
        const int ok = f.type == kListDistance ? parse_real(text.c_str(), &v) : parse_angle(text.c_str(), 0, &v, nullptr);
        if (!ok) return fail(3), 0;
      }
      // The rules also see the 0 that stands for a blank tile, so a blank fails where zero is
      // barred. The variable is written after this test, so a refused value leaves it unchanged.
      if (!rules_pass(v, f.rules)) return 0;
      if (f.type == kListInteger) *static_cast<int32_t*>(f.value) = static_cast<int32_t>(v);
      else *static_cast<double*>(f.value) = v;
      return 1;
    }
    case kListText:
      // For text fields the rules member is used as a length, not as rule bits, and 0 or less
      // stores nothing. The raw text is copied, so outer spaces are kept.
      if (f.rules > 0) copy_text_bounded(static_cast<char*>(f.value), raw, static_cast<size_t>(f.rules) - 1);
      return 1;
    case kListScale: {
      if (text.empty() && required) return fail(3), 0;
      const std::string s = text.empty() ? std::string(kScaleDefault) : text;
      // The number ends at the first X, or at the first x when there is no X. So "2" has kind 0,
      // "2x" kind 1, and "2xp" or "2x_p" kind 2; other endings such as "2xq" fail.
      size_t cut = s.find('X');
      if (cut == std::string::npos) cut = s.find('x');
      const std::string number = s.substr(0, cut);
      double v = 0;
      if (!parse_real(trimmed(number.c_str()).c_str(), &v)) return fail(3), 0;
      if (!rules_pass(v, f.rules)) return 0;
      int32_t kind = 0;
      if (cut != std::string::npos) {
        const std::string after = s.substr(cut + 1);
        if (after.empty()) kind = 1;
        else if (after == "P" || after == "p" || (after[0] == '_' && after.size() > 1 && (after[1] == 'P' || after[1] == 'p')))
          kind = 2;
        else return fail(3), 0;
      }
      auto* scale = static_cast<ScaleField*>(f.value);
      scale->kind = kind;
      scale->value = v;
      return 1;
    }
    case kListChoice: {
      auto* choice = static_cast<ChoiceField*>(f.value);
      const std::vector<std::string> items = choice_items(choice->items);
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) {
          *choice->index = static_cast<int32_t>(i);
          return 1;
        }
      return fail(4), 0;
    }
    case kListCount: {
      long n = 0;
      if (one_integer(text, &n) != 1) return fail(5), 0;
      *static_cast<CountField*>(f.value)->value = static_cast<int32_t>(n);
      return 1;
    }
    default:
      return 1;
  }
}

std::string field_text(const FieldListEntry& f) {
  switch (f.type) {
    case kListInteger: return std::to_string(*static_cast<const int32_t*>(f.value));
    case kListText: return static_cast<const char*>(f.value);
    case kListReal: return real_text("%.6g", *static_cast<const double*>(f.value));
    case kListDistance: return real_text("%.4f", *static_cast<const double*>(f.value));
    case kListAngle: return real_text("%.4g", degrees_of(*static_cast<const double*>(f.value)));
    // Kinds 0, 1 and 2 of the value 2 are written "2", "2x" and "2xP", forms that read_field takes
    // back.
    case kListScale: {
      const auto* scale = static_cast<const ScaleField*>(f.value);
      std::string text = real_text("%.6g", scale->value);
      if (scale->kind != 0) text += kScaleRelative;
      if (scale->kind > 1) text += "P";
      return text;
    }
    case kListChoice: {
      const auto* choice = static_cast<const ChoiceField*>(f.value);
      const std::vector<std::string> items = choice_items(choice->items);
      if (items.empty()) return std::string();
      const int32_t i = *choice->index;
      return i >= 0 && static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)] : items[0];
    }
    // Whatever type is not named above is read as a CountField, so the caller must check the type
    // range first, as dialog_fill_fields does.
    default: return std::to_string(*static_cast<const CountField*>(f.value)->value);
  }
}

const TilePair kNoticePairs[] = {{"show_problem", show_problem_callback}, {nullptr, nullptr}};

}  // namespace

// A type outside 0 to 7 stops the filling with a report, and tiles set before it keep their new
// texts. Fields without a value are passed over.
int dialog_fill_fields(TileDialog* dialog, const FieldListEntry* fields) {
  for (const FieldListEntry* f = fields; f && f->key; ++f) {
    if (f->type < 0 || f->type > 7) {
      report_formatted("%s (%s)", lookup_message(kFieldGroup, 2), f->key);
      return 0;
    }
    if (!f->value) continue;
    dialog_set_text(dialog, f->key, field_text(*f).c_str());
  }
  return 1;
}

// Returns 0 when all fields pass, otherwise the position of the first failure counted from 1,
// skipped entries included. If the third fails the result is 3, and the first two are already
// stored.
int dialog_read_fields(TileDialog* dialog, const FieldListEntry* fields) {
  g_error.clear();
  int position = 0;
  for (const FieldListEntry* f = fields; f && f->key; ++f) {
    ++position;
    if (f->type < 0 || f->type > 7 || !f->value) continue;
    if (!read_field(dialog, *f)) return position;
  }
  return 0;
}

const char* field_list_error() { return g_error.c_str(); }

void field_button_callback(const ButtonStatus* buttons, const FieldListEntry* fields, TileDialog* dialog, Tile* tile) {
  // The fields are read before the key is looked at, whichever button was pressed. A failure ends
  // the dialog with status 2 and leaves the message for field_list_error.
  if (dialog_read_fields(dialog, fields) != 0) {
    end_dialog(dialog, 2);
    return;
  }
  const char* key = dialog_tile_attribute(tile, "key");
  if (!key) key = "";
  if (std::strcmp(key, kAcceptKey) == 0) {
    end_dialog(dialog, kDialogAccepted);
    return;
  }
  if (std::strcmp(key, kCancelKey) == 0) {
    end_dialog(dialog, kDialogCancelled);
    return;
  }
  for (const ButtonStatus* b = buttons; b && b->key; ++b)
    if (std::strcmp(b->key, key) == 0) {
      end_dialog(dialog, b->status);
      return;
    }
  // A button the dialog's program does not know: said, and the dialog is cancelled.
  report_formatted("%s (%s)", lookup_message(kFieldGroup, 1), key);
  end_dialog(dialog, kDialogCancelled);
}

void attach_tile_callbacks(TileDialog* dialog, const TilePair* pairs) {
  for (const TilePair* p = pairs; p && p->key; ++p) dialog_set_callback(dialog, p->key, p->callback);
}

void show_problem_callback(TileActionPacket* packet) { end_dialog(packet->dialog, kShowProblemStatus); }

// Returns 1 when the notice was accepted or its problem shown, and 0 when it was cancelled, ended
// from outside or could not be opened. Other statuses from 2 up open the same dialog again.
int dialog_run_named(const char* name, int pair_table, void* loop, const double* point) {
  for (;;) {
    TileDialog* dialog = pair_table ? open_dialog(name, const_cast<TilePair*>(kNoticePairs), nullptr, kDialogPairTable)
                                    : open_dialog(name, nullptr, nullptr, 0);
    if (!dialog) {
      print_message("%s\n", lookup_message(kNoticeGroup, 1));
      return 0;
    }
    const int status = run_dialog(dialog);
    // This test must come before the one for statuses from 2 up, which would otherwise reopen the
    // dialog on status 4.
    if (status == kShowProblemStatus) {
      // The problem shown in the drawing until the drafter answers.
      if (loop && g_notice_hooks.make_loop_entities) g_notice_hooks.make_loop_entities(loop, 1);
      if (point && g_notice_hooks.draw_point_mark) g_notice_hooks.draw_point_mark(point, 1);
      print_message("%s", lookup_message(kNoticeGroup, 2));
      read_answer_line(0);
      // The marks are taken away in the reverse order of their drawing, with the same loop and
      // point.
      if (point && g_notice_hooks.draw_point_mark) g_notice_hooks.draw_point_mark(point, 0);
      if (loop && g_notice_hooks.make_loop_entities) g_notice_hooks.make_loop_entities(loop, 0);
      return 1;
    }
    if (status >= 2) continue;
    if (status == kDialogAccepted) return 1;
    if (status == kDialogCancelled || status == kDialogEndedOutside) return 0;
    // Only statuses below -1 get this far, such as kDialogNotShown (-2), and the assertion does
    // not hold for them.
    TR_ASSERT(status >= kDialogEndedOutside);
    return 0;
  }
}

void show_notice_loop(void* loop, int on) { make_loop_entities(on, static_cast<EdgeLoop*>(loop)); }

void show_notice_point(const double* point, int on) {
  const ViewportRecord* v = g_current_viewport;
  int x = 0, y = 0;
  if (!v || !point || screen_point_to_pixel(Point3{point[0], point[1], point[2]}, &x, &y) != 0) return;
  // The device output takes pixels of the view, the screen conversion gives the screen's.
  x -= std::min(v->pixel_box[0], v->pixel_box[2]);
  // The smaller of the two box edges is the view's origin whichever way round they are stored:
  // with edges 500 and 100, screen pixel 120 becomes 20.
  y -= std::min(v->pixel_box[1], v->pixel_box[3]);
  const int colour = on ? kNoticeMarkColour : 0;
  // Two diagonals cross on the point: around (20, 30) they run from (16, 26) to (24, 34) and from
  // (16, 34) to (24, 26). Switching off draws the same strokes in colour 0.
  draw_viewport_vector_2(x - kNoticeMarkPixels, y - kNoticeMarkPixels, x + kNoticeMarkPixels, y + kNoticeMarkPixels, colour);
  draw_viewport_vector_2(x - kNoticeMarkPixels, y + kNoticeMarkPixels, x + kNoticeMarkPixels, y - kNoticeMarkPixels, colour);
}

// Numbers run from 1 to 7 and others give 0. The tables drop what a notice does not show: number 3
// passes on just the point, number 6 just the loop.
int boundary_notice(int number, void* loop, const double* point) {
  if (number < 1 || number > 7) return 0;
  const int i = number - 1;
  return dialog_run_named(kNoticeNames[i], kNoticePairTable[i], kNoticeShowsLoop[i] ? loop : nullptr,
                          kNoticeShowsPoint[i] ? point : nullptr);
}

void reset_field_lists_state() {
  g_error.clear();
  g_notice_hooks = NoticeHooks{};
}
TR_REGISTER_STATE_RESET(reset_field_lists_state, kResetRankProgram)

}  // namespace tracery
