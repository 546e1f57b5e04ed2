#pragma once
// The tables of older interchange files: each table is named by its record word (LAYER,
// LINETYPE, TEXT_STYLE, COORDINATE_SYSTEM, APP_NAME) and its records carry plain fields that go
// straight into the core's table records by index. A record of a name the drawing has replaces
// that record; a new name is appended. Every record is checked whole before it is stored: one
// name and one flags group, each field once, the fields without a default present, at most 12
// dashes, coordinate-system axes of unit length and perpendicular; once the tables are in, every
// text style's font files must be found. Failures print their message (group 158) and the caller
// reports the position.
#include <string>

namespace tracery {

class InterchangeGroupReader;

// 1 when name is the word of a table this reader knows.
int is_older_interchange_table(const char* name);

// Reads one table whose start word and name (group 2) were just read, up to its end word:
// 1 when read, 0 on failure (the message printed). A frozen layer of the name current_layer
// (null: none) is reported as a warning with its position.
int read_older_interchange_table(InterchangeGroupReader* reader, const char* name, const char* current_layer);

// At the end of a tables section that held older tables: the font files of every text style,
// in record order, main font (a shape file for a shape-file style) and second font. 1, or 0 at
// the first font that cannot be found (158:39 with its name).
int load_older_table_fonts();

// The current layer, text style and linetype named in an older header, made current after the
// tables: a missing layer is an error (a frozen one leaves the current layer as it is, since it
// cannot become current); a missing text style or linetype is created from the
// table's first record. Empty names are left alone. 0, or the header error number (5 the layer,
// 6 the text style, 12 the linetype).
struct OlderHeaderNames {
  std::string layer;
  std::string text_style;
  std::string linetype;
};
int apply_header_table_names(const OlderHeaderNames& names);

// 1 when both axes have unit length and are perpendicular.
int coordsys_axes_valid(const double x_axis[3], const double y_axis[3]);

}  // namespace tracery
