#pragma once
// The page-description export (command EXPORTEPS): the drawing, as the plot machinery places it
// on a virtual device of kPageStepsPerInch steps to the inch, written as an Encapsulated
// PostScript file. A short dialogue asks the file, the area, the preview, the unit, the scale
// and the page size; the answers persist for the session and fill a copy of the plot settings.
// The drawing is drawn once through the export's own output hooks: device lines become joined
// paths, filled polygons filled paths, circles and arcs whole arcs, texts whose font the
// prologue file's font map names strings of a page font; everything else goes out as vectors.
//
// The prologue file (kPrologueFileName, found along the support path) holds the font map in its
// section "*FONTS" (lines "BASENAME PageFontName [NOREENCODE]", ';' starting a comment) and the
// extra lines every page's prologue carries in its section "*PROCS".
//
// The file is built in memory and written in one replacement, so a failed or stopped export
// leaves the previous file (or none).
//
// The page shows the view plotted as the screen does (its direction, twist, target and
// perspective). When the plot settings ask for hidden lines, the drawing goes through the
// hidden-line stage and the page holds only what no face in front hides (every entity then goes
// as vectors); a failure of the stage fails the export and leaves the previous file.
//
// Provisional: no preview is written (there is no bitmap writer yet; the preview answers are
// taken, remembered, and a message says the file has none). Whole-entity output only for
// circles, arcs and left-aligned texts outside blocks, drawn in the world's plan with a
// continuous linetype and seen from above (a view along another direction, or in perspective,
// sends them as vectors too); polylines (their wide segments as filled polygons), attributes,
// fills named in extended data and embedded blocks go out as device vectors and polygons. No
// sheet viewports and no user list of prologue parts from the configuration.

#include <cstddef>
#include <string>
#include <vector>

#include "output/page_description_prologue.h"
#include "output/page_description_writer.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"

namespace tracery {

inline constexpr int kExportEpsCommandNumber = 162;
inline constexpr const char kPrologueFileName[] = "tracery.pro";
inline constexpr const char kPageFileExtension[] = "eps";
inline constexpr const char kDefaultPageFileName[] = "drawing";

struct PageSizeEntry {
  double width;  // in the unit of its table
  double height;
  char name[8];
};
inline constexpr int kPageSizeCount = 15;
// The table of a unit (0 inches, 1 millimetres).
const PageSizeEntry* page_size_table(int unit);

struct PageExportOptions {
  std::string file_name;
  std::string remembered_drawing;  // the drawing the file name was last defaulted for
  char area_kind = 'D';
  std::uint8_t area[32] = {};      // 'W': four doubles; 'V': the view name
  int preview = 0;                 // 0 none, 1 interchange hex lines, 2 TIFF image
  int preview_size_choice = 1;     // 1, 2, 3: 128, 256, 512 pixels
  int unit = 0;                    // 0 inches, 1 millimetres
  std::uint32_t flags = 0;         // kPlotScaleGiven: the scale below is used, else fitted
  double scale_plotted = 1.0;      // inches
  double scale_drawing = 1.0;      // drawing units
  double page_width = 7.5;         // inches
  double page_height = 10.5;
  std::string page_name;
  double user_width = 7.5;
  double user_height = 10.5;
  int first_use = 1;
};
extern PageExportOptions g_page_export_options;

double page_to_inches(const PageExportOptions& o, double value);
double page_from_inches(const PageExportOptions& o, double value);

// The defaults: file name the drawing's name (or kDefaultPageFileName), area 'D', page 7.5 by
// 10.5 inches under the user-size name, no preview, fitted, inches.
void reset_page_export_options(PageExportOptions& o, const char* drawing_name);
// The dialogue: 0 when every question was answered, -1 when one was cancelled (the answers
// given so far stay). Unusable answers are reported and asked again. drawing_name may be null
// (an unnamed drawing).
int ask_page_export_options(PageExportOptions& o, PlotSettings& s, const char* drawing_name,
                            PlotAnswerReader reader, void* context);
// The options into the settings (units, flags, page, 218-inch device of 300 steps per inch,
// origin 0, scale, area), and the settings' area answer back into the options.
void apply_page_export_options(PageExportOptions& o, PlotSettings& s);

// Builds the page of the current drawing with the settings: 0 with the text in out, -1 when
// the plot transformation failed, -2 when the pass was stopped. prologue_text is the prologue
// file's content.
int build_page_description(const PlotSettings& s, const std::string& prologue_text, const std::string& title,
                           std::string* out, PlotGeometry* geometry);

// The command body: 0, or -1 when the prologue file cannot be found.
int export_eps_command();
void install_export_eps_command();

void reset_page_description_export_state();

}  // namespace tracery
