#include "annotation/shape_entity_services.h"

#include <cstring>

#include "annotation/font_services.h"
#include "annotation/shape_font_file.h"
#include "entities/shape_entity.h"
#include "foundation/base_services.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

constexpr size_t kShapeFileNameSize = 260;

// The style's shape file made the current main font; null when the record cannot be read, is
// no shape file or names no file that loads.
const VectorFont* shape_file_font(ObjectId style) {
  if (style.isNull()) return nullptr;
  DbObjectFacade* record = nullptr;
  if (open_object(&record, style, 0, 0) != StatusOk || !record) return nullptr;
  char name[kShapeFileNameSize] = "";
  TableRecordImpl* impl = table_record_impl_of(record);
  if (impl && impl->recordKind() == RecordKind::TextStyle) {
    auto* text_style = static_cast<TextStyleRecordImpl*>(impl);
    if (text_style->shapeFile && text_style->fontFileName)
      copy_text_bounded(name, text_style->fontFileName, sizeof name - 1);
  }
  record->close();
  if (!name[0] || load_font_by_name(name, sizeof name, kWantShapeFile, 0) == 0) return nullptr;
  return current_main_font();
}

}  // namespace

int shape_file_glyph_range(ObjectId style, int* first, int* last) {
  const VectorFont* font = shape_file_font(style);
  if (!font) return 0;
  *first = font->first;
  *last = font->last;
  return 1;
}

int shape_file_glyph_name(ObjectId style, int number, char* out, int size) {
  if (size <= 0) return 0;
  out[0] = '\0';
  const VectorFont* font = shape_file_font(style);
  if (!font) return 0;
  size_t length = 0;
  const std::uint8_t* definition = find_glyph_definition(*font, number, &length);
  if (!definition || length == 0) return 0;
  // The definition begins with the glyph's name, ended by a zero byte within the definition.
  size_t n = 0;
  while (n < length && definition[n] != 0) ++n;
  if (n == length || n == 0) return 0;
  const size_t kept = n < static_cast<size_t>(size - 1) ? n : static_cast<size_t>(size - 1);
  std::memcpy(out, definition, kept);
  out[kept] = '\0';
  return 1;
}

void install_shape_entity_services() {
  g_shape_entity_services.glyph_range = shape_file_glyph_range;
  g_shape_entity_services.glyph_name = shape_file_glyph_name;
}

}  // namespace tracery
