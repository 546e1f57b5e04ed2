#include "annotation/text_entity_services.h"

#include <cmath>
#include <cstring>
#include <string>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_output.h"
#include "bridge/table_buffers.h"
#include "drawing/header_globals.h"
#include "entities/paragraph_layout.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

constexpr size_t kStyleFontNameSize = 260;
// The style's own flag of a shape file, kept beside the vertical flag in the flags answered.
constexpr int kStyleShapeFileBit = 1;

// The style's font file name and flags; false when the record cannot be read. A null style
// stands for the standard style.
bool style_font(ObjectId style, char* name, size_t size, int* flags) {
  *flags = 0;
  copy_text_bounded(name, kDefaultCoreFontName, size - 1);
  if (style.isNull()) return true;
  DbObjectFacade* record = nullptr;
  if (open_object(&record, style, 0, 0) != StatusOk || !record) return false;
  TableRecordImpl* impl = table_record_impl_of(record);
  const bool ok = impl && impl->recordKind() == RecordKind::TextStyle;
  if (ok) {
    auto* text_style = static_cast<TextStyleRecordImpl*>(impl);
    if (text_style->fontFileName && *text_style->fontFileName)
      copy_text_bounded(name, text_style->fontFileName, size - 1);
    *flags = (text_style->vertical ? kTextStyleVertical : 0) | (text_style->shapeFile ? kStyleShapeFileBit : 0);
  }
  record->close();
  return ok;
}

}  // namespace

int text_style_flags(ObjectId style) {
  char name[kStyleFontNameSize];
  int flags = 0;
  return style_font(style, name, sizeof name, &flags) ? flags : -1;
}

// A shape-file style's font is loaded as the shape file it is; any other as a text font.
static int style_font_kind(int flags) { return (flags & kStyleShapeFileBit) ? kWantShapeFile : kWantTextFont; }

int measure_text_in_style(const char* text, ObjectId style, double height, double width_factor, double oblique,
                          int generation, int, TextBox* box) {
  *box = TextBox{};
  if (!text) return -1;
  char name[kStyleFontNameSize];
  int flags = 0;
  if (!style_font(style, name, sizeof name, &flags)) return -1;
  if (load_font_by_name(name, sizeof name, style_font_kind(flags), 0) == 0) return -1;
  if (text_extents(text, height, 0, -1, 0) != 0) return 0;  // nothing to measure: an empty box
  const double* e = g_text_output.extents;  // min x, max x, min y, max y at width 1, upright
  // The placement of the measuring pass: the width factor stretches x, the obliquing angle
  // slants it with y, and the generation flags mirror.
  const double slant = std::tan(oblique);
  const double xs[2] = {e[0], e[1]}, ys[2] = {e[2], e[3]};
  TextBox out{1e10, -1e10, 1e10, -1e10};
  for (double x : xs) {
    for (double y : ys) {
      double px = (x + y * slant) * width_factor;
      double py = y;
      if (generation & kTextGenerationBackward) px = -px;
      if (generation & kTextGenerationUpsideDown) py = -py;
      out.min_x = std::fmin(out.min_x, px);
      out.max_x = std::fmax(out.max_x, px);
      out.min_y = std::fmin(out.min_y, py);
      out.max_y = std::fmax(out.max_y, py);
    }
  }
  *box = out;
  return 0;
}

namespace {

double main_font_descent(ObjectId style) {
  char name[kStyleFontNameSize];
  int flags = 0;
  if (!style_font(style, name, sizeof name, &flags) || load_font_by_name(name, sizeof name, style_font_kind(flags), 0) == 0) return 0.0;
  const VectorFont* font = current_main_font();
  return font ? font->below : 0.0;
}

// The core's mirror-text setting, so that the entities' own mirroring transforms agree with the
// mirror command.
int mirror_text_setting(DatabaseFacade*) { return g_mirror_text != 0 ? 1 : 0; }

}  // namespace

// A run of a paragraph text in its own fonts: the advance with or without its trailing blanks
// (pen-up moves counted), its height and the box of its strokes. The symbol runs are measured
// as the symbol codes of the glyph output.
ParagraphMeasureFont g_paragraph_measure_font;
void reset_paragraph_measure_state() { g_paragraph_measure_font = ParagraphMeasureFont{}; }
TR_REGISTER_STATE_RESET(reset_paragraph_measure_state, kResetRankProgram)

int paragraph_run_glyph_text(const char* text, int length, std::string* out) {
  out->assign(text ? text : "", text ? static_cast<size_t>(length > 0 ? length : 0) : 0);
  if (*out == kRunDegreeText) return *out = "%%d", 0;
  if (*out == kRunPlusMinusText) return *out = "%%p", 0;
  if (*out == kRunDiameterText) return *out = "%%c", 0;
  return 1;
}

int measure_paragraph_run(const char* text, int length, const TextRunState& state, int with_blanks, int vertical,
                          double* width, double* height, TextBox* box) {
  *width = *height = 0.0;
  *box = TextBox{};
  const char* wanted = *state.font_name ? state.font_name : kDefaultCoreFontName;
  ParagraphMeasureFont& kept = g_paragraph_measure_font;
  // The font made current for the last run of the same layout is still current.
  if (kept.serial != g_paragraph_layout_serial || kept.serial == 0 || std::strcmp(kept.name, wanted) != 0) {
    char name[kStyleFontNameSize];
    copy_text_bounded(name, wanted, sizeof name - 1);
    kept.serial = 0;
    if (load_font_by_name(name, sizeof name, kWantTextFont, 0) == 0) return 0;
    copy_text_bounded(kept.name, wanted, sizeof kept.name - 1);
    kept.serial = g_paragraph_layout_serial;
  }
  std::string measured;
  const int literal = paragraph_run_glyph_text(text, length, &measured);
  if (!with_blanks)
    while (!measured.empty() && measured.back() == ' ') measured.pop_back();
  if (measured.empty()) return 1;
  const double h = state.height;
  if (text_extents(measured.c_str(), h, 1, static_cast<int>(measured.size()), literal) != 0) return 1;
  const double* e = g_text_output.extents;  // min x, max x, min y, max y
  const double factor = state.width_factor * state.tracking;
  // Provisional: a column text is measured as characters stacked one line pitch each, until the
  // glyph output lays vertical styles out itself.
  *width = vertical ? h * state.width_factor : e[1] * factor;
  *height = vertical ? h * static_cast<double>(measured.size()) : h;
  *box = TextBox{e[0] * factor, e[1] * factor, e[2], e[3]};
  return 1;
}

void install_text_entity_services() {
  g_paragraph_run_measurer = measure_paragraph_run;
  g_text_entity_services.measure = measure_text_in_style;
  g_text_entity_services.style_flags = text_style_flags;
  g_text_entity_services.font_descent = main_font_descent;
  g_text_entity_services.mirror_text = mirror_text_setting;
}

}  // namespace tracery
