#pragma once
// The display-file state that every viewport record carries: the view's open display file, its
// record buffer (shared by writing and reading, since a view is never written and read at
// once), the writer's and the reader's positions, and the layer, colour and polygon state of
// the records written or read. The display-file unit (display/display_files.h) owns it.
//
// The file belongs to the viewport record in the viewport chain; a copy of a record made to
// keep its view settings shares the handle and must not close it.
#include <cstdint>

namespace tracery {

inline constexpr int kDisplayBufferSize = 1024;
inline constexpr int kDisplayPolygonVertices = 10;

struct DisplayFileState {
  int32_t handle = -1;         // the open display file, -1 when the view has none
  int32_t length = 0;          // offset at which the next flushed bytes are appended
  uint8_t buffer[kDisplayBufferSize] = {};
  int16_t write_pos = 0;       // bytes buffered by the writer, not yet flushed
  int16_t read_pos = 0;        // the reader: next byte, refill threshold and data end
  int16_t threshold = 0;
  int16_t data_end = 0;
  int32_t bytes_to_read = 0;   // file bytes still to read
  int32_t read_offset = 0;     // file offset of the next read
  int16_t first_write = 0;     // nothing written since the entity began
  int16_t first_read = 0;      // nothing read since the last seek
  int32_t cleared_words[2] = {};
  int16_t polygon_mode = 0;    // 0 none, 1 begun with two words, 2 collecting vertices
  int16_t last_layer = -1;     // last layer and colour written
  int16_t last_colour = -1;
  int16_t current_layer = 0;   // current layer and colour of writing or reading
  int16_t current_colour = 0;
  int32_t marker_reference = 0;
  int32_t object_marker = 0;   // current object of the records read (0xD1 records)
  int32_t entity_start = 0;    // file length when the current entity began in this view
  int32_t entity_position = 0;  // where the last finished entity's records begin; 0 none
  int16_t entity_flags = 0;    // of the last finished entity: 0x10 more than 200 bytes, 0x20 layer change
  int16_t layer_changed = 0;   // a layer change was noted in the current entity
  int32_t base_position = 0;   // position of the view-level records
  // The drag section: start, the length before it, open flag and layer (-1 none).
  int32_t temp_start = 0;
  int32_t temp_saved_length = 0;
  int16_t temp_open = 0;
  int16_t temp_layer = -1;
  int16_t polygon_count = 0;
  int32_t polygon[kDisplayPolygonVertices][2] = {};
  int16_t needs_regeneration = 0;  // the file was dropped after an I/O failure
};

}  // namespace tracery
