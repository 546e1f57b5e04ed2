#pragma once
// The vector plot file: the drawing regenerated into a binary file for an add-on, every entity a
// record with its identity (entity number, check word, type, layer, colour) and its geometry as
// three-dimensional polylines over a table of the entity's points, each point once. Block
// references open nested group records with the transform in effect, so that the reader can
// rebuild the block structure. The display delivers the geometry: the entity begins and ends
// through the output hooks and every outline (output view kind 3) through the polygon output.
//
// Layout (little-endian, records packed):
//   0   28 bytes  header: 'H', 0, 16-bit 0, 16-bit 0, 2 bytes 0, 32-bit count of entity and group
//                 records, 32-bit count of polylines, 32-bit count of layer records, 16-bit size of
//                 the pen set (32), 2 bytes 0, 32-bit 0
//   28  32 bytes  pen set: bit (c mod 8) of byte c / 8 for every colour c an entity record uses
//   60  ...       a layer record per layer: 'L', 16-bit name length n, the name and its NUL
//   ...           entity and group records in drawing order
// Entity record: a 32-byte header ('E', 0, 16-bit flags (4 extended data, 8 normals, 0x10 a
// colour continuation), 16-bit type (1 in a continuation), 32-bit entity number, 32-bit check
// word, 32-bit polyline count, 32-bit point count, 16-bit colour (negative on a layer that is
// off), 2 bytes 0, 32-bit layer index), 'V', the points (three doubles each, and three more for
// the normal with flag 8), then per polyline a 16-byte record ('P', 0, 16-bit flags (2 closed, 4
// extended data), 32-bit entity number, 32-bit check word, 16-bit colour, 16-bit vertex count)
// followed by an 8-byte index record per vertex ('X', 3 bytes 0, 32-bit point index).
// A polyface mesh's record holds the mesh's own vertices in their order (moved by the draw
// transform, no normals) and a polyline per face of more than two vertices over them (the face's
// colour, its vertex numbers taken while they are not 0 and name a vertex before the face).
// Group records: an open record is the block reference's header with 'U' and flag 2, followed by
// a transform record (0, 16-bit 0, the twelve doubles of the draw transform by rows, 32 bytes 0);
// a close record is the same header with 'O'. A block that draws nothing gives no group records.
//
// The file is made in the temporary directory under a new name; a failed write, or a break,
// removes it and gives no name.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vector3.h"
#include "foundation/viewport_record.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kVectorPlotHeaderSize = 28;
inline constexpr int kVectorPlotPenSetSize = 32;
inline constexpr int kVectorPlotEntityHeaderSize = 32;
inline constexpr int kVectorPlotTransformSize = 3 + 128;

// The number and check word an add-on knows an entity by; the program installs the
// application interface's naming. Without it the number is 0.
using VectorPlotEntityName = void (*)(ObjectId id, std::int32_t* number, std::int32_t* check);
extern VectorPlotEntityName g_vector_plot_entity_name;

// 1 to give every point its unit normal (flag 8).
extern int g_vector_plot_normals;

// The name of the last finished file (empty after a failure or a break).
extern std::string g_vector_plot_file_name;

// Opens a new file: 0, or 1 when it cannot be made.
int open_vector_plot_file();
// Finishes the file (header and pen set written, its name kept) or, with abandon, removes it:
// 0, or 1 when a write failed (the file is then removed too).
int close_vector_plot_file(int abandon);

// The hooks of the regeneration into the file: the entity begin (g_vector_output_hook), the
// entity end (g_entity_end_hook) and the outlines of view kind 3 (g_device_polygon_output).
void plot_output_callback(int kind, int layer, int colour, ObjectId id);
void vector_plot_end_hook(int kind);
void write_vector_polyline(int count, const Point3* points, int mode, std::uint32_t flags);

// Regenerates every entity of the drawing that the view shows (its frozen layers left out) into
// a new vector plot file, in world coordinates: 0 with the file's name in g_vector_plot_file_name,
// 1 when the file cannot be made, 2 when a write failed or the user broke off (no file is left).
// only: the entities to write, in their order (erased ones and parts of complex entities are
// passed over), instead of the whole drawing. The display's hooks and the view are as before
// afterwards.
int render_vector_plot_file(ViewportRecord& view, const std::vector<ObjectId>* only = nullptr);

void reset_vector_plot_file_state();

}  // namespace tracery
