/*
 * Draws previews of hatch patterns and hatch styles into the image tiles of a dialog. A pattern's
 * line families are read from a pattern file, scaled to the tile, laid over boxes made of segments
 * and cut into spans by the hatch generator, and the spans are drawn as image lines. Both drawing
 * functions share the same scaling, density test and span drawing, and keep no state between
 * calls. The geometry is in pixels with y running upwards and is turned over as the lines are
 * drawn. The image is begun, given its background, drawn on and ended within one call.
 */
#include "dialogs/hatch_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "commands/create/hatch_generation.h"
#include "platform/dialog_tiles.h"

namespace tracery {

namespace {

// Crossings nearer than this (pixels) count as one.
constexpr double kPictureTolerance = 1e-3;
constexpr double kStyleAngle = 0.7853981633974483;  // the style pictures' default lines
// The style pictures' default line spacing, as a part of the shorter side.
constexpr double kStyleSpacingPart = 0.09;

HatchPiece segment(int32_t ordinal, double x1, double y1, double x2, double y2) {
  HatchPiece p;
  p.kind = HatchPiece::kSegment;
  p.ordinal = ordinal;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  return p;
}

// The sides run as a closed loop. The ordinal is raised before use and the caller carries it on,
// so no two segments share one: three boxes on one counter get 1 to 12.
void add_box(std::vector<HatchPiece>* pieces, int32_t* ordinal, double x0, double y0, double x1, double y1) {
  pieces->push_back(segment(++*ordinal, x0, y0, x1, y0));
  pieces->push_back(segment(++*ordinal, x1, y0, x1, y1));
  pieces->push_back(segment(++*ordinal, x1, y1, x0, y1));
  pieces->push_back(segment(++*ordinal, x0, y1, x0, y0));
}

// The distance between neighbouring lines of the family.
double spacing_of(const PatternLineFamily& f) {
  // (nx, ny) is the unit normal of the lines, so the part of the offset along the lines drops out:
  // at angle 0 with offset (0.1, 0.25) and y_factor 1 the spacing is 0.25.
  const double nx = std::sin(f.angle), ny = -std::cos(f.angle);
  return std::fabs(nx * f.offset_x + ny * f.offset_y * f.y_factor);
}

// The largest period of the families: line spacing or dash pattern length.
double period_of(const std::vector<PatternLineFamily>& families) {
  double period = 0.0;
  for (const PatternLineFamily& f : families) {
    double dashes = 0.0;
    // Gaps are negative lengths, so sizes are summed: dashes of 0.5 and -0.25 repeat after 0.75.
    for (int i = 0; i < f.dash_count && i < kPatternMaxDashes; ++i) dashes += std::fabs(f.dashes[i]);
    period = std::max({period, spacing_of(f), dashes});
  }
  return period;
}

// Scales the families to the picture: the largest period kPictureRepeats times across the side.
bool fit_to_picture(std::vector<PatternLineFamily>* families, int side) {
  const double period = period_of(*families);
  // The negated test also catches a NaN period; a zero one would divide by zero in the scale.
  if (!(period > 0.0) || !std::isfinite(period) || side <= 0) return false;
  // With side 100 and period 0.5 the scale is 100 / (4 * 0.5) = 50, so one period covers 25
  // pixels.
  scale_and_turn_families(families, side / (kPictureRepeats * period), 0.0, 0.0, 0.0);
  return true;
}

bool too_dense(const std::vector<PatternLineFamily>& families) {
  for (const PatternLineFamily& f : families)
    if (!(spacing_of(f) >= kPictureDenseSpacing)) return true;
  return false;
}

// The spans of the families over the pieces as lines of the image (its y runs downwards).
int draw_spans(const std::vector<HatchPiece>& pieces, std::vector<PatternLineFamily> families, int style, int h) {
  HatchPatternTable table;
  table.families = std::move(families);
  std::vector<HatchSpan> spans;
  if (generate_hatch_spans(pieces, table, style, kPictureTolerance, &spans, nullptr) != kHatchSpansDone) return 0;
  // Row 0 is the top of the image: in a picture 100 high, y 0 goes to row 99 and y 99 to row 0.
  for (const HatchSpan& s : spans)
    dialog_image_line(static_cast<int>(std::lround(s.x1)), static_cast<int>(std::lround(h - 1 - s.y1)),
                      static_cast<int>(std::lround(s.x2)), static_cast<int>(std::lround(h - 1 - s.y2)),
                      kPictureLineColour);
  return static_cast<int>(spans.size());
}

}  // namespace

int read_picture_families(const char* name, std::vector<PatternLineFamily>* out) {
  out->clear();
  PatternAnswer answer;
  if (!name || parse_pattern_answer(name, &answer) != 0 || !answer.name[0] || answer.user_defined) return 0;
  PatternFile file;
  int found = find_pattern_in_file(&file, kStandardPatternFile, answer.name, 0);
  // The pattern's own file is tried when the standard file lacks the name, and then only if the
  // name is allowed as a file name.
  if (found == 0 && pattern_file_name_allowed(answer.name)) found = find_pattern_in_file(&file, answer.name, answer.name, 0);
  if (found != 1) {
    close_pattern_file(&file);
    return 0;
  }
  PatternFileError error;
  if (!read_pattern_families(&file, out, &error)) {
    close_pattern_file(&file);
    out->clear();
    return 0;
  }
  return 1;
}

int draw_pattern_picture(TileDialog* dialog, const char* key, std::vector<PatternLineFamily> families, bool as_given) {
  int w = 0, h = 0;
  dialog_tile_size(dialog, key, &w, &h);
  dialog_image_begin(dialog, key);
  dialog_image_fill(0, 0, w, h, kPictureBackground);
  int drawn = 0;
  // as_given skips the scaling. The density test has to come after it, because it compares pixels.
  if (!families.empty() && w > 1 && h > 1 && (as_given || fit_to_picture(&families, std::min(w, h)))) {
    if (too_dense(families)) {
      dialog_image_fill(0, 0, w, h, kPictureLineColour);
      drawn = -1;
    } else {
      std::vector<HatchPiece> pieces;
      int32_t ordinal = 0;
      add_box(&pieces, &ordinal, 0.0, 0.0, w - 1.0, h - 1.0);
      drawn = draw_spans(pieces, std::move(families), 2, h);
    }
  }
  dialog_image_end();
  return drawn;
}

void draw_hatch_style_picture(TileDialog* dialog, const char* key, int style, std::vector<PatternLineFamily> families) {
  int w = 0, h = 0;
  dialog_tile_size(dialog, key, &w, &h);
  dialog_image_begin(dialog, key);
  dialog_image_fill(0, 0, w, h, kPictureBackground);
  if (w > 8 && h > 8) {
    const int side = std::min(w, h);
    // The plain lines replace families that are missing, cannot be scaled or are too dense. A side
    // of 100 gives them a spacing of 9 pixels; a side of 20 would give 1.8, so the lower limit of
    // 2 applies.
    if (families.empty() || !fit_to_picture(&families, side) || too_dense(families))
      families = user_defined_families(kStyleAngle, std::max(kPictureDenseSpacing * 2, side * kStyleSpacingPart), 0);
    // Three boxes, each a fifth of the side inside the one around it.
    std::vector<HatchPiece> pieces;
    int32_t ordinal = 0;
    // In a 100 by 100 tile the step is 20, and the boxes run from 1 to 98, 21 to 78 and 41 to 58.
    const double step = side / 5.0;
    for (int i = 0; i < 3; ++i) {
      const double x0 = 1.0 + i * step, y0 = 1.0 + i * step, x1 = w - 2.0 - i * step, y1 = h - 2.0 - i * step;
      add_box(&pieces, &ordinal, x0, y0, x1, y1);
      const int ix0 = static_cast<int>(x0), iy0 = h - 1 - static_cast<int>(y1), ix1 = static_cast<int>(x1),
                iy1 = h - 1 - static_cast<int>(y0);
      dialog_image_line(ix0, iy0, ix1, iy0, kPictureLineColour);
      dialog_image_line(ix1, iy0, ix1, iy1, kPictureLineColour);
      dialog_image_line(ix1, iy1, ix0, iy1, kPictureLineColour);
      dialog_image_line(ix0, iy1, ix0, iy0, kPictureLineColour);
    }
    // The three boxes go to the generator in one call, since a style differs from another by how
    // it treats boxes inside boxes.
    draw_spans(pieces, std::move(families), std::clamp(style, 0, 2), h);
  }
  dialog_image_end();
}

}  // namespace tracery
