#include "output/plot_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/settings/sheet_viewports.h"
#include "core/command_loop.h"
#include "core/text_screen.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "output/plot_transform.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kSettingsGroup = 426;
constexpr int kAreaChoiceGroup = 162;
constexpr double kMillimetresPerInch = 25.4;
// Typed paper sizes at or above this (display units of inches) are refused.
constexpr double kLargestPaperInches = 1000.0;
// Shown names of user paper 0 and of the largest paper, and the keywords that stand for them.
constexpr int kUserShownNameId = 40;
constexpr int kMaxShownNameId = 50;
constexpr int kPaperKeywordsId = 53;

// ---- Little-endian fields ----

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
void put_f64(std::uint8_t* p, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
double get_f64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// Standard sizes per unit (first and second table), in the unit's own measure.
const PaperSizeEntry kInchSizes[2][5] = {
    {{11.0, 8.5, "A"}, {17.0, 11.0, "B"}, {22.0, 17.0, "C"}, {34.0, 22.0, "D"}, {44.0, 34.0, "E"}},
    {{12.0, 9.0, "A"}, {18.0, 12.0, "B"}, {24.0, 18.0, "C"}, {36.0, 24.0, "D"}, {48.0, 36.0, "E"}}};
const PaperSizeEntry kMillimetreSizes[2][5] = {
    {{297.0, 210.0, "A4"}, {420.0, 297.0, "A3"}, {594.0, 420.0, "A2"}, {841.0, 594.0, "A1"}, {1189.0, 841.0, "A0"}},
    {{285.0, 198.0, "A4"}, {396.0, 273.0, "A3"}, {570.0, 396.0, "A2"}, {817.0, 570.0, "A1"}, {1165.0, 817.0, "A0"}}};

const char* msg(int group, int id) { return lookup_message(group, id); }

void trim(char* text) {
  char* start = text;
  while (*start == ' ' || *start == '\t') ++start;
  if (start != text) std::memmove(text, start, std::strlen(start) + 1);
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
}

// A whole real: 1 with the value when the text is one number and nothing else.
int parse_number(const char* text, double* value) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return 0;
  while (*end == ' ') ++end;
  if (*end != 0 || !std::isfinite(v)) return 0;
  *value = v;
  return 1;
}

// "x,y": 1 with both numbers.
int parse_pair(const char* text, double* x, double* y) {
  const char* comma = std::strchr(text, ',');
  if (!comma) return 0;
  char first[128];
  const std::size_t n = static_cast<std::size_t>(comma - text);
  if (n >= sizeof first) return 0;
  std::memcpy(first, text, n);
  first[n] = 0;
  return parse_number(first, x) && parse_number(comma + 1, y);
}

int ask(PlotAnswerReader reader, void* context, const char* prompt, char* out, std::size_t size) {
  const int r = reader(prompt, out, size, context);
  if (r == kPlotAnswerCancelled) return r;
  trim(out);
  return 0;
}

void invalid_answer() { print_message("%s\n", msg(kSettingsGroup, 60)); }

const char* unit_name(const PlotSettings& s) { return s.units == 1 ? "mm" : "inches"; }

// The unit word after a resolution (steps per inch, per mm).
const char* unit_word(const PlotSettings& s) { return msg(kSettingsGroup, s.units == 1 ? 43 : 42); }

// The name a paper is shown by: the largest paper and user paper 0 (also the unnamed paper, which
// is user paper 0's size) by their shown names, every other by its own.
const char* shown_paper_name(const char* name) {
  if (std::strcmp(name, kMaxPaperName) == 0) return msg(kSettingsGroup, kMaxShownNameId);
  if (!*name || std::strcmp(name, kUserPaperName) == 0) return msg(kSettingsGroup, kUserShownNameId);
  return name;
}

void upcase(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
}

int equal_names(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
    if (ca != cb) return 0;
  }
  return *a == 0 && *b == 0;
}

// The number (1 and up) of the word of the blank-separated list that the answer is, case
// ignored, or 0.
int keyword_of_answer(const char* list, const char* answer) {
  int index = 0;
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p == start) break;
    ++index;
    char word[64];
    const std::size_t n = static_cast<std::size_t>(p - start);
    if (n >= sizeof word) continue;
    std::memcpy(word, start, n);
    word[n] = 0;
    if (equal_names(word, answer)) return index;
  }
  return 0;
}

}  // namespace

PaperSizeEntry g_paper_size_list[kPaperListCapacity];
int g_paper_size_count = 0;
const PaperSizeEntry* g_current_paper_size = nullptr;

void reset_plot_settings_state() {
  std::memset(g_paper_size_list, 0, sizeof g_paper_size_list);
  g_paper_size_count = 0;
  g_current_paper_size = nullptr;
}
TR_REGISTER_STATE_RESET(reset_plot_settings_state, kResetRankProgram);

void plot_window(const PlotSettings& s, double out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = get_f64(s.area + 8 * i);
}

void set_plot_window(PlotSettings& s, const double window[4]) {
  for (int i = 0; i < 4; ++i) put_f64(s.area + 8 * i, window[i]);
}

void encode_plot_settings(const PlotSettings& s, std::uint8_t out[kPlotSettingsSize]) {
  std::memset(out, 0, kPlotSettingsSize);
  out[0] = s.units;
  put_u32(out + 1, s.flags);
  put_f64(out + 5, s.plot_width);
  put_f64(out + 13, s.plot_height);
  put_f64(out + 21, s.max_width);
  put_f64(out + 29, s.max_height);
  put_f64(out + 37, s.steps_per_unit_x);
  put_f64(out + 45, s.steps_per_unit_y);
  put_f64(out + 53, s.origin_x);
  put_f64(out + 61, s.origin_y);
  std::memcpy(out + 69, s.paper_name, 9);
  put_f64(out + 78, s.pen_width);
  put_f64(out + 86, s.scale_plotted);
  put_f64(out + 94, s.scale_drawing);
  out[102] = static_cast<std::uint8_t>(s.area_kind);
  std::memcpy(out + 103, s.area, 32);
  std::memcpy(out + 135, s.reserved_135, 217);
  out[352] = s.optimisation_level;
  std::memcpy(out + 353, s.reserved_353, 4);
  for (int i = 0; i < 5; ++i) put_f64(out + 357 + 8 * i, s.user_widths[i]);
  for (int i = 0; i < 5; ++i) put_f64(out + 397 + 8 * i, s.user_heights[i]);
  put_f64(out + 437, s.saved_width);
  put_f64(out + 445, s.saved_steps_x);
  put_f64(out + 453, s.saved_steps_y);
  put_f64(out + 461, s.step_factor);
  out[469] = s.max_optimisation_level;
  std::memcpy(out + 470, s.reserved_470, 7);
  std::memcpy(out + 477, s.file_extension, 4);
  std::memcpy(out + 481, s.reserved_481, 6);
}

int decode_plot_settings(const std::uint8_t* in, std::size_t size, PlotSettings* out) {
  if (!in || !out || size != kPlotSettingsSize) return -1;
  PlotSettings s;
  s.units = in[0];
  s.flags = get_u32(in + 1);
  s.plot_width = get_f64(in + 5);
  s.plot_height = get_f64(in + 13);
  s.max_width = get_f64(in + 21);
  s.max_height = get_f64(in + 29);
  s.steps_per_unit_x = get_f64(in + 37);
  s.steps_per_unit_y = get_f64(in + 45);
  s.origin_x = get_f64(in + 53);
  s.origin_y = get_f64(in + 61);
  std::memcpy(s.paper_name, in + 69, 9);
  s.paper_name[8] = 0;  // a name always ends inside its field
  s.pen_width = get_f64(in + 78);
  s.scale_plotted = get_f64(in + 86);
  s.scale_drawing = get_f64(in + 94);
  s.area_kind = static_cast<char>(in[102]);
  std::memcpy(s.area, in + 103, 32);
  std::memcpy(s.reserved_135, in + 135, 217);
  s.optimisation_level = in[352];
  std::memcpy(s.reserved_353, in + 353, 4);
  for (int i = 0; i < 5; ++i) s.user_widths[i] = get_f64(in + 357 + 8 * i);
  for (int i = 0; i < 5; ++i) s.user_heights[i] = get_f64(in + 397 + 8 * i);
  s.saved_width = get_f64(in + 437);
  s.saved_steps_x = get_f64(in + 445);
  s.saved_steps_y = get_f64(in + 453);
  s.step_factor = get_f64(in + 461);
  s.max_optimisation_level = in[469];
  std::memcpy(s.reserved_470, in + 470, 7);
  std::memcpy(s.file_extension, in + 477, 4);
  s.file_extension[3] = 0;
  std::memcpy(s.reserved_481, in + 481, 6);
  *out = s;
  return 0;
}

PlotSettings default_plot_settings() {
  PlotSettings s;
  s.flags = kPlotToFile | kPlotNoFileQuestion;
  s.plot_width = 36.0;
  s.plot_height = 24.0;
  s.max_width = 36.0;
  s.max_height = 24.0;
  s.steps_per_unit_x = 1000.0;
  s.steps_per_unit_y = 1000.0;
  std::strcpy(s.paper_name, "MAX");
  s.pen_width = 0.01;
  s.area_kind = 'E';
  s.optimisation_level = 4;
  s.max_optimisation_level = 6;
  std::strcpy(s.file_extension, "plt");
  return s;
}

int plot_rotation_quarters(const PlotSettings& s) {
  return ((s.flags & kPlotRotate90) ? 1 : 0) + ((s.flags & kPlotRotate180) ? 2 : 0);
}

double plot_units_to_display(const PlotSettings& s, double value) {
  return s.units == 1 ? value * kMillimetresPerInch : value;
}

double plot_units_from_display(const PlotSettings& s, double value) {
  return s.units == 1 ? value / kMillimetresPerInch : value;
}

int select_paper_size(PlotSettings& s, const char* name) {
  static PaperSizeEntry max_entry;
  static PaperSizeEntry user_entries[5];
  const double mw = plot_units_to_display(s, s.max_width), mh = plot_units_to_display(s, s.max_height);
  max_entry = PaperSizeEntry{mw, mh, {}};
  std::strcpy(max_entry.name, kMaxPaperName);
  const PaperSizeEntry* table = s.units == 1 ? kMillimetreSizes[(s.flags & kPlotAltPaperSizes) ? 1 : 0]
                                             : kInchSizes[(s.flags & kPlotAltPaperSizes) ? 1 : 0];
  PaperSizeEntry list[kPaperListCapacity];
  int count = 0;
  for (int i = 0; i < 5; ++i)
    if (table[i].width <= mw && table[i].height <= mh) list[count++] = table[i];
  list[count++] = max_entry;
  for (int i = 0; i < 5; ++i) {
    user_entries[i] = PaperSizeEntry{plot_units_to_display(s, s.user_widths[i]),
                                     plot_units_to_display(s, s.user_heights[i]), {}};
    std::strcpy(user_entries[i].name, kUserPaperName);
    if (i > 0) user_entries[i].name[4] = static_cast<char>('0' + i);
    if (s.user_widths[i] > 0.0) list[count++] = user_entries[i];
  }
  std::memcpy(g_paper_size_list, list, sizeof(PaperSizeEntry) * static_cast<std::size_t>(count));
  g_paper_size_count = count;
  for (int i = 1; i < 5; ++i) {
    if (std::strcmp(name, user_entries[i].name) == 0) {
      std::snprintf(s.paper_name, sizeof s.paper_name, "%s", name);
      return 1;
    }
  }
  if (!*name) {
    if (g_paper_size_count < kPaperListCapacity) {
      PaperSizeEntry& e = g_paper_size_list[g_paper_size_count++];
      e = PaperSizeEntry{plot_units_to_display(s, s.plot_width), plot_units_to_display(s, s.plot_height), {}};
      std::strcpy(e.name, kUserPaperName);
      g_current_paper_size = &e;
    }
    s.paper_name[0] = 0;
    return 1;
  }
  for (int i = 0; i < g_paper_size_count; ++i) {
    if (std::strcmp(g_paper_size_list[i].name, name) == 0) {
      g_current_paper_size = &g_paper_size_list[i];
      s.plot_width = plot_units_from_display(s, g_paper_size_list[i].width);
      s.plot_height = plot_units_from_display(s, g_paper_size_list[i].height);
      std::snprintf(s.paper_name, sizeof s.paper_name, "%s", name);
      return 1;
    }
  }
  return 0;
}

const PaperSizeEntry* standard_paper_sizes(int units, int second_table, int* count) {
  *count = 5;
  return units == 1 ? kMillimetreSizes[second_table ? 1 : 0] : kInchSizes[second_table ? 1 : 0];
}

int parse_plot_scale(const char* text, double* plotted, double* drawing) {
  const char* split = std::strchr(text, '=');
  if (!split) split = std::strchr(text, ':');
  char first[128];
  const std::size_t n = split ? static_cast<std::size_t>(split - text) : std::strlen(text);
  if (n >= sizeof first) return 0;
  std::memcpy(first, text, n);
  first[n] = 0;
  double a = 0.0, b = 1.0;
  if (!parse_number(first, &a) || !(a > 0.0)) return 0;
  if (split && (!parse_number(split + 1, &b) || !(b > 0.0))) return 0;
  *plotted = a;
  *drawing = b;
  return 1;
}

namespace {

int ask_flag(PlotSettings& s, PlotAnswerReader reader, void* context, int id, std::uint32_t bit) {
  char prompt[256], answer[128];
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, id), (s.flags & bit) ? "Yes" : "No");
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer) return 0;
    if (answer[0] == 'Y' || answer[0] == 'y') {
      s.flags |= bit;
      return 0;
    }
    if (answer[0] == 'N' || answer[0] == 'n') {
      s.flags &= ~bit;
      return 0;
    }
    invalid_answer();
  }
}

// The offered papers under their headings: one line each with the shown name, in a column as
// wide as the longer shown name (of the largest paper and of user paper 0) and one more, then
// the width and height.
void show_paper_table() {
  const std::size_t column = std::max(std::strlen(msg(kSettingsGroup, kMaxShownNameId)),
                                      std::strlen(msg(kSettingsGroup, kUserShownNameId))) + 1;
  const int width = static_cast<int>(std::min<std::size_t>(column, 64));
  print_message("%s\n", msg(kSettingsGroup, 35));
  // The column heads are the words of the heading message, laid out as the rows.
  char heads[3][32] = {};
  const char* p = msg(kSettingsGroup, 36);
  for (int i = 0; i < 3 && *p; ++i) {
    while (*p == ' ') ++p;
    std::size_t n = 0;
    while (p[n] && p[n] != ' ') ++n;
    std::snprintf(heads[i], sizeof heads[i], "%.*s", static_cast<int>(std::min<std::size_t>(n, 31)), p);
    p += n;
  }
  print_message("%-*s%10s%10s\n", width, heads[0], heads[1], heads[2]);
  for (int i = 0; i < g_paper_size_count; ++i) {
    const PaperSizeEntry& e = g_paper_size_list[i];
    char name[sizeof e.name + 1] = {};
    std::memcpy(name, e.name, sizeof e.name);
    print_message("%-*s%10.2f%10.2f\n", width, shown_paper_name(name), e.width, e.height);
  }
  print_message("%s\n", msg(kSettingsGroup, 69));
}

// A typed width,height: 1 with the sizes when both are positive and below the limit; 0 when the
// text is no pair of positive numbers; -1 (426:54 shown) when one is too large.
int typed_paper_size(const PlotSettings& s, const char* text, double* width, double* height) {
  double w, h;
  if (!parse_pair(text, &w, &h) || !(w > 0.0) || !(h > 0.0)) return 0;
  const double limit = plot_units_to_display(s, kLargestPaperInches);
  if (w >= limit || h >= limit) {
    print_message(msg(kSettingsGroup, 54), limit);
    print_message("\n");
    return -1;
  }
  *width = w;
  *height = h;
  return 1;
}

void set_user_paper(PlotSettings& s, int entry, double width, double height) {
  s.plot_width = s.user_widths[entry] = plot_units_from_display(s, width);
  s.plot_height = s.user_heights[entry] = plot_units_from_display(s, height);
}

// User paper 0..4 of the name (upper case), or -1.
int user_paper_of_name(const char* name) {
  if (std::strncmp(name, kUserPaperName, 4) != 0) return -1;
  if (!name[4]) return 0;
  return name[4] >= '1' && name[4] <= '4' && !name[5] ? name[4] - '0' : -1;
}

// Asks the size of a user paper, its stored size (when defined) the default: 0 with the plot
// size and the user size set, or kPlotAnswerCancelled.
int ask_user_paper_size(PlotSettings& s, int entry, const char* name, PlotAnswerReader reader, void* context) {
  const bool defined = s.user_widths[entry] > 0.0 && s.user_heights[entry] > 0.0;
  char size_text[96] = "", prompt[256], answer[128];
  if (defined)
    std::snprintf(size_text, sizeof size_text, " <%.2f,%.2f>", plot_units_to_display(s, s.user_widths[entry]),
                  plot_units_to_display(s, s.user_heights[entry]));
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 41), shown_paper_name(name), unit_name(s), size_text);
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer && defined) {
      s.plot_width = s.user_widths[entry];
      s.plot_height = s.user_heights[entry];
      return 0;
    }
    double w, h;
    const int typed = typed_paper_size(s, answer, &w, &h);
    if (typed == 1) {
      set_user_paper(s, entry, w, h);
      return 0;
    }
    if (typed == 0) invalid_answer();
  }
}

}  // namespace

int ask_paper_size(PlotSettings& s, PlotAnswerReader reader, void* context) {
  if (s.flags & kPlotNoPaperQuestion) return 0;
  char prompt[256], answer[128];
  for (;;) {
    show_paper_table();
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 49), unit_name(s), shown_paper_name(s.paper_name));
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer) return 0;
    // The keywords stand for the largest paper and user paper 0; a leading "_" gives the
    // untranslated name.
    const int keyword = keyword_of_answer(msg(kSettingsGroup, kPaperKeywordsId), answer);
    if (keyword == 1 || keyword == 2) std::snprintf(answer, sizeof answer, "%s", keyword == 1 ? kMaxPaperName : kUserPaperName);
    else if (answer[0] == '_') std::memmove(answer, answer + 1, std::strlen(answer));
    double w, h;
    const int typed = typed_paper_size(s, answer, &w, &h);
    if (typed == 1) {
      set_user_paper(s, 0, w, h);
      select_paper_size(s, kUserPaperName);
      return 0;
    }
    if (typed == -1) continue;
    upcase(answer);
    const int user = user_paper_of_name(answer);
    if (user >= 0) {
      if (ask_user_paper_size(s, user, answer, reader, context) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
      select_paper_size(s, answer);
      return 0;
    }
    if (*answer && select_paper_size(s, answer)) return 0;
    invalid_answer();
  }
}

int ask_plot_parameters(int mode, PlotSettings& s, PlotAnswerReader reader, void* context, bool device_pen_widths) {
  char prompt[256], answer[128];
  if (!(s.flags & (kPlotNoFileQuestion | kPlotFileByDriver))) {
    if (ask_flag(s, reader, context, 20, kPlotToFile) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
  }
  // Units.
  const std::uint8_t old_units = s.units;
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 22), s.units == 1 ? 'M' : 'I');
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer) break;
    if (answer[0] == 'I' || answer[0] == 'i') { s.units = 0; break; }
    if (answer[0] == 'M' || answer[0] == 'm') { s.units = 1; break; }
    invalid_answer();
  }
  // Origin, strictly inside the device's largest area.
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 25), unit_name(s),
                  plot_units_to_display(s, s.origin_x), plot_units_to_display(s, s.origin_y));
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer) break;
    double x, y;
    if (parse_pair(answer, &x, &y)) {
      x = plot_units_from_display(s, x);
      y = plot_units_from_display(s, y);
      if (s.max_width > x && s.max_height > y) {
        s.origin_x = x;
        s.origin_y = y;
        break;
      }
    }
    invalid_answer();
  }
  // Paper: a change of unit re-selects the paper so that the list holds the new unit's sizes.
  char paper[9];
  std::memcpy(paper, s.paper_name, sizeof paper);
  if (s.units != old_units || !select_paper_size(s, paper)) select_paper_size(s, kMaxPaperName);
  if (ask_paper_size(s, reader, context) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
  // Rotation.
  for (;;) {
    const std::uint32_t previous = s.flags & (kPlotRotate90 | kPlotRotate180);
    std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 27), plot_rotation_quarters(s) * 90);
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    s.flags &= ~(kPlotRotate90 | kPlotRotate180);
    if (!*answer) { s.flags |= previous; break; }
    static const struct { const char* word; std::uint32_t bits; } kWords[] = {
        {"Y", kPlotRotate90}, {"N", 0}, {"0", 0}, {"90", kPlotRotate90}, {"180", kPlotRotate180},
        {"270", kPlotRotate90 | kPlotRotate180}};
    int found = -1;
    for (int i = 0; i < 6; ++i) {
      if (equal_names(answer, kWords[i].word) || (i < 2 && (answer[0] == kWords[i].word[0] ||
                                                             answer[0] == kWords[i].word[0] + 32))) {
        found = i;
        break;
      }
    }
    if (found >= 0) { s.flags |= kWords[found].bits; break; }
    s.flags |= previous;
    invalid_answer();
  }
  if (mode == kPlotQuestionsFull) {
    // One pen width for all colours, unless the device keeps a width for each.
    while (!device_pen_widths) {
      const int decimals = 3 - (s.units == 1 ? 1 : 0);
      std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 30), unit_name(s), decimals,
                    plot_units_to_display(s, s.pen_width));
      if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
      if (!*answer) break;
      double width;
      if (parse_number(answer, &width) && width > 0.0) {
        s.pen_width = plot_units_from_display(s, width);
        break;
      }
      invalid_answer();
    }
    if (ask_flag(s, reader, context, 31, kPlotAreaFill) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
  }
  if (ask_flag(s, reader, context, 32, kPlotHideLines) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
  // Scale.
  for (;;) {
    if (s.flags & kPlotScaleGiven)
      std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 48), unit_name(s),
                    plot_units_to_display(s, s.scale_plotted), s.scale_drawing);
    else std::snprintf(prompt, sizeof prompt, msg(kSettingsGroup, 33), unit_name(s));
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return kPlotAnswerCancelled;
    if (!*answer) break;
    if (answer[0] == 'F' || answer[0] == 'f') { s.flags &= ~kPlotScaleGiven; break; }
    if (answer[0] == '?') {
      print_message("%s\n", msg(kSettingsGroup, 28));
      continue;
    }
    double a, b;
    if (parse_plot_scale(answer, &a, &b)) {
      s.scale_plotted = plot_units_from_display(s, a);
      s.scale_drawing = b;
      s.flags |= kPlotScaleGiven;
      break;
    }
    invalid_answer();
  }
  return 0;
}

char plot_area_letter(char letter) {
  static const char kLetters[] = "DELVW";
  const char* at = letter ? std::strchr(kLetters, letter) : nullptr;
  if (!at) return letter;
  const char* text = msg(kAreaChoiceGroup, 21 + static_cast<int>(at - kLetters));
  return text && text[0] ? text[0] : letter;
}

namespace {

// The area the answer names by the keyword list of message 162:6 (a keyword or its beginning,
// case ignored, the first that fits), or 0.
char area_of_answer(const char* answer) {
  static const char kLetters[] = "DELVW";
  const char* list = msg(kAreaChoiceGroup, 6);
  const std::size_t n = std::strlen(answer);
  if (!n || !list) return 0;
  int index = 0;
  for (const char* p = list; *p && index < 5;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    if (length >= n) {
      bool same = true;
      for (std::size_t i = 0; i < n && same; ++i) {
        char a = answer[i], k = start[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 32);
        same = a == k;
      }
      if (same) return kLetters[index];
    }
    if (length) ++index;
  }
  return 0;
}

// 1 in sheet mode while the sheet is the only view (no model viewport to show a model view).
bool only_the_sheet_shows() {
  return g_tiled_mode == 0 && g_viewport_list == &g_sheet_viewport && !g_sheet_viewport.next_viewport;
}

// 0 with the view record when the name is a view of the table, else -1.
int find_plot_view(const char* name, CoreViewRecord* record) {
  const ObjectId* table = current_table_id(kTableKindView);
  if (!table || !name || !name[0]) return -1;
  return find_table_record(table, name, record) >= 0 ? 0 : -1;
}

// A view that can be plotted where the drawing is shown: a sheet view only in sheet mode, a
// model view unless the sheet alone is shown.
bool view_can_show(const CoreViewRecord& record) {
  if (record.flags & 1) return g_tiled_mode == 0;
  return !only_the_sheet_shows();
}

// In sheet mode the view is plotted from the space it belongs to: a sheet view makes the sheet
// viewport the head of the list, a model view while the sheet leads makes the viewport after it
// (the model viewport used last) the head; each with that space's coordinate system. In tiled
// mode, or with a model viewport already at the head, nothing changes.
void show_space_of_view(const CoreViewRecord& record) {
  if (g_tiled_mode != 0) return;
  ViewportRecord* head = nullptr;
  if (record.flags & 1) {
    if (g_viewport_list != &g_sheet_viewport) head = &g_sheet_viewport;
  } else if (g_viewport_list == &g_sheet_viewport) {
    head = g_sheet_viewport.next_viewport;
  }
  if (!head) return;
  move_view_to_front(head);
  apply_space_coordinate_system();
}

void print_with_name(int id, const char* name) {
  print_message(msg(kAreaChoiceGroup, id), name);
  print_message("\n");
}

// In sheet mode the output reads the views from the viewport entities: each view on the screen
// is written into its entity. That changes nothing the drawer did, so the drawing's modified word
// stays as it was.
void store_views_for_output() {
  if (g_tiled_mode != 0) return;
  const std::uint32_t modified = g_drawing_modified;
  store_views_in_entities();
  g_drawing_modified = modified;
}

int accept_area(PlotSettings& settings, const PlotSettings& chosen, int result) {
  settings = chosen;
  store_views_for_output();
  return result;
}

}  // namespace

int choose_plot_area(PlotSettings& settings, PlotAnswerReader reader, void* context) {
  char prompt[256], answer[128];
  // The answers go into a copy; the settings take it only when an answer is accepted.
  PlotSettings s = settings;
  for (;;) {
    if (s.area_kind == 0) s.area_kind = 'D';
    std::snprintf(prompt, sizeof prompt, msg(kAreaChoiceGroup, 5), plot_area_letter(s.area_kind));
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return 0;
    if (!*answer) return accept_area(settings, s, 1);
    const char c = area_of_answer(answer);
    if (c == 'D' || c == 'E' || c == 'L') {
      s.area_kind = c;
      return accept_area(settings, s, 2);
    }
    if (c == 'V') {
      // The stored name is the default while it names a view that can be shown.
      const bool was_view = s.area_kind == 'V';
      s.area_kind = 'V';
      char stored[sizeof s.area + 1] = {};
      if (was_view) std::memcpy(stored, s.area, sizeof s.area);
      CoreViewRecord record;
      const bool valid = stored[0] && find_plot_view(stored, &record) == 0 && view_can_show(record);
      std::snprintf(prompt, sizeof prompt, msg(kAreaChoiceGroup, 7), valid ? stored : msg(kAreaChoiceGroup, 29));
      if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return 0;
      if (!*answer) {
        if (!valid) {
          invalid_answer();
          continue;
        }
        std::snprintf(answer, sizeof answer, "%s", stored);
      }
      if (std::strlen(answer) >= sizeof s.area || find_plot_view(answer, &record) != 0) {
        print_with_name(8, answer);
        continue;
      }
      if ((record.flags & 1) && g_tiled_mode != 0) {
        print_with_name(9, answer);
        continue;
      }
      if (!(record.flags & 1) && only_the_sheet_shows()) {
        print_with_name(10, answer);
        continue;
      }
      show_space_of_view(record);
      std::memset(s.area, 0, sizeof s.area);
      std::memcpy(s.area, answer, std::strlen(answer));
      return accept_area(settings, s, 2);
    }
    if (c == 'W') {
      s.area_kind = 'W';
      double x1, y1, x2, y2;
      if (ask(reader, context, msg(kAreaChoiceGroup, 26), answer, sizeof answer) == kPlotAnswerCancelled) return 0;
      if (!parse_pair(answer, &x1, &y1)) { invalid_answer(); continue; }
      if (ask(reader, context, msg(kAreaChoiceGroup, 27), answer, sizeof answer) == kPlotAnswerCancelled) return 0;
      if (!parse_pair(answer, &x2, &y2)) { invalid_answer(); continue; }
      // Corners that coincide make no window; a window without width or height still has a
      // line to plot.
      if (x1 == x2 && y1 == y2) {
        print_message("%s\n", msg(kAreaChoiceGroup, 28));
        continue;
      }
      const double w[4] = {std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
      set_plot_window(s, w);
      return accept_area(settings, s, 2);
    }
    invalid_answer();
  }
}

void show_plot_step_factor(const PlotSettings& s) {
  if (!(s.step_factor > 1.0)) return;
  // Steps per unit are a quantity per length: shown through the inverse conversion.
  print_message(msg(kSettingsGroup, 44), unit_word(s), std::trunc(plot_units_from_display(s, s.steps_per_unit_x)));
  print_message("\n");
}

void show_plot_settings(int mode, const PlotSettings& s, bool device_pen_widths) {
  // The listing is one of the command's messages: nothing of it while they are not shown.
  if (!messages_shown()) return;
  const char* unit = unit_name(s);
  print_message("%s\n", msg(kSettingsGroup, 3));
  if (mode == 2) { print_message(msg(kSettingsGroup, 5), s.optimisation_level); print_message("\n"); }
  if (!(s.flags & kPlotNoFileQuestion)) {
    print_message("%s", msg(kSettingsGroup, 6));
    if (!(s.flags & kPlotToFile)) print_message("%s", msg(kSettingsGroup, 7));
    print_message("%s\n", msg(kSettingsGroup, 8));
  }
  print_message(msg(kSettingsGroup, 9), unit, msg(0, (s.flags & kPlotAltPaperSizes) ? 29 : 30));
  print_message("\n");
  print_message(msg(kSettingsGroup, 10), plot_units_to_display(s, s.origin_x), plot_units_to_display(s, s.origin_y));
  print_message("\n");
  print_message(msg(kSettingsGroup, 11), plot_units_to_display(s, s.plot_width), plot_units_to_display(s, s.plot_height));
  print_message("\n");
  // A paper without a name is user paper 0's size, shown by that paper's shown name.
  print_message(msg(kSettingsGroup, 12), shown_paper_name(s.paper_name));
  print_message("\n");
  if (s.flags & kPlotStepFactor) show_plot_step_factor(s);
  if (s.flags & (kPlotRotate90 | kPlotRotate180)) {
    print_message(msg(kSettingsGroup, 13), plot_rotation_quarters(s) * 90);
    print_message("\n");
  } else {
    print_message("%s\n", msg(kSettingsGroup, 14));
  }
  if (mode == kPlotQuestionsFull) {
    // The one pen width, shown only where the device does not keep a width for each colour.
    if (!device_pen_widths) {
      print_message(msg(kSettingsGroup, 15), 3 - (s.units == 1 ? 1 : 0), plot_units_to_display(s, s.pen_width));
      print_message("\n");
    }
    print_message("%s\n", msg(kSettingsGroup, (s.flags & kPlotAreaFill) ? 45 : 46));
  }
  print_message("%s\n", msg(kSettingsGroup, (s.flags & kPlotHideLines) ? 16 : 17));
  if (s.flags & kPlotScaleGiven) {
    print_message(msg(kSettingsGroup, 18), plot_units_to_display(s, s.scale_plotted), unit, s.scale_drawing);
    print_message("\n");
  } else {
    print_message("%s\n", msg(kSettingsGroup, 19));
  }
  print_message("%s\n", msg(kSettingsGroup, 68));
}

}  // namespace tracery
