/*
 * Turns text-style records flagged as shape files into loaded fonts, looks shapes up by name, and
 * registers new files as records. Loading goes through the font module, and the font handed back
 * is whatever it then holds as the current main font. A search therefore loads the files one after
 * another in table order and leaves the last one visited as the main font.
 */
#include "annotation/shape_files.h"

#include <algorithm>
#include <cstring>

#include "annotation/font_services.h"
#include "foundation/text_utils.h"

namespace tracery {

namespace {
// A glyph name is at most 249 bytes.
constexpr size_t kGlyphNameSize = 250;
}  // namespace

const VectorFont* shape_file_of_record(const CoreTextStyleRecord& record) {
  if ((record.flags & kCoreRecordErased) || !(record.flags & kStyleShapeFile)) return nullptr;
  char name[kCoreFontNameSize];
  // The load gets a copy because it may write the name of the file it found into the buffer.
  copy_text_bounded(name, record.fontName[0] ? record.fontName : record.name, sizeof name - 1);
  if (!name[0] || load_font_by_name(name, sizeof name, kWantShapeFile, 0) == 0) return nullptr;
  return current_main_font();
}

const char* shape_file_name(const CoreTextStyleRecord& record) {
  return record.fontName[0] ? record.fontName : record.name;
}

int shape_glyph_name(const VectorFont& font, int number, char* out, size_t size) {
  if (size == 0) return 0;
  size_t length = 0;
  const std::uint8_t* definition = find_glyph_definition(font, number, &length);
  if (!definition || length == 0 || definition[0] == 0) return 0;
  size_t n = 0;
  while (n < length && definition[n] != 0) ++n;
  if (n == length) return 0;
  // One byte is held back for the ending zero: a 300-byte name in a 250-byte buffer keeps 249.
  const size_t kept = std::min(n, size - 1);
  std::memcpy(out, definition, kept);
  out[kept] = '\0';
  return 1;
}

int find_loaded_shape(const char* upper_name, int* number, int* style_index, bool skip_dependent) {
  return for_each_shape_file([&](int index, const CoreTextStyleRecord& record, const VectorFont& font) {
    if (skip_dependent && std::strchr(record.name, '|')) return 0;
    // Glyph 0 is passed over, since its definition is the font's header and its name is not a
    // shape's.
    for (int n = std::max(font.first, 1); n <= font.last; ++n) {
      char glyph[kGlyphNameSize];
      if (!shape_glyph_name(font, n, glyph, sizeof glyph)) continue;
      upcase_in_place(glyph);
      if (std::strcmp(glyph, upper_name) != 0) continue;
      *number = n;
      *style_index = index;
      return 1;
    }
    return 0;
  });
}

int load_shape_file_record(const char* file_name, int load_flags) {
  char name[kCoreFontNameSize];
  copy_text_bounded(name, file_name, sizeof name - 1);
  strip_font_extensions(name);
  // The font module may answer the name of the file it found; the record keeps the name asked.
  char found[kCoreFontNameSize];
  copy_text_bounded(found, name, sizeof found - 1);
  if (!name[0] || load_font_by_name(found, sizeof found, kWantShapeFile | load_flags, 0) == 0) return -1;
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  if (!table) return -1;
  const int count = table_record_count(table);
  int index = -1;
  // A live record of the same name, whatever its case, is reused, so loading a file twice gives
  // the same index.
  for (int i = 0; i < count && index < 0; ++i) {
    CoreTextStyleRecord record;
    if (get_table_record(table, i, &record) && !(record.flags & kCoreRecordErased) &&
        (record.flags & kStyleShapeFile) && compare_nocase(shape_file_name(record), name) == 0)
      index = i;
  }
  for (int i = 0; i < count && index < 0; ++i) {
    CoreTextStyleRecord record;
    if (get_table_record(table, i, &record) && (record.flags & kCoreRecordErased)) index = i;
  }
  // An index equal to the count asks for a new record behind the last one.
  if (index < 0) index = count;
  CoreTextStyleRecord record;
  record.flags = kStyleShapeFile;
  copy_text_bounded(record.name, name, sizeof record.name - 1);
  copy_text_bounded(record.fontName, name, sizeof record.fontName - 1);
  if (put_table_record(table, index, &record) != StatusOk) return -1;
  return index;
}

}  // namespace tracery
