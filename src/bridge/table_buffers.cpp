/*
 * Converts symbol table records between their object form and the fixed-size buffers the core
 * works with. write_core_form and read_core_form choose by record kind a pair of routines that
 * mirror each other field by field, so a change to one side needs the same change on the other.
 * Most pairs begin with write_head or read_head, which carry the flags, the name and the block
 * reference; font files handle their own. References to other records travel as table indices and
 * are turned back into ids against g_current_database. Failures of inner calls go to report_status
 * and do not change the status the two entry points return.
 */
#include "bridge/table_buffers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "api/facade.h"
#include "model/objects/block_record.h"
#include "model/values/dimension_variables.h"
#include "model/objects/table_record.h"

namespace tracery {

// The font a text style gets back when read_text_style receives an erased buffer.
const char* const kDefaultCoreFontName = "plain";

namespace {

// StatusOk passes silently. The file and line handed on are those of this helper, so the text in
// what is the part that tells one failing call from another.
void report_status(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

// The rest of the field is zeroed, so that buffers that hold the same values compare whole.
void copy_bounded(char* out, const char* text, size_t size) {
  // At most size - 1 characters are taken, so at least one zero byte always ends the field: with a
  // size of 32, a text of 40 characters keeps its first 31. A null text gives a field of zeros.
  // The size must be at least 1, since size - 1 would wrap round at 0.
  const size_t length = text ? strnlen(text, size - 1) : 0;
  if (length) std::memcpy(out, text, length);
  std::memset(out + length, 0, size - length);
}

// A buffer's text, terminated within its field.
template <size_t N>
const char* field_text(const char (&field)[N], char (&scratch)[N]) {
  // The shared N makes the compiler refuse a scratch array of another size than the field. The
  // result points into scratch and holds only until scratch is filled again.
  copy_bounded(scratch, field, N);
  return scratch;
}

// Replaces an owned record text (module memory) with a copy of the text.
void replace_record_text(char** owned, const char* text) {
  // The copy is taken before the old text is freed, so text may point into the very text it
  // replaces.
  char* copy = copy_record_text(text);
  if (text && !copy) report_status("copy_record_text(text)", StatusOutOfMemory);
  module_free(*owned);
  *owned = copy;
}

// Brings a masked flag down to exactly 0 or 1 whatever its position: bit(0x0A, 8) is 1, bit(0x0A,
// 4) is 0.
int bit(uint8_t flags, uint8_t mask) { return (flags & mask) ? 1 : 0; }

void write_head(TableRecordImpl* record, CoreRecordHead* head) {
  if (!record->isOpen()) report_status("record open", StatusNotOpen);
  // This is a plain assignment that discards what the buffer held, so the bits of a particular
  // record kind must be added with |= after write_head has run.
  head->flags = core_flags_of_record(record);
  // -1 stands for no reference, because 0 is a usable table index. It stays for a record that is
  // not dependent, and for a dependent one without an associated block.
  head->referenceIndex = -1;
  if (record->dependent()) {
    if (record->resolved() == 2) {
      head->referenceIndex = kUnresolvedReference;
    } else {
      // Only resolved state 0 may come without an associated block; state 1 promises that there is
      // one.
      TR_ASSERT(record->resolved() == 0 || !record->associatedId().isNull());
      if (!record->associatedId().isNull())
        head->referenceIndex = table_index_of_id(record->associatedId(), kTableCodeBlock);
    }
  }
  copy_bounded(head->name, record->storedName(), sizeof head->name);
}

void read_head(TableRecordImpl* record, const CoreRecordHead* head) {
  // The record is told of the modification before its first field changes, so the kind-specific
  // readers call read_head ahead of their own assignments.
  record->beginModify(1, 1, 64);
  set_table_record_core_flags(record, head->flags);
  if (record->dependent()) {
    // The reverse of write_head: the unresolved mark gives state 2, -1 gives state 0, and any
    // other index gives state 1 with the block found at that index. For a record that is not
    // dependent, referenceIndex is not looked at.
    if (head->referenceIndex == kUnresolvedReference) {
      record->setResolved(2);
    } else if (head->referenceIndex == -1) {
      record->setResolved(0);
    } else {
      ObjectId block;
      report_status("id_of_table_index(block)",
                    id_of_table_index(&block, head->referenceIndex, kTableCodeBlock, g_current_database));
      record->setResolved(1);
      record->setAssociatedId(block);
    }
  }
  char name[kCoreNameSize];
  field_text(head->name, name);
  const char* stored = record->storedName();
  // setName runs only when the name really differs, so putting back an otherwise edited buffer
  // does not count as a rename. A record without a name so far is treated as different.
  if (!stored || std::strcmp(stored, name) != 0) report_status("record->setName(name)", record->setName(name));
}

void write_block(BlockRecordImpl* block, CoreBlockRecord* out) {
  write_head(block, out);
  // Bits 1, 2, 4 and 8 are anonymous, has attribute definitions, reference and overlay, so an
  // overlay with attribute definitions adds 0x0A. The mask 0x0C used below therefore means
  // reference or overlay, and for those the index stored by write_head may be replaced by the
  // block's own.
  out->flags |= static_cast<uint8_t>((block->isAnonymous() ? 1 : 0) | (block->hasAttributeDefinitions() ? 2 : 0) |
                                     (block->isReference() ? 4 : 0) | (block->isOverlay() ? 8 : 0));
  // A reference marked as nesting itself (resolved state 2) carries the unresolved mark and is
  // not resolved; any other reference names itself.
  if ((out->flags & 0x0C) && !block->dependent() && block->resolved() == 2) {
    out->flags = static_cast<uint8_t>(out->flags & ~kCoreFlagResolved);
    out->referenceIndex = kUnresolvedReference;
  }
  // A dependent block names itself unless it is unresolved.
  if ((out->flags & 0x0C) && out->referenceIndex != kUnresolvedReference) out->referenceIndex = table_record_index(block);
  // Both places receive the same id, which is the state read_block checks for.
  out->begin[0] = out->begin[1] = block->blockBeginId();
}

void read_block(BlockRecordImpl* block, const CoreBlockRecord* in) {
  read_head(block, in);
  // read_head ignores referenceIndex for a block that is not dependent, so the unresolved mark
  // that write_block gives such a reference is taken up here. Any other index leaves the resolved
  // state as it was.
  if ((in->flags & 0x0C) && !block->dependent() && in->referenceIndex == kUnresolvedReference) block->setResolved(2);
  block->setAnonymous(bit(in->flags, 1));
  block->setHasAttributeDefinitions(bit(in->flags, 2));
  block->setReference(bit(in->flags, 4));
  block->setOverlay(bit(in->flags, 8));
  // The begin ids are checked but not stored in the record; two that differ are accepted only if
  // one of them is null.
  TR_ASSERT(in->begin[0] == in->begin[1] || in->begin[0].isNull() || in->begin[1].isNull());
}

void write_layer(LayerRecordImpl* layer, CoreLayerRecord* out) {
  write_head(layer, out);
  out->flags |= static_cast<uint8_t>((layer->frozen ? 1 : 0) | (layer->frozenInNewViewports ? 2 : 0) |
                                     (layer->locked ? 4 : 0));
  // The buffer has no flag for a layer that is off and shows it by a negative colour: colour 7 is
  // written as 7 when on and as -7 when off. The absolute value is taken first so that the sign
  // depends on the off state alone.
  const int colour = std::abs(static_cast<int>(layer->colour.colourIndex()));
  out->colour = static_cast<int16_t>(layer->off ? -colour : colour);
  out->linetypeIndex = table_index_of_id(layer->linetypeId, kTableCodeLinetype);
}

void read_layer(LayerRecordImpl* layer, const CoreLayerRecord* in) {
  read_head(layer, in);
  layer->frozen = bit(in->flags, 1);
  layer->frozenInNewViewports = bit(in->flags, 2);
  layer->locked = bit(in->flags, 4);
  // The sign gives the off state and the magnitude the colour, so -7 becomes off with colour 7.
  layer->off = in->colour < 0 ? 1 : 0;
  report_status("colour.setColourIndex", layer->colour.setColourIndex(static_cast<int16_t>(std::abs(in->colour))));
  const ObjectId linetype = cached_id_of_table_index(in->linetypeIndex, kTableCodeLinetype, g_current_database);
  // An index that yields no linetype leaves the layer with the one it has.
  if (!linetype.isNull()) report_status("setLinetypeId(linetype)", layer->setLinetypeId(linetype));
}

void write_text_style(TextStyleRecordImpl* style, CoreTextStyleRecord* out) {
  write_head(style, out);
  // Bits 1 and 4 are used and bit 2 is not; read_text_style asserts that bit 2 is clear.
  out->flags |= static_cast<uint8_t>((style->shapeFile ? 1 : 0) | (style->vertical ? 4 : 0));
  out->fixedHeight = style->fixedHeight;
  out->widthFactor = style->widthFactor;
  out->obliqueAngle = style->obliqueAngle;
  out->generationFlags = style->generationFlags;
  out->lastHeight = style->lastHeight;
  copy_bounded(out->fontName, style->fontFileName, sizeof out->fontName);
  copy_bounded(out->bigFontName, style->bigFontFileName, sizeof out->bigFontName);
}

void read_text_style(TextStyleRecordImpl* style, const CoreTextStyleRecord* in) {
  read_head(style, in);
  TR_ASSERT(!(in->flags & 2));
  style->shapeFile = bit(in->flags, 1);
  style->vertical = bit(in->flags, 4);
  // By this point the flags, the name and the shape and vertical switches have been taken from the
  // buffer. Only its sizes, angle, generation flags and fonts are passed over in favour of the
  // fresh values.
  if (in->flags & kCoreRecordErased) {
    // An erased style goes back to the values of a fresh one.
    style->fixedHeight = style->obliqueAngle = style->lastHeight = 0.0;
    style->widthFactor = 1.0;
    style->generationFlags = 0;
    // The record owns its font names, so even the fixed default is stored as a copy that a later
    // replacement can free.
    replace_record_text(&style->fontFileName, kDefaultCoreFontName);
    replace_record_text(&style->bigFontFileName, "");
    return;
  }
  style->fixedHeight = in->fixedHeight;
  style->widthFactor = in->widthFactor;
  style->obliqueAngle = in->obliqueAngle;
  style->generationFlags = in->generationFlags;
  style->lastHeight = in->lastHeight;
  char text[kCoreFontNameSize];
  // One scratch array serves both fonts because replace_record_text copies the first name before
  // the second call overwrites it.
  replace_record_text(&style->fontFileName, field_text(in->fontName, text));
  replace_record_text(&style->bigFontFileName, field_text(in->bigFontName, text));
}

void write_font_file(FontFileRecordImpl* font, CoreFontFileRecord* out) {
  if (!font->isOpen()) report_status("record open", StatusNotOpen);
  // Font file buffers have no reference index and use a file name field of their own size, so the
  // flags and the name are written here and not by write_head.
  out->flags = core_flags_of_record(font);
  out->allFlags = 0;
  // Eight separate switches are packed with switch i in bit i, and the low four are repeated in
  // the common flags. With switches 0 and 5 set, allFlags is 0x21 and flags gains 0x01.
  for (int i = 0; i < 8; ++i)
    if (font->flags[i]) out->allFlags |= static_cast<uint8_t>(1u << i);
  out->flags |= out->allFlags & 0x0F;
  copy_bounded(out->fileName, font->storedName(), sizeof out->fileName);
  out->reals[0] = font->reals[0];
  out->reals[1] = font->reals[1];
  out->shorts[0] = font->shorts[0];
  out->shorts[1] = font->shorts[1];
  out->words[0] = font->word;
  // The second word is cleared to give the buffer a defined content; read_font_file does not take
  // it back.
  out->words[1] = 0;
}

void read_font_file(FontFileRecordImpl* font, const CoreFontFileRecord* in) {
  font->beginModify(1, 1, 64);
  set_table_record_core_flags(font, in->flags);
  // All eight switches come from allFlags; the copy of the low four in the common flags is not
  // used to set them.
  for (int i = 0; i < 8; ++i) font->flags[i] = (in->allFlags >> i) & 1;
  char name[kCoreFontFileNameSize];
  field_text(in->fileName, name);
  if (!font->storedName() || std::strcmp(font->storedName(), name) != 0)
    report_status("font->setName(name)", font->setName(name));
  font->reals[0] = in->reals[0];
  font->reals[1] = in->reals[1];
  font->shorts[0] = in->shorts[0];
  font->shorts[1] = in->shorts[1];
  font->word = in->words[0];
}

void write_linetype(LinetypeRecordImpl* linetype, CoreLinetypeRecord* out) {
  write_head(linetype, out);
  copy_bounded(out->description, linetype->comments, sizeof out->description);
  out->alignment = linetype->alignment;
  // The count is held within 0..kCoreMaxDashes, the size of the buffer's arrays, so dashes beyond
  // that limit are not written.
  const int count = linetype->dashCount() < 0 ? 0 : linetype->dashCount() > kCoreMaxDashes ? kCoreMaxDashes
                                                                                          : linetype->dashCount();
  out->dashCount = static_cast<uint8_t>(count);
  out->patternLength = linetype->patternLength;
  // All places are cleared, not just those in use, so nothing from an earlier linetype remains
  // behind the last dash.
  for (int i = 0; i < kCoreMaxDashes; ++i) {
    out->dashLengths[i] = 0.0;
    out->elements[i] = CoreDashElement{};
  }
  for (int i = 0; i < count; ++i) {
    const LinetypeDash* dash = linetype->dash(i);
    out->dashLengths[i] = dash->length;
    CoreDashElement& element = out->elements[i];
    // A null style means a plain dash: only its length is written and its element keeps the
    // default values. The assertion holds the record to neutral shape values, since anything else
    // in them would not reach the buffer.
    if (dash->shapeStyleId.isNull()) {
      TR_ASSERT(dash->shapeOrOffset == 0 && dash->offset[0] == 0.0 && dash->offset[1] == 0.0 &&
                dash->scale == 1.0 && dash->rotation == 0.0 && dash->typeFlags == 0);
      continue;
    }
    element.styleIndex = table_index_of_id(dash->shapeStyleId, kTableCodeTextStyle);
    element.shapeNumber = dash->shapeOrOffset;
    element.xOffset = dash->offset[0];
    element.yOffset = dash->offset[1];
    element.scale = dash->scale;
    element.rotation = dash->rotation;
    element.flags = dash->typeFlags;
  }
  // The copy has the full size of the buffer's area, whatever the texts need, so the record's area
  // must be at least that large.
  std::memcpy(out->textArea, linetype->textArea(), sizeof out->textArea);
}

void read_linetype(LinetypeRecordImpl* linetype, const CoreLinetypeRecord* in) {
  read_head(linetype, in);
  char text[kCoreDescriptionSize];
  replace_record_text(&linetype->comments, field_text(in->description, text));
  linetype->alignment = in->alignment;
  linetype->patternLength = in->patternLength;
  // A count above the limit is cut before it is used as a loop bound, because the buffer has no
  // elements beyond kCoreMaxDashes.
  const int count = in->dashCount > kCoreMaxDashes ? kCoreMaxDashes : in->dashCount;
  TR_ASSERT(in->dashCount <= kCoreMaxDashes);
  // The text area is kept by setDashCount; the buffer's is copied over it afterwards.
  if (count != linetype->dashCount()) report_status("setDashCount(count)", linetype->setDashCount(count));
  // The record's own count is tested as well, so that a setDashCount that failed and left fewer
  // dashes does not lead past the end.
  for (int i = 0; i < count && i < linetype->dashCount(); ++i) {
    LinetypeDash* dash = linetype->dash(i);
    const CoreDashElement& element = in->elements[i];
    dash->length = in->dashLengths[i];
    // Style index 0 is a real text style, so it cannot by itself mean a plain dash. Style 0 with
    // shape number 5 is shaped and gets the id at index 0; only when style, shape number and flags
    // are all 0 is the style id null.
    const int shaped = element.styleIndex != 0 || element.shapeNumber != 0 || element.flags != 0;
    dash->shapeStyleId = shaped ? cached_id_of_table_index(element.styleIndex, kTableCodeTextStyle, g_current_database)
                                : kNullId;
    dash->shapeOrOffset = element.shapeNumber;
    dash->offset[0] = element.xOffset;
    dash->offset[1] = element.yOffset;
    dash->scale = element.scale;
    dash->rotation = element.rotation;
    dash->typeFlags = element.flags;
  }
  // The record's own text area holds the texts of text dashes; refill it from the buffer.
  const char* area = linetype->textArea();
  // textArea() gives a const pointer, and the cast opens the record's own bytes for writing. This
  // must follow setDashCount, which also handles that area.
  std::memcpy(const_cast<char*>(area), in->textArea, sizeof in->textArea);
}

void write_view(ViewRecordImpl* view, CoreViewRecord* out) {
  write_head(view, out);
  out->flags |= static_cast<uint8_t>(view->paperSpace ? 1 : 0);
  out->height = view->height;
  out->centre[0] = view->centre[0];
  out->centre[1] = view->centre[1];
  out->width = view->width;
  // Here and in the reader the size is that of the buffer's array, so the record's array must have
  // the same layout and length.
  std::memcpy(out->direction, view->direction, sizeof out->direction);
  std::memcpy(out->target, view->target, sizeof out->target);
  out->lensLength = view->lensLength;
  out->twist = view->twist;
  out->frontClip = view->frontClip;
  out->backClip = view->backClip;
  out->viewMode = view->viewMode();
}

void read_view(ViewRecordImpl* view, const CoreViewRecord* in) {
  read_head(view, in);
  view->paperSpace = bit(in->flags, 1);
  view->height = in->height;
  view->centre[0] = in->centre[0];
  view->centre[1] = in->centre[1];
  view->width = in->width;
  std::memcpy(view->direction, in->direction, sizeof in->direction);
  std::memcpy(view->target, in->target, sizeof in->target);
  view->lensLength = in->lensLength;
  view->twist = in->twist;
  view->frontClip = in->frontClip;
  view->backClip = in->backClip;
  view->setViewMode(in->viewMode);
}

void write_coordsys(CoordinateSystemRecordImpl* ucs, CoreCoordSysRecord* out) {
  // Coordinate systems add no flag bits of their own; the head is followed only by the origin and
  // the two axes.
  write_head(ucs, out);
  std::memcpy(out->origin, ucs->origin, sizeof out->origin);
  std::memcpy(out->xAxis, ucs->xAxis, sizeof out->xAxis);
  std::memcpy(out->yAxis, ucs->yAxis, sizeof out->yAxis);
}

void read_coordsys(CoordinateSystemRecordImpl* ucs, const CoreCoordSysRecord* in) {
  read_head(ucs, in);
  std::memcpy(ucs->origin, in->origin, sizeof in->origin);
  std::memcpy(ucs->xAxis, in->xAxis, sizeof in->xAxis);
  std::memcpy(ucs->yAxis, in->yAxis, sizeof in->yAxis);
}

void write_viewport_config(ViewportConfigRecordImpl* vp, CoreViewportConfigRecord* out) {
  write_head(vp, out);
  out->height = vp->height;
  out->centre[0] = vp->centre[0];
  out->centre[1] = vp->centre[1];
  // The buffer holds the ratio of width to height instead of the width: 12 by 8 gives 1.5, and the
  // reader gets 12 back from 1.5 * 8. A height of 0 gives ratio 0, which avoids the division.
  out->aspect = vp->height != 0.0 ? vp->width / vp->height : 0.0;
  std::memcpy(out->direction, vp->direction, sizeof out->direction);
  std::memcpy(out->target, vp->target, sizeof out->target);
  // The corners run lower left x, y, then upper right x, y.
  out->corners[0] = vp->lowerLeft[0];
  out->corners[1] = vp->lowerLeft[1];
  out->corners[2] = vp->upperRight[0];
  out->corners[3] = vp->upperRight[1];
  out->lensLength = vp->lensLength;
  out->frontClip = vp->frontClip;
  out->backClip = vp->backClip;
  out->twist = vp->twist;
  // Bit 8 of the buffer's view mode carries extraFlag, a separate field in the record. The reader
  // masks that bit out before setViewMode and tests it on its own.
  out->viewMode = static_cast<int16_t>(vp->viewMode() | (vp->extraFlag ? 8 : 0));
  out->settings[0] = static_cast<int16_t>(vp->circleZoom);
  out->settings[1] = static_cast<int16_t>(vp->fastZoom);
  // Two switches share this setting: 1 for the icon being on, 2 for its being at the origin, so 3
  // means both.
  out->settings[2] = static_cast<int16_t>((vp->iconOn ? 1 : 0) | (vp->iconAtOrigin ? 2 : 0));
  out->settings[3] = static_cast<int16_t>(vp->gridOn);
  out->settings[4] = static_cast<int16_t>(vp->snapOn);
  out->settings[5] = static_cast<int16_t>(vp->snapStyle);
  out->settings[6] = vp->isometricPlane;
  out->settings[7] = 0;
  // The order of this list is the layout of the buffer's reals; read_viewport_config picks them
  // out by the same positions, 0 to 6.
  const double reals[7] = {vp->gridSpacing[0], vp->gridSpacing[1], vp->snapRotation, vp->snapBase[0],
                           vp->snapBase[1], vp->snapSpacing[0], vp->snapSpacing[1]};
  std::memcpy(out->reals, reals, sizeof reals);
}

void read_viewport_config(ViewportConfigRecordImpl* vp, const CoreViewportConfigRecord* in) {
  // An erased configuration buffer leaves the record as it is.
  if (in->flags & kCoreRecordErased) return;
  read_head(vp, in);
  vp->height = in->height;
  // The width is rebuilt from the buffer's height, so an edited height with an unchanged ratio
  // scales the width along with it.
  vp->width = in->aspect * in->height;
  vp->centre[0] = in->centre[0];
  vp->centre[1] = in->centre[1];
  std::memcpy(vp->direction, in->direction, sizeof in->direction);
  std::memcpy(vp->target, in->target, sizeof in->target);
  vp->lowerLeft[0] = in->corners[0];
  vp->lowerLeft[1] = in->corners[1];
  vp->upperRight[0] = in->corners[2];
  vp->upperRight[1] = in->corners[3];
  vp->lensLength = in->lensLength;
  vp->frontClip = in->frontClip;
  vp->backClip = in->backClip;
  vp->twist = in->twist;
  vp->setViewMode(static_cast<int16_t>(in->viewMode & ~8));
  vp->extraFlag = (in->viewMode & 8) ? 1 : 0;
  vp->circleZoom = static_cast<uint16_t>(in->settings[0]);
  vp->fastZoom = in->settings[1];
  vp->iconOn = in->settings[2] & 1;
  vp->iconAtOrigin = (in->settings[2] & 2) ? 1 : 0;
  vp->gridOn = in->settings[3];
  vp->snapOn = in->settings[4];
  vp->snapStyle = in->settings[5];
  vp->isometricPlane = in->settings[6];
  vp->gridSpacing[0] = in->reals[0];
  vp->gridSpacing[1] = in->reals[1];
  vp->snapRotation = in->reals[2];
  vp->snapBase[0] = in->reals[3];
  vp->snapBase[1] = in->reals[4];
  vp->snapSpacing[0] = in->reals[5];
  vp->snapSpacing[1] = in->reals[6];
}

// Where each integer variable of a dimension style sits in the core's settings.
struct DimensionIntegerPlace {
  // The number by which DimensionVariables knows the variable; index below is the position within
  // the flags, bytes or words, whichever kind selects.
  int16_t group;
  int kind;  // 0 flag, 1 byte, 2 word
  int index;
};
// Both conversions walk this one table, so a row fixes the place for writing and reading alike:
// {170, 0, 8} ties variable 170 to flags[8], and {270, 2, 0} ties 270 to words[0].
constexpr DimensionIntegerPlace kDimensionIntegerPlaces[] = {
    {71, 0, 0},   {72, 0, 1},   {73, 0, 2},   {74, 0, 3},   {75, 0, 4},   {76, 0, 5},   {77, 0, 6},
    {78, 0, 7},   {170, 0, 8},  {171, 0, 9},  {172, 0, 10}, {173, 0, 11}, {174, 0, 12}, {175, 0, 13},
    {280, 1, 0},  {281, 1, 1},  {282, 1, 2},  {283, 1, 3},  {284, 1, 4},  {285, 1, 5},  {286, 1, 6},
    {287, 1, 7},  {288, 1, 8},  {270, 2, 0},  {271, 2, 1},  {272, 2, 2},  {273, 2, 3},  {274, 2, 4},
    {275, 2, 5},
};
static_assert(sizeof kDimensionIntegerPlaces / sizeof kDimensionIntegerPlaces[0] == kDimensionIntegerCount);
// These checks tie the table and the three arrays to the same total. They do not look at single
// rows, so a wrong kind or a repeated index would still compile.
static_assert(kDimSettingsFlagCount + kDimSettingsByteCount + kDimSettingsWordCount == kDimensionIntegerCount);
static_assert(kDimSettingsRealCount == kDimensionRealCount && kDimSettingsColourCount == kDimensionColourCount);
// The position in the list is the index in the settings' reals: 40 goes to reals[0] and 140 to
// reals[9]. Reordering the list would move values to other places in the buffer.
constexpr int16_t kDimensionRealPlaces[kDimensionRealCount] = {40,  41,  42,  43,  44,  45,  46,  47, 48,
                                                               140, 141, 142, 143, 144, 145, 146, 147};
constexpr int16_t kDimensionTextPlaces[2] = {3, 4};
constexpr int16_t kDimensionBlockNamePlaces[3] = {5, 6, 7};
constexpr int16_t kDimensionColourPlaces[kDimensionColourCount] = {176, 177, 178};

void write_dim_style(DimensionStyleRecordImpl* style, CoreDimStyleRecord* out) {
  // A style without a text style takes the first one: the record itself while it is open for
  // write, else only its buffer (a read changes nothing; the record takes it when put back).
  ObjectId first;
  if (style->variables.textStyleId().isNull()) {
    first = cached_id_of_table_index(0, kTableCodeTextStyle, g_current_database);
    if (!first.isNull() && style->isWriteEnabled()) {
      report_status("style->setTextStyleId(first)", style->setTextStyleId(first));
      // Clearing first records that the style itself now has the text style, so the correction
      // after the conversion is left out.
      first = kNullId;
    }
  }
  write_head(style, out);
  out->flags |= static_cast<uint8_t>(style->anonymous ? 1 : 0);
  dimension_variables_to_settings(style->variables, &out->settings);
  // This has to follow the conversion, which fills text_style_index from the style's id, still
  // null in this case.
  if (!first.isNull()) out->settings.text_style_index = 0;
}

void read_dim_style(DimensionStyleRecordImpl* style, const CoreDimStyleRecord* in) {
  read_head(style, in);
  style->anonymous = bit(in->flags, 1);
  report_status("dimension_settings_to_variables", dimension_settings_to_variables(in->settings, &style->variables));
  // dimension_settings_to_variables does not apply the text style, so it is done here. A negative
  // index removes it, while an index that yields no style is reported and the present one stays.
  const int index = in->settings.text_style_index;
  if (index < 0) {
    style->variables.setTextStyleId(kNullId);
    return;
  }
  const ObjectId text_style = cached_id_of_table_index(index, kTableCodeTextStyle, g_current_database);
  if (text_style.isNull())
    report_status("cached_id_of_table_index(text style)", StatusValueOutOfRange);
  else
    report_status("style->setTextStyleId(text_style)", style->setTextStyleId(text_style));
}

void write_viewport_entry(ViewportEntityRecordImpl* entry, CoreViewportEntryRecord* out) {
  write_head(entry, out);
  out->flags |= static_cast<uint8_t>(entry->flag ? 1 : 0);
  // These are set before the early returns, so an entry that refers to no other one leaves with
  // index 0.
  out->word = 0;
  out->entryIndex = 0;
  out->object = entry->firstId;
  if (entry->secondId.isNull()) return;
  DbObjectFacade* target = nullptr;
  const Status status = open_object(&target, entry->secondId, 0, 1);
  // live stays 0 when the entry cannot be opened, so a lost entry is treated like an erased one.
  int live = 0;
  if (status == StatusOk) {
    live = target->isErased() ? 0 : 1;
    report_status("target->close()", target->close());
  } else {
    report_status("open_object(viewport entry)", status);
  }
  // An entry that refers to an erased (or lost) entry reads as referring to none; the reference
  // itself is dropped here only while the record is open for write (a read changes nothing), else
  // when the buffer is put back.
  if (!live) {
    // The reference is cleared only once beginModify has accepted the change.
    if (entry->isWriteEnabled() && entry->beginModify(1, 1, 64) == StatusOk) entry->secondId = kNullId;
    return;
  }
  out->entryIndex = table_index_of_id(entry->secondId, kTableCodeViewportEntry);
}

void read_viewport_entry(ViewportEntityRecordImpl* entry, const CoreViewportEntryRecord* in) {
  read_head(entry, in);
  entry->flag = bit(in->flags, 1);
  entry->firstId = in->object;
  ObjectId target;
  // An index of 0 means no reference, as write_viewport_entry leaves it, so target is not looked
  // up and secondId is reset to a default id.
  if (in->entryIndex > 0)
    report_status("id_of_table_index(viewport entry)",
                  id_of_table_index(&target, in->entryIndex, kTableCodeViewportEntry, g_current_database));
  entry->secondId = target;
}

}  // namespace

CoreDimStyleRecord::CoreDimStyleRecord() {
  // The whole object is zeroed, with any padding between fields, because
  // dimension_style_records_equal compares raw bytes. referenceIndex is then set to -1, since 0
  // would name a table entry.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  referenceIndex = -1;
}

int dimension_style_records_equal(const CoreDimStyleRecord& first, const CoreDimStyleRecord& second) {
  // Every byte counts, including padding and the rest of a text field behind its end, so both
  // records must have been built over zeroed memory. Reals compare by their bits: 0.0 and -0.0 are
  // different here.
  return std::memcmp(&first, &second, sizeof first) == 0 ? 1 : 0;
}

void dimension_variables_to_settings(const DimensionVariables& variables, DimensionSettings* settings) {
  for (int i = 0; i < kDimensionRealCount; ++i) settings->reals[i] = variables.real(kDimensionRealPlaces[i]);
  for (const DimensionIntegerPlace& place : kDimensionIntegerPlaces) {
    const int32_t value = variables.integer(place.group);
    if (place.kind == 2) {
      // A value that does not fit is reported and its field keeps what it held, while the
      // remaining variables are still converted.
      if (value < INT16_MIN || value > INT16_MAX) {
        report_status("dimension word", StatusValueOutOfRange);
        continue;
      }
      settings->words[place.index] = static_cast<int16_t>(value);
      continue;
    }
    // Flags and bytes share the range 0..255, so a flag is not reduced to 0 or 1; 256 or -1 would
    // be reported and skipped.
    if (value < 0 || value > UINT8_MAX) {
      report_status("dimension switch", StatusValueOutOfRange);
      continue;
    }
    uint8_t* field = place.kind == 0 ? &settings->flags[place.index] : &settings->bytes[place.index];
    *field = static_cast<uint8_t>(value);
  }
  for (int i = 0; i < 2; ++i)
    copy_bounded(settings->texts[i], variables.text(kDimensionTextPlaces[i]), sizeof settings->texts[i]);
  for (int i = 0; i < 3; ++i)
    copy_bounded(settings->block_names[i], variables.text(kDimensionBlockNamePlaces[i]),
                 sizeof settings->block_names[i]);
  for (int i = 0; i < kDimensionColourCount; ++i) settings->colours[i] = variables.colour(kDimensionColourPlaces[i]);
  settings->text_style_index = table_index_of_id(variables.textStyleId(), kTableCodeTextStyle);
}

Status dimension_settings_to_variables(const DimensionSettings& settings, DimensionVariables* variables) {
  Status result = StatusOk;
  // Keeps the first failure and lets the work go on: if variable 41 and later 72 are refused, the
  // others are still set and the status for 41 is returned.
  auto keep = [&result](Status status) {
    if (status != StatusOk && result == StatusOk) result = status;
  };
  for (int i = 0; i < kDimensionRealCount; ++i) keep(variables->setReal(kDimensionRealPlaces[i], settings.reals[i]));
  for (const DimensionIntegerPlace& place : kDimensionIntegerPlaces) {
    const int32_t value = place.kind == 0   ? settings.flags[place.index]
                          : place.kind == 1 ? settings.bytes[place.index]
                                            : settings.words[place.index];
    keep(variables->setInteger(place.group, value));
  }
  for (int i = 0; i < 2; ++i) {
    char text[kDimensionTextFieldSize];
    // The local copy guarantees a terminated text even when the field in the buffer is filled to
    // its last byte.
    copy_bounded(text, settings.texts[i], sizeof text);
    keep(variables->setText(kDimensionTextPlaces[i], text));
  }
  for (int i = 0; i < 3; ++i) {
    char text[kDimensionBlockNameSize];
    copy_bounded(text, settings.block_names[i], sizeof text);
    keep(variables->setText(kDimensionBlockNamePlaces[i], text));
  }
  for (int i = 0; i < kDimensionColourCount; ++i)
    keep(variables->setColour(kDimensionColourPlaces[i], settings.colours[i]));
  return result;
}

uint8_t core_flags_of_record(const TableRecordImpl* record) { return table_record_core_flags(record); }

Status write_core_form(TableRecordImpl* record, void* buffer) {
  // The buffer is untyped and the casts below check nothing, so the caller must pass the buffer
  // structure that belongs to the record's kind.
  if (!record || !buffer) return StatusNullArgument;
  switch (record->recordKind()) {
    case RecordKind::Block: write_block(static_cast<BlockRecordImpl*>(record), static_cast<CoreBlockRecord*>(buffer)); break;
    case RecordKind::Layer: write_layer(static_cast<LayerRecordImpl*>(record), static_cast<CoreLayerRecord*>(buffer)); break;
    case RecordKind::TextStyle:
      write_text_style(static_cast<TextStyleRecordImpl*>(record), static_cast<CoreTextStyleRecord*>(buffer));
      break;
    case RecordKind::FontFile:
      write_font_file(static_cast<FontFileRecordImpl*>(record), static_cast<CoreFontFileRecord*>(buffer));
      break;
    case RecordKind::Linetype:
      write_linetype(static_cast<LinetypeRecordImpl*>(record), static_cast<CoreLinetypeRecord*>(buffer));
      break;
    case RecordKind::View: write_view(static_cast<ViewRecordImpl*>(record), static_cast<CoreViewRecord*>(buffer)); break;
    case RecordKind::CoordinateSystem:
      write_coordsys(static_cast<CoordinateSystemRecordImpl*>(record), static_cast<CoreCoordSysRecord*>(buffer));
      break;
    // An application name consists of the common head alone, so no routine of its own is needed.
    case RecordKind::AppName: write_head(record, static_cast<CoreAppNameRecord*>(buffer)); break;
    case RecordKind::ViewportConfig:
      write_viewport_config(static_cast<ViewportConfigRecordImpl*>(record), static_cast<CoreViewportConfigRecord*>(buffer));
      break;
    case RecordKind::DimensionStyle:
      write_dim_style(static_cast<DimensionStyleRecordImpl*>(record), static_cast<CoreDimStyleRecord*>(buffer));
      break;
    case RecordKind::ViewportEntity:
      write_viewport_entry(static_cast<ViewportEntityRecordImpl*>(record), static_cast<CoreViewportEntryRecord*>(buffer));
      break;
    // A kind without a buffer form leaves the buffer untouched.
    default: return StatusNotImplemented;
  }
  return StatusOk;
}

Status read_core_form(TableRecordImpl* record, const void* buffer) {
  // As in write_core_form, the buffer must match the record's kind. StatusOk means that a reader
  // was run, not that the record changed: an erased viewport configuration is passed over and
  // still gives StatusOk.
  if (!record || !buffer) return StatusNullArgument;
  switch (record->recordKind()) {
    case RecordKind::Block: read_block(static_cast<BlockRecordImpl*>(record), static_cast<const CoreBlockRecord*>(buffer)); break;
    case RecordKind::Layer: read_layer(static_cast<LayerRecordImpl*>(record), static_cast<const CoreLayerRecord*>(buffer)); break;
    case RecordKind::TextStyle:
      read_text_style(static_cast<TextStyleRecordImpl*>(record), static_cast<const CoreTextStyleRecord*>(buffer));
      break;
    case RecordKind::FontFile:
      read_font_file(static_cast<FontFileRecordImpl*>(record), static_cast<const CoreFontFileRecord*>(buffer));
      break;
    case RecordKind::Linetype:
      read_linetype(static_cast<LinetypeRecordImpl*>(record), static_cast<const CoreLinetypeRecord*>(buffer));
      break;
    case RecordKind::View: read_view(static_cast<ViewRecordImpl*>(record), static_cast<const CoreViewRecord*>(buffer)); break;
    case RecordKind::CoordinateSystem:
      read_coordsys(static_cast<CoordinateSystemRecordImpl*>(record), static_cast<const CoreCoordSysRecord*>(buffer));
      break;
    case RecordKind::AppName: read_head(record, static_cast<const CoreAppNameRecord*>(buffer)); break;
    case RecordKind::ViewportConfig:
      read_viewport_config(static_cast<ViewportConfigRecordImpl*>(record),
                           static_cast<const CoreViewportConfigRecord*>(buffer));
      break;
    case RecordKind::DimensionStyle:
      read_dim_style(static_cast<DimensionStyleRecordImpl*>(record), static_cast<const CoreDimStyleRecord*>(buffer));
      break;
    case RecordKind::ViewportEntity:
      read_viewport_entry(static_cast<ViewportEntityRecordImpl*>(record),
                          static_cast<const CoreViewportEntryRecord*>(buffer));
      break;
    default: return StatusNotImplemented;
  }
  return StatusOk;
}

}  // namespace tracery
