/*
 * Exports the current view as an Encapsulated PostScript page: it asks for the options, draws the
 * view into a page writer in memory and then replaces the file with the finished text. The command
 * reads the prologue first, since the drawing pass needs it for its procedures and font mappings.
 * While the view is drawn, the display calls the hooks here, which share the state of the pass.
 * Plain arcs, circles and texts go out whole and their vectors are dropped; what remains goes out
 * as segments and polygons.
 */
#include "output/page_description_export.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "display/device_output.h"
#include "display/entity_drawing.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "output/page_description_prologue.h"
#include "output/plot_command.h"
#include "output/plot_engine.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Keeps the answers from one run of the command to the next, so they can be offered again as
// defaults.
PageExportOptions g_page_export_options;

namespace {

constexpr int kGroup = 286;
constexpr int kAreaGroup = 263;
constexpr double kMmPerInch = 25.4;

// Width, height and name, in inches here and in millimetres in the next table. Typed names are put
// in capitals before they are compared, so a name added in small letters would never match.
const PageSizeEntry kInchSizes[kPageSizeCount] = {
    {8.5, 11, "A"},      {11, 17, "B"},       {17, 22, "C"},      {22, 34, "D"},       {34, 44, "E"},
    {28, 40, "F"},       {11, 42, "G"},       {28, 143, "H"},     {34, 176, "J"},      {40, 143, "K"},
    {8.5, 14, "LEGAL"},  {7.25, 10.5, "EXEC"}, {5.5, 8.5, "HALF"}, {7.5, 10.5, "PAGE"}, {240, 240, "HUGE"},
};
const PageSizeEntry kMmSizes[kPageSizeCount] = {
    {148, 210, "A5"},    {210, 297, "A4"},    {297, 420, "A3"},    {420, 594, "A2"},     {594, 841, "A1"},
    {841, 1189, "A0"},   {176, 250, "B5"},    {250, 353, "B4"},    {353, 500, "B3"},     {500, 707, "B2"},
    {707, 1000, "B1"},   {1000, 1414, "B0"},  {1189, 1682, "2A0"}, {1682, 2378, "4A0"},  {6000, 6000, "HUGE"},
};

const char* msg(int id) { return lookup_message(kGroup, id); }
const char* unit_name(int unit) { return lookup_message(kGroup, unit == 1 ? 34 : 33); }

// The nth blank-separated word of a text.
std::string nth_word(const char* text, int n) {
  std::string word;
  int index = -1;
  bool in_word = false;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      ++index;
    }
    if (index == n) word += *p;
  }
  return word;
}

int ask(PlotAnswerReader reader, void* context, const char* prompt, char* out, std::size_t size) {
  return reader(prompt, out, size, context);
}

void invalid_answer() { print_message("%s\n", msg(6)); }

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The number without trailing zeros and without a bare point.
std::string short_number(double value) {
  char buffer[64];
  // Six decimals are written and then cut back: 0.5 passes through "0.500000" to "0.5", and 10
  // through "10.000000" and "10." to "10". The test for a point keeps zeros of a whole number from
  // being cut.
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

// Keyword answers: the index of the keyword the answer begins (at least one letter, case
// ignored) in the blank-separated list, or -1.
int keyword_index(const char* answer, const char* list) {
  const std::string a = upper(answer);
  if (a.empty()) return -1;
  int index = 0;
  const char* p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p == start) break;
    const std::string k = upper(std::string(start, p));
    if (a.size() <= k.size() && k.compare(0, a.size(), a) == 0) return index;
    ++index;
  }
  return -1;
}

std::string trimmed(const std::string& text) {
  const std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  const std::size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

bool has_extension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A point in a directory name does not count, as in "a.b/plan", nor does one that directly
  // follows the last slash, as in "dir/.plan".
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The default file name of a drawing: its name without its extension, so that the page's own
// extension is added and the drawing file itself is never the one replaced.
std::string name_without_extension(const std::string& name) {
  return has_extension(name) ? name.substr(0, name.rfind('.')) : name;
}

}  // namespace

const PageSizeEntry* page_size_table(int unit) { return unit == 1 ? kMmSizes : kInchSizes; }

// Page sizes and the plotted side of the scale are stored in inches whatever the unit, and these
// two functions convert at the prompts. With unit 1, 210 becomes about 8.27 inches.
double page_to_inches(const PageExportOptions& o, double value) { return o.unit == 1 ? value / kMmPerInch : value; }
double page_from_inches(const PageExportOptions& o, double value) { return o.unit == 1 ? value * kMmPerInch : value; }

void reset_page_export_options(PageExportOptions& o, const char* drawing_name) {
  o = PageExportOptions{};
  o.file_name = drawing_name && *drawing_name ? name_without_extension(drawing_name) : kDefaultPageFileName;
  o.remembered_drawing = drawing_name ? drawing_name : "";
  o.page_name = msg(30);
  // Clearing this makes later runs keep the last answers instead of starting from the defaults
  // again.
  o.first_use = 0;
}

// Returns 0 when the questions are through and -1 when the export is given up. The options are
// changed as the answers come in, so those given before a cancel are still there at the next run.
// The order matters: the unit has to be known before the scale and the page size are read.
int ask_page_export_options(PageExportOptions& o, PlotSettings& s, const char* drawing_name, PlotAnswerReader reader,
                            void* context) {
  char answer[512], prompt[512];
  const std::string drawing = drawing_name ? drawing_name : "";
  // 1. The file name follows the drawing.
  if (drawing != o.remembered_drawing) {
    if (!drawing.empty()) o.file_name = name_without_extension(drawing);
    else if (o.file_name == name_without_extension(o.remembered_drawing)) o.file_name.clear();
    o.remembered_drawing = drawing;
  }
  // 2. The file name, typed (this program has no file dialog on the command line).
  for (;;) {
    if (o.file_name.empty()) o.file_name = drawing.empty() ? kDefaultPageFileName : name_without_extension(drawing);
    std::snprintf(prompt, sizeof prompt, msg(4), o.file_name.c_str());
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
    if (std::strcmp(answer, "~") == 0) {
      print_message("%s\n", msg(7));
      continue;
    }
    if (*answer) o.file_name = answer;
    std::string full = o.file_name;
    // The extension is added to a local copy, so the remembered name stays as typed. The command
    // adds it again by the same rule and reaches the same path.
    if (!has_extension(full)) full += std::string(".") + kPageFileExtension;
    if (refuse_output_target(full.c_str()) != kOutputTargetGo) return -1;
    // An existing file is replaced only after an answer that starts with Y or y. Anything else, an
    // empty answer included, ends the export.
    if (path_exists(full.c_str())) {
      std::snprintf(prompt, sizeof prompt, msg(27), full.c_str());
      if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
      if (answer[0] != 'Y' && answer[0] != 'y') return -1;
    }
    break;
  }
  // 3. The area.
  s.area_kind = o.area_kind;
  std::memcpy(s.area, o.area, sizeof s.area);
  if (choose_plot_area(s, reader, context) == 0) return -1;
  // 4. The preview.
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(11), nth_word(msg(12), o.preview).c_str());
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
    if (!*answer) {
      o.preview = 0;
      break;
    }
    const int k = keyword_index(answer, msg(12));
    if (k < 0) return -1;
    o.preview = k;
    break;
  }
  // 5. Its size.
  if (o.preview) {
    std::snprintf(prompt, sizeof prompt, msg(13), o.preview_size_choice == 3 ? 512 : o.preview_size_choice == 2 ? 256 : 128);
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
    if (!*answer) {
      o.preview_size_choice = 1;
    } else {
      // The keyword's index plus one is the choice: "256" has index 1 and is stored as 2, which
      // the prompt above shows as 256 again.
      const int k = keyword_index(answer, "128 256 512");
      if (k < 0) return -1;
      o.preview_size_choice = k + 1;
    }
  }
  // 6. The unit.
  std::snprintf(prompt, sizeof prompt, msg(24), unit_name(o.unit));
  if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
  if (*answer) {
    const int k = keyword_index(answer, msg(28));
    // An answer that fits no unit is passed over and the current unit stays.
    if (k == 0 || k == 1) o.unit = k;
  }
  // 7. The scale, until it is usable.
  for (;;) {
    // The stored scale is shown in the current unit. In millimetres the answer "25.4=10" is stored
    // as 1 inch plotted to 10 drawing units, and is shown as "25.4=10" the next time.
    const std::string current = (o.flags & kPlotScaleGiven)
                                    ? short_number(page_from_inches(o, o.scale_plotted)) + "=" + short_number(o.scale_drawing)
                                    : std::string(msg(16));
    std::snprintf(prompt, sizeof prompt, msg(18), unit_name(o.unit), current.c_str());
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
    if (!*answer) break;
    if (keyword_index(answer, msg(31)) == 0) {
      o.flags &= ~kPlotScaleGiven;
      break;
    }
    std::string text = answer;
    // An equals sign is looked for before a colon, so "1:50" splits into 1 and 50. A lone number
    // is the plotted size of one drawing unit, because the drawing side starts at 1.
    std::size_t split = text.find('=');
    if (split == std::string::npos) split = text.find(':');
    const std::string first = trimmed(text.substr(0, split));
    const std::string second = split == std::string::npos ? std::string() : trimmed(text.substr(split + 1));
    double plotted = 0.0, drawing_units = 1.0;
    // Zero, negative and infinite values are refused on both sides, and nothing is stored until
    // both have passed. A wrong answer therefore leaves the old scale in place when the question
    // is asked again.
    bool ok = parse_real(first.c_str(), &plotted) && plotted > 0.0 && std::isfinite(plotted);
    if (ok && split != std::string::npos)
      ok = parse_real(second.c_str(), &drawing_units) && drawing_units > 0.0 && std::isfinite(drawing_units);
    if (!ok) {
      invalid_answer();
      continue;
    }
    o.scale_plotted = page_to_inches(o, plotted);
    o.scale_drawing = drawing_units;
    o.flags |= kPlotScaleGiven;
    break;
  }
  // 8. The page sizes of the unit.
  const double max_page = page_from_inches(o, kMaxPageInches);
  print_message("%s\n%s\n", msg(19), msg(20));
  const std::string user_name = msg(30);
  const PageSizeEntry* table = page_size_table(o.unit);
  for (int i = 0; i < kPageSizeCount; ++i) {
    if (table[i].width > max_page || table[i].height > max_page) continue;
    print_message("  %-*s %9.2f %9.2f\n", static_cast<int>(user_name.size() + 1), table[i].name, table[i].width,
                  table[i].height);
  }
  print_message("  %-*s %9.2f %9.2f\n", static_cast<int>(user_name.size() + 1), user_name.c_str(),
                page_from_inches(o, o.user_width), page_from_inches(o, o.user_height));
  // 9. The page size, until it is usable.
  for (;;) {
    std::snprintf(prompt, sizeof prompt, msg(21), unit_name(o.unit), o.page_name.c_str());
    if (ask(reader, context, prompt, answer, sizeof answer) == kPlotAnswerCancelled) return -1;
    if (!*answer) break;
    // A leading underscore is dropped, so "_a4" and "A4" name the same page.
    std::string text = upper(answer[0] == '_' ? answer + 1 : answer);
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
      double w = 0.0, h = 0.0;
      const std::string ws = trimmed(text.substr(0, comma)), hs = trimmed(text.substr(comma + 1));
      if (parse_real(ws.c_str(), &w) && parse_real(hs.c_str(), &h) && w > 0.0 && h > 0.0 && w <= max_page &&
          h <= max_page) {
        // A typed size becomes both the current page and the remembered user size. Choosing a
        // named page later leaves the user size alone, so the user entry can bring it back.
        o.page_width = o.user_width = page_to_inches(o, w);
        o.page_height = o.user_height = page_to_inches(o, h);
        o.page_name = user_name;
        break;
      }
      print_message(msg(25), max_page, max_page);
      print_message("\n");
      continue;
    }
    if (text == upper(msg(32))) {
      o.page_width = o.user_width;
      o.page_height = o.user_height;
      o.page_name = user_name;
      break;
    }
    int found = -1;
    for (int i = 0; i < kPageSizeCount && found < 0; ++i)
      if (text == table[i].name && table[i].width <= max_page && table[i].height <= max_page) found = i;
    if (found < 0) {
      print_message(msg(26), text.c_str());
      print_message("\n");
      continue;
    }
    o.page_name = table[found].name;
    o.page_width = page_to_inches(o, table[found].width);
    o.page_height = page_to_inches(o, table[found].height);
    break;
  }
  return 0;
}

// To be called after the questions and before the page is built. Page size and plotted scale are
// copied without conversion, since the questions have already turned them into inches.
void apply_page_export_options(PageExportOptions& o, PlotSettings& s) {
  s.units = static_cast<std::uint8_t>(o.unit);
  s.flags = o.flags | (s.flags & kPlotHideLines);  // hidden lines as the plot settings ask
  s.plot_width = o.page_width;
  s.plot_height = o.page_height;
  s.max_width = s.max_height = kMaxPageInches;
  s.steps_per_unit_x = s.steps_per_unit_y = kPageStepsPerInch;
  s.origin_x = s.origin_y = 0.0;
  s.scale_plotted = o.scale_plotted;
  s.scale_drawing = o.scale_drawing;
  // Here the area goes the other way, from the settings back to the options, to be the starting
  // area of the next export.
  o.area_kind = s.area_kind;
  std::memcpy(o.area, s.area, sizeof o.area);
}

// ---- The drawing pass --------------------------------------------------------------------

namespace {

// State shared by the hooks during one pass. Its pointers refer to the writer and the prologue of
// the running build_page_description, so it is cleared before that function returns.
struct PassState {
  PageDescriptionWriter* writer = nullptr;
  const std::string* prologue = nullptr;
  double window[4] = {};
  double steps_per_unit = 1.0;  // device steps per drawing unit
  int colour = 7;               // resolved drawing colour; negative: not drawn
  int layer = 0;
  int suppress = 0;             // the entity went out whole: its device output is dropped
  int in_polygon = 0;
  int hidden = 0;  // hidden lines removed: every entity goes as the stage's visible pieces
};
PassState s_pass;

// A negative result means that the entity is not drawn. With colour by layer and a layer colour of
// -3, the colour is first 3 and then -3. A layer outside the table counts as colour 7, as do
// colour 0 and colours outside 1 to 255.
int resolved_colour(int colour, int layer) {
  int layer_colour = 7;
  if (layer >= 0 && static_cast<std::size_t>(layer) < g_layer_colours.size()) layer_colour = g_layer_colours[layer];
  if (layer_colour == kLayerColourFrozen) return -1;
  int c = colour;
  if (c == kColourByLayer) c = std::abs(layer_colour);
  else if (c == 0) c = 7;
  if (c < 1 || c > 255) c = 7;
  if (layer_colour < 0) c = -c;
  return c;
}

int effective_linetype_index() {
  const std::uint16_t t = g_effective_linetype;
  if (t == kNoLinetype) return 0;
  // With the high bit set, the other bits hold the complement of a layer number and the linetype
  // is that layer's. The value 0xFFFE gives layer 1. A layer without a record gives linetype 0.
  if (t & 0x8000) {
    const int layer = ~t & 0x7fff;
    return get_layer_record(layer) ? g_layer_record.linetypeIndex : 0;
  }
  return t;
}

// Hands the writer the present colour, layer and linetype, and is called before output of every
// kind. The record lookups fill shared globals, so names and dashes are copied out of one record
// before another lookup can overwrite it.
void update_pen() {
  PageDescriptionWriter& w = *s_pass.writer;
  const int linetype = effective_linetype_index();
  std::string layer_name = get_layer_record(s_pass.layer) ? g_layer_record.name : "";
  std::string linetype_name;
  std::vector<double> dashes;
  int alignment = 'A';
  if (get_linetype_record(linetype)) {
    linetype_name = g_linetype_record.name;
    const int n = std::min<int>(g_linetype_record.dashCount, kCoreMaxDashes);
    // Dash lengths are multiplied by the global linetype scale and stay in drawing units: a length
    // of 0.5 under a scale of 2 is passed on as 1.
    for (int i = 0; i < n; ++i) dashes.push_back(g_linetype_record.dashLengths[i] * g_global_linetype_scale);
    alignment = g_linetype_record.alignment;
  }
  w.pen(s_pass.colour, s_pass.layer, layer_name, linetype, linetype_name, dashes, alignment);
}

bool linetype_is_continuous() {
  const int linetype = effective_linetype_index();
  // A linetype without a record counts as continuous, in line with update_pen, which then passes
  // no dashes.
  return !get_linetype_record(linetype) || g_linetype_record.dashCount == 0;
}

// An entity that can go out whole: flat in the world's plan outside blocks, seen by a view
// that looks down on that plan without perspective (its display matrix turns about z at most).
bool plain_plan_entity() {
  const EntityRecord& e = g_current_entity;
  const ViewportRecord* v = g_current_viewport;
  if (!v || (v->world_to_display.flags & kMatrixOutOfPlaneBits) || (v->view_mode & kViewModePerspective)) return false;
  return g_block_draw_depth == 0 && e.thickness == 0.0 && std::fabs(e.extrusion.x) < 1e-12 &&
         std::fabs(e.extrusion.y) < 1e-12 && e.extrusion.z > 0.0;
}

// A point of the world's plan at the entity's elevation on the page, through the plotted view.
void page_point(double wx, double wy, double* x, double* y) {
  // The window's corner is taken off after the view transform, then the rest is scaled to steps. A
  // display x of 5 with the window starting at 2 and 300 steps a unit lands on 900.
  Point3 d{wx, wy, g_current_entity.elevation};
  transform_point(d, d, g_current_viewport->world_to_display, 1);
  *x = (d.x - s_pass.window[0]) * s_pass.steps_per_unit;
  *y = (d.y - s_pass.window[1]) * s_pass.steps_per_unit;
}

// The angle (degrees) by which the plotted view turns the plan.
double page_turn_degrees() {
  const TransformMatrix& m = g_current_viewport->world_to_display;
  // The first column of the matrix is where the plan's x axis goes. If it is (0, 1), the view
  // turns the plan by 90 degrees.
  return std::atan2(m.m[1][0], m.m[0][0]) * 180.0 / M_PI;
}

// False means that nothing was written and the entity must come as vectors instead. A circle keeps
// 0 to 360 whatever the view's turn, while an arc from 30 degrees in a view turned by 90 starts at
// 120.
bool write_whole_arc() {
  const EntityRecord& e = g_current_entity;
  if (!plain_plan_entity() || !linetype_is_continuous()) return false;
  double a1 = 0.0, a2 = 360.0;
  if (e.type == kCoreArc) {
    const double turn = page_turn_degrees();
    a1 = e.start_angle * 180.0 / M_PI + turn;
    a2 = e.end_angle * 180.0 / M_PI + turn;
  }
  update_pen();
  double x, y;
  page_point(e.centre.x, e.centre.y, &x, &y);
  s_pass.writer->arc(x, y, e.radius * s_pass.steps_per_unit, a1, a2);
  return true;
}

// The text as the page shows it: the control sequences "%%%" (a percent sign) and "%%nnn" (the
// character of that code) decoded; false for any other sequence (a formatting switch or a
// special glyph, which only the vector text shows).
bool decode_text_sequences(const std::string& text, std::string* out) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "%%") != 0) {
      decoded += text[i++];
      continue;
    }
    if (i + 2 < text.size() && text[i + 2] == '%') {
      decoded += '%';
      i += 3;
      continue;
    }
    std::size_t j = i + 2;
    int code = 0;
    while (j < text.size() && j < i + 5 && text[j] >= '0' && text[j] <= '9') code = code * 10 + (text[j++] - '0');
    if (j == i + 2 || code < 1 || code > 255) return false;
    decoded += static_cast<char>(code);
    i = j;
  }
  *out = decoded;
  return true;
}

// The seven-character escapes "\U+XXXX" of a text replaced by the characters they name, as
// UTF-8 (the page's conversion then gives them their single-byte codes, or '?').
std::string expand_unicode_escapes(const std::string& text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    // The length is tested first, so the seven characters can be read without running past the
    // end. Code 0 is not taken as an escape and its characters stay as typed.
    bool escape = i + 7 <= text.size() && text[i] == '\\' && (text[i + 1] == 'U' || text[i + 1] == 'u') && text[i + 2] == '+';
    for (int k = 3; escape && k < 7; ++k) {
      const int d = hex(text[i + static_cast<std::size_t>(k)]);
      if (d < 0) escape = false;
      else code = code * 16 + static_cast<std::uint32_t>(d);
    }
    if (!escape || code == 0) {
      out += text[i++];
      continue;
    }
    // The code decides the number of bytes: 00E9 becomes the two bytes C3 A9, and 20AC the three
    // bytes E2 82 AC. Four hexadecimal digits never need a fourth byte.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i += 7;
  }
  return out;
}

bool write_whole_text() {
  const EntityRecord& e = g_current_entity;
  if (!plain_plan_entity() || !e.text || !*e.text) return false;
  // Justified text, and text with either of these generation bits set, is left to the vectors.
  if (e.horizontal_justification != 0 || e.vertical_justification != 0 || (e.text_generation & 6)) return false;
  if (!get_text_style_record(e.text_style & 0xff)) return false;
  const std::string key = g_text_style_record.fontName;
  PageDescriptionWriter& w = *s_pass.writer;
  // A font the writer already has is used again. Otherwise the prologue must map the font name,
  // and a font without a mapping sends the text out as vectors.
  PageFont* font = w.findFont(key);
  if (!font) {
    PageFontMapping mapping;
    if (!find_page_font_mapping(*s_pass.prologue, key, &mapping)) return false;
    font = &w.font(key, mapping.name, mapping.never_reencode);
  }
  // Decoded sequences give single-byte codes; the rest of the text is UTF-8.
  std::string decoded;
  if (!decode_text_sequences(page_text_from_utf8(expand_unicode_escapes(e.text)), &decoded)) return false;
  // The pen and the text come after the last test that can refuse. Text drawn both whole and as
  // vectors would appear twice on the page.
  update_pen();
  double x, y;
  page_point(e.text_point.x, e.text_point.y, &x, &y);
  w.textLine(*font, decoded, x, y, e.text_height * s_pass.steps_per_unit,
             e.text_rotation * 180.0 / M_PI + page_turn_degrees(), e.width_factor, e.oblique_angle * 180.0 / M_PI);
  return true;
}

// Runs before the entity's own output. Layer, colour and the suppress mark are set before the
// early return, so an entity that is not tried whole does not inherit the mark of the one before.
void page_entity_begin(int, int layer, int colour, ObjectId) {
  s_pass.layer = layer;
  s_pass.colour = resolved_colour(colour, layer);
  s_pass.suppress = 0;
  // Hidden-line passes skip the whole form, because a complete circle would also show the parts
  // that faces cover.
  if (s_pass.colour < 0 || s_pass.hidden || !view_shows_current_entity(g_current_viewport)) return;
  switch (g_current_entity.type) {
    case kCoreCircle:
    case kCoreArc: s_pass.suppress = write_whole_arc() ? 1 : 0; break;
    case kCoreText: s_pass.suppress = write_whole_text() ? 1 : 0; break;
    default: break;
  }
}

void page_entity_end(int) { s_pass.suppress = 0; }

void page_device_output(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  // Vectors of an entity already written whole end here, as do those of an entity with a negative
  // colour.
  if (s_pass.colour < 0 || s_pass.suppress) return;
  PageDescriptionWriter& w = *s_pass.writer;
  switch (what) {
    case kDeviceVector:
      update_pen();
      w.segment(a, b, c, d);
      break;
    case kDevicePolygonBegin:
      update_pen();
      w.beginPolygon();
      s_pass.in_polygon = 1;
      break;
    case kDevicePolygonEdge:
      // Edges count only between a begin and an end. An edge brings one vertex in its first two
      // values, while a vector brings both of its ends in all four.
      if (s_pass.in_polygon) w.polygonVertex(a, b);
      break;
    case kDevicePolygonEnd:
      if (s_pass.in_polygon) w.endPolygon();
      s_pass.in_polygon = 0;
      break;
    default: break;
  }
}

std::string user_name() {
  for (const char* variable : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(variable); v && *v) return v;
  return "unknown";
}

}  // namespace

// Returns 0 with the page in the output string, -1 when there is no usable area or scale, and -2
// when the drawing pass did not finish. In the two failing cases the output string is not touched.
// The geometry is filled in for 0 and -2.
int build_page_description(const PlotSettings& settings, const std::string& prologue_text, const std::string& title,
                           std::string* out, PlotGeometry* geometry) {
  PlotSettings s = settings;
  PlotGeometry g;
  PlotAreaSources sources = current_plot_area_sources();
  if (s.area_kind == 'V') {
    // The named view's window; a view gone since it was chosen leaves no area (-1).
    char view[sizeof s.area + 1] = {};
    std::memcpy(view, s.area, sizeof s.area);
    sources.has_view = named_view_window(view, sources.view, &sources.named_view);
  }
  compute_plot_transform(s, sources, 2, 0, &g);
  // Written as a negated comparison, the test also turns away a scale that is not a number.
  if (!(g.scale > 0.0) || g.steps_x <= 0 || g.steps_y <= 0) return -1;
  if (geometry) *geometry = g;

  PageDescriptionWriter w;
  w.setOffset(g.offset_x, g.offset_y);
  PageDescriptionWriter::HeaderInfo info;
  info.title = title;
  info.creator = std::string("Tracery ") + TRACERY_VERSION_TEXT;
  info.user = user_name();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.year = local.tm_year + 1900;
  info.month = local.tm_mon + 1;
  info.day = local.tm_mday;
  info.width_points = static_cast<int>(g.steps_x * kPagePointsPerStep + 0.5);
  info.height_points = static_cast<int>(g.steps_y * kPagePointsPerStep + 0.5);
  w.header(info);
  std::vector<std::string> extra;
  // A prologue without this section does not stop the export. A message is shown, and a line made
  // from another message takes the section's place on the page.
  if (!prologue_section_lines(prologue_text, "PROCS", &extra)) {
    print_message(msg(1), "PROCS");
    print_message("\n");
    char comment[256];
    std::snprintf(comment, sizeof comment, msg(2), "PROCS");
    extra.push_back(comment);
  }
  w.prologue(extra, g.steps_x, g.steps_y);

  s_pass = PassState{};
  s_pass.writer = &w;
  s_pass.prologue = &prologue_text;
  for (int i = 0; i < 4; ++i) s_pass.window[i] = g.window[i];
  s_pass.steps_per_unit = g.scale * s.steps_per_unit_x;
  s_pass.hidden = (s.flags & kPlotHideLines) != 0;
  // The display's fill code is global, so it is kept here and put back after the last part,
  // whether or not the drawing finished.
  const std::int16_t fill_code = g_polygon_fill_code;
  g_polygon_fill_code = 2;  // polygons arrive as begin, edges, end
  const double scale_x = g.scale * s.steps_per_unit_x, scale_y = g.scale * s.steps_per_unit_y;
  std::vector<SheetPlotPart> parts = sheet_plot_parts(g, scale_x, scale_y);
  int done = draw_plot_view_through(s, g, page_device_output, page_entity_begin, page_entity_end);
  // The model through each viewport of a sheet, on its part of the page and clipped to it.
  for (SheetPlotPart& part : parts) {
    // The test stands at the top of the loop, so a part that fails still has its clip closed and
    // the offset restored before the loop ends.
    if (!done) break;
    const std::int32_t ox = static_cast<std::int32_t>(std::lround(part.window.offset_x));
    const std::int32_t oy = static_cast<std::int32_t>(std::lround(part.window.offset_y));
    const double* pw = part.window.window;
    w.setOffset(g.offset_x + ox, g.offset_y + oy);
    // The clip starts at the part's own corner, since the offset has just moved there. A window 4
    // units wide at 300 steps a unit is clipped at 1200 steps.
    w.beginClip(0, 0, static_cast<std::int32_t>(std::lround((pw[2] - pw[0]) * part.window.scale_x)),
                static_cast<std::int32_t>(std::lround((pw[3] - pw[1]) * part.window.scale_y)));
    // The hooks need the part's own window, scale and hidden-line setting. With the sheet's
    // values, whole arcs and texts would land away from the vectors around them.
    for (int i = 0; i < 4; ++i) s_pass.window[i] = pw[i];
    s_pass.steps_per_unit = part.window.scale_x;
    s_pass.hidden = part.viewport.hide;
    done = draw_sheet_viewport_through(s, g, part, page_device_output, page_entity_begin, page_entity_end);
    w.endClip();
    w.setOffset(g.offset_x, g.offset_y);
  }
  g_polygon_fill_code = fill_code;
  // Clears the pointers to the local writer and prologue before the writer goes out of scope.
  s_pass = PassState{};
  if (!done) return -2;
  w.trailer();
  *out = std::move(w.text());
  return 0;
}

// ---- The command -------------------------------------------------------------------------

namespace {

// The command line's version of the answer reader. A cancel leaves the buffer unwritten, so
// callers test the result before they look at the answer.
int command_line_reader(const char* prompt, char* out, std::size_t size, void*) {
  print_message("%s", prompt);
  const int r = read_answer_result(kAnswerText);
  if (r == kInputCancelled) return kPlotAnswerCancelled;
  if (size == 0) return 0;
  const char* text = r == kInputEmpty ? "" : g_input_buffer;
  // Longer input is cut to leave room for the closing zero: a buffer of 512 holds at most 511
  // characters.
  const std::size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return 0;
}

int write_text(Stream* stream, void* context) {
  const std::string& text = *static_cast<const std::string*>(context);
  if (text.empty()) return 0;
  // Records are one byte long, so the count written can be compared directly with the text's
  // length. A short write returns 1, which reports a failure.
  return write_records(text.data(), 1, text.size(), stream) == text.size() ? 0 : 1;
}

int export_handler(int, const char*) {
  export_eps_command();
  return kCommandDone;
}

}  // namespace

// Returns -1 when the prologue cannot be read and 0 in all other cases, a cancel or a failed write
// included. The file is touched only after the whole page has been built, so a stopped drawing
// leaves an earlier file as it was.
int export_eps_command() {
  std::string prologue_text, prologue_path;
  if (read_prologue_file(&prologue_text, &prologue_path) != 0) {
    print_message(msg(5), kPrologueFileName);
    print_message("\n");
    return -1;
  }
  PageExportOptions& o = g_page_export_options;
  const char* drawing = drawing_is_unnamed() ? nullptr : g_drawing_name;
  if (o.first_use) reset_page_export_options(o, drawing);
  // The questions and the page work on a copy, so the drawing's own plot settings are not changed
  // by an export.
  PlotSettings s = g_plot_settings;
  if (ask_page_export_options(o, s, drawing, command_line_reader, nullptr) != 0) return 0;
  apply_page_export_options(o, s);
  if (o.preview) print_message("%s\n", msg(8));

  std::string path = o.file_name;
  if (!has_extension(path)) path += std::string(".") + kPageFileExtension;
  std::string text;
  PlotGeometry g;
  // The cancel poll is set for the drawing alone and taken away before any result is looked at, so
  // no way out leaves it behind.
  g_plot_cancel_poll = poll_cancel;
  const int built = build_page_description(s, prologue_text, path, &text, &g);
  g_plot_cancel_poll = nullptr;
  if (built == -1) {
    print_message("%s\n", lookup_message(kAreaGroup, 10));
    return 0;
  }
  if (built == -2) {
    print_message("%s\n", msg(9));
    return 0;
  }
  // Here the message is just a notice and the file is still written, unlike the same message
  // above, which ends the export.
  if (g.no_extents) print_message("%s\n", lookup_message(kAreaGroup, 10));
  ReplaceOutcome outcome;
  const int step = replace_file_safely(path.c_str(), nullptr, write_text, &text, &outcome);
  // A result that stopped at the directory sync is accepted like a full success. Other results
  // show the system's reason for the failure.
  if (step != kReplaceDone && step != kReplaceDirectorySync) {
    print_message(msg(14), path.c_str(), std::strerror(outcome.error));
    print_message("\n");
    g_input_pending = 1;
    return 0;
  }
  print_message(msg(29), path.c_str());
  print_message("\n");
  return 0;
}

void install_export_eps_command() { set_command_handler(kExportEpsCommandNumber, export_handler); }

void reset_page_description_export_state() {
  g_page_export_options = PageExportOptions{};
  s_pass = PassState{};
}
TR_REGISTER_STATE_RESET(reset_page_description_export_state, kResetRankProgram);

}  // namespace tracery
