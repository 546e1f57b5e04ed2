#pragma once
// Table records by 16-bit index: the core reads a record of a table into its buffer, changes it
// and puts it back; finds records by name, walks them in name order, appends new ones, and keeps
// the per-layer maps the display reads instead of opening layer records.
//
// Tables are named by the address of a table id. The core's own buffers for the tables the
// core converts in this unit are below; the per-table wrappers take the current database's table
// of their kind, asking the current database for its table id each time (the cached ids of
// bridge/database_bridge.h are not used here). Provisional: reading a text style does not load
// the fonts it names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/table_buffers.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;

extern CoreBlockRecord g_block_record;
extern CoreLayerRecord g_layer_record;
extern CoreTextStyleRecord g_text_style_record;
extern CoreFontFileRecord g_font_file_record;
extern CoreLinetypeRecord g_linetype_record;
extern CoreViewRecord g_view_record;
extern CoreCoordSysRecord g_coordsys_record;
extern CoreAppNameRecord g_app_id_record;
extern CoreViewportConfigRecord g_viewport_config_record;
// The dimension-style buffer; its settings are the core's current dimension settings, which the
// dimension-style wrappers below copy in and out.
extern CoreDimStyleRecord g_dim_settings;
extern CoreViewportEntryRecord g_viewport_entity_record;

// The layer maps: per layer its colour (kLayerColourFrozen for a frozen layer), and one bit per
// layer, set for a live layer with flag bit 2.
inline constexpr int16_t kLayerColourFrozen = static_cast<int16_t>(0x8044);
extern std::vector<int16_t> g_layer_colours;
extern std::vector<uint8_t> g_layer_flag2_bits;
extern int g_layer_map_count;
// Per layer j, the index of the layer named by the map prefix (message 642:2) followed by j's
// name, or -1; empty until such a layer is seen.
extern std::vector<int16_t> g_layer_name_map;
// Above this many live records the name-order walk returns records in index order.
extern int g_table_sort_threshold;

// Opens the table of the id (null, reported, when it names no table: 46).
DbObjectFacade* open_table(const ObjectId* table, int mode);
// Records of the table, 0 when it cannot be opened.
int table_record_count(const ObjectId* table);
// 1..11; 0 when the id names no table.
int table_kind(const ObjectId* table);

// The table family's per-kind constant; 0 when the id names no table.
int table_kind_constant(const ObjectId* table);

// 1 and the record in the buffer; 0 when there is no record at the index (the buffer is left
// as it was). An index outside 0..32767 is reported and answers 0.
int get_table_record(const ObjectId* table, int index, void* buffer);
int get_record_into_buffer(DbObjectFacade* table, int index, void* buffer);
// Stores the buffer into the record at the index; the index equal to the record count appends
// a new record. 0x80 in the buffer erases the record, its absence restores it. 0, or the status
// that stopped it (an index above the count is reported and refused with StatusValueOutOfRange).
Status put_table_record(const ObjectId* table, int index, const void* buffer);
// The index of the live record of the name, with its core form in the buffer; -1 when there is
// none, or when it is erased (its core form, with 0x80, is then in the buffer).
int find_table_record(const ObjectId* table, const char* name, void* buffer);
// New flags = and_mask & (flags with 0x80 when erased) | (or_mask & 0xFF); the erased state
// follows 0x80. 0, or the open failure.
Status set_table_record_flags(const ObjectId* table, int index, int and_mask, int or_mask);
Status erase_table_record(const ObjectId* table, int index);
Status set_table_record_flag40(const ObjectId* table, int index);

// The flag byte and name of the record at an index (the first kCoreNameSize + 1 bytes of its
// core form; 0x80 when erased): -1 when read, 0 when there is no such record.
int get_table_record_name(const ObjectId* table, int index, CoreRecordHead* buffer);
// The index of the font-file record whose file name equals the name ignoring case, with the
// record in the buffer; -1 when there is none.
int find_font_file_entry(const char* name, CoreFontFileRecord* buffer);

// The per-table wrappers over the current database; put sets 0x40 first.
int get_block_record(int index);
Status put_block_record(int index);
int get_layer_record(int index);
Status put_layer_record(int index);
// Provisional: reads the style only (1, or 0 for no record or an erased one); the fonts it
// names are not loaded yet. g_text_style_already_read skips the read.
extern int g_text_style_already_read;
int get_text_style_record(int index);
Status put_text_style_record(int index);
int get_linetype_record(int index);
// Refuses index 32766 and above (the fixed linetypes) with message 642:1 and StatusValueOutOfRange.
Status put_linetype_record(int index);

// The dimension style at the index into g_dim_settings, its settings made the current dimension
// settings: 1, or 0 for no record. Put takes the current settings into g_dim_settings, sets 0x40
// and stores it.
int get_dim_style_record(int index);
Status put_dim_style_record(int index);
// The name of the live dimension style at an index 0..count-1 into the buffer (an anonymous
// style, flag bit 1, with its index after the name): 1, or 0 for an index outside the table or
// an erased style.
int dimension_style_name(int index, char* buffer, size_t size);
// Makes the current dimension style index name a live style of the current drawing that is not
// from a referenced drawing: the current one when it does, else the first such style; a drawing
// without one gets the default dimension style, made current. A text style of -1 in the current
// settings becomes 0. Run after a drawing is read.
void ensure_current_dimension_style();

// The layer's index. With no_lookup clear an existing layer of the name is answered; otherwise
// a new layer is appended (colour 7, linetype 0) and the maps extended. A name with characters a
// layer name may not have answers -1 and adds nothing.
int layer_index_by_name(const char* name, int no_lookup);
int lookup_layer_index(const char* name);

// The layer maps rebuilt from the current database's layer table, or extended by the last layer.
void rebuild_layer_usage_bitmap();
void refresh_layer_maps();
void free_layer_maps();

// The next live record in name order (a record with a flag bit of mask is passed over); records
// below limit come first in index order. -1 when none is left. restart begins a new walk.
int next_table_record_by_name(const ObjectId* table, void* buffer, int limit, int mask, int restart);

// The current database's table id of a kind (null without a current database).
ObjectId* current_table_id(int kind);

// The buffers, maps and walk back as at start-up.
void reset_table_records_state();

}  // namespace tracery
