#pragma once
// The shape files loaded into the current drawing: the text-style records flagged as shape files,
// their glyphs by name, and the loading of a file as such a record. The shape command, its
// loader and the linetype definition reader's shape elements share them.
#include <cstddef>

#include "annotation/shape_font_file.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/font_style_record.h"

namespace tracery {

// The font of a shape-file record made the current main font: null when the record is erased,
// is no shape file or its file does not load.
const VectorFont* shape_file_of_record(const CoreTextStyleRecord& record);

// The file name a shape-file record keeps.
const char* shape_file_name(const CoreTextStyleRecord& record);

// The glyph's name in the font: 1 with it in out (size bytes, cut to fit), 0 when it has none.
int shape_glyph_name(const VectorFont& font, int number, char* out, size_t size);

// Calls visit (index, record, font) for every loaded shape file of the current drawing, in table
// order, until it answers non-zero: that answer, or 0.
template <typename Visit>
int for_each_shape_file(Visit visit) {
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  if (!table) return 0;
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    CoreTextStyleRecord record;
    if (!get_table_record(table, i, &record)) continue;
    const VectorFont* font = shape_file_of_record(record);
    if (!font) continue;
    const int rc = visit(i, record, *font);
    if (rc) return rc;
  }
  return 0;
}

// The glyph of the name (upper case) in the loaded shape files: 1 with its number and its file's
// record index, 0 when none has it. With skip_dependent, the files of attached drawings (records
// whose name holds the dependent-name separator) are passed over.
int find_loaded_shape(const char* upper_name, int* number, int* style_index, bool skip_dependent = false);

// Loads the font file as a shape file and keeps it as the drawing's shape-file record of that name
// (the first erased record, or a new one at the end, when there is none): the record's index, or
// -1 when the file does not load. The name keeps no font extension, so that the record is found
// again along the search path.
int load_shape_file_record(const char* file_name, int load_flags);

}  // namespace tracery
