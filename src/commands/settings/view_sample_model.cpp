/*
 * Puts a small scaled house into the current drawing and takes it out again. insert_sample_model
 * saves the drawing's settings in a SampleModel, fills an unnamed block from the face table and
 * references it in the box that view_command_box chose. remove_sample_model works back from that
 * same SampleModel, so the caller keeps it between the two calls. Both go through the global
 * current entity, which they overwrite.
 */
#include "commands/settings/view_sample_model.h"

#include <algorithm>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_records.h"
#include "commands/create/unnamed_block.h"
#include "core/command_loop.h"
#include "core/current_entity.h"
#include "display/viewport_layout.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

// One face: invisible-edge flags, colour, four corners as x, y, z bytes in model units.
struct FaceRecord {
  int8_t edges;
  int8_t colour;
  // A face has four corners in every case; a triangle, such as a gable, repeats its last one.
  int8_t corners[12];
};

constexpr double kModelUnit = 0.025;
constexpr double kModelDelta = 0.0125;
// The model spans 0..1 on each axis; its centre (k, k, k) goes to the box centre.
constexpr double kPlacementFactor = kSampleModelPlacement;
// Ends the table through the edges field, so no real face may carry this value as its edge flags.
constexpr int8_t kTableEnd = 'e';

// A house: floor, four walls and a gabled roof, 40 units wide, the eaves at 24, the ridge at 40.
constexpr FaceRecord kFaces[] = {
    {0, 8, {0, 0, 0, 40, 0, 0, 40, 40, 0, 0, 40, 0}},
    {0, 1, {0, 0, 0, 40, 0, 0, 40, 0, 24, 0, 0, 24}},
    {0, 1, {0, 40, 0, 40, 40, 0, 40, 40, 24, 0, 40, 24}},
    {0, 3, {0, 0, 0, 0, 40, 0, 0, 40, 24, 0, 0, 24}},
    {0, 3, {40, 0, 0, 40, 40, 0, 40, 40, 24, 40, 0, 24}},
    {0, 5, {0, 0, 24, 40, 0, 24, 40, 20, 40, 0, 20, 40}},
    {0, 5, {0, 40, 24, 40, 40, 24, 40, 20, 40, 0, 20, 40}},
    {0, 2, {0, 0, 24, 0, 40, 24, 0, 20, 40, 0, 20, 40}},
    {0, 2, {40, 0, 24, 40, 40, 24, 40, 20, 40, 40, 20, 40}},
    {kTableEnd, 0, {}},
};

// Erases the block record at the index with the entities it owns, as a purge does.
void erase_block_record(int index) {
  // Only the id is carried over: the table is closed again before the record is opened. With no id
  // found at the index, nothing is erased.
  ObjectId* table = current_table_id(kTableKindBlock);
  DbObjectFacade* facade = table ? open_table(table, 0) : nullptr;
  if (!facade) return;
  ObjectId id;
  if (TableImpl* impl = table_impl_of(facade)) impl->getIdAt(index, &id);
  facade->close();
  DbObjectFacade* record = nullptr;
  if (id.isNull() || open_object(&record, id, 1, 0) != StatusOk) return;
  record->erase(1);
  record->close();
}

Point3 corner(const FaceRecord& face, int i) {
  return Point3{sample_coordinate(face.corners[3 * i]), sample_coordinate(face.corners[3 * i + 1]),
                sample_coordinate(face.corners[3 * i + 2])};
}

}  // namespace

// For example 24 gives 24 * 0.025 = 0.6, and 11 gives 0.275 - 0.0125 = 0.2625. A negative v is not
// shifted, since its remainder is never positive.
double sample_coordinate(int8_t v) {
  double value = v * kModelUnit;
  if (v % 10 == 1) value -= kModelDelta;
  else if (v % 10 == 9) value += kModelDelta;
  return value;
}

int sample_face_count() {
  int count = 0;
  while (kFaces[count].edges != kTableEnd) ++count;
  return count;
}

void view_command_box(double box[6]) {
  const SpaceSettings& space = sheet_space_active() ? g_sheet_space : g_model_space;
  const Point3& lo = space.extents_min;
  const Point3& hi = space.extents_max;
  // Equal bounds count as set, so a flat drawing with z 0..0 still uses its extents; one inverted
  // axis is enough to move on to the limits.
  if (hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z) {
    const double from_extents[6] = {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z};
    std::copy(from_extents, from_extents + 6, box);
    return;
  }
  const double* lmin = space.limits_min;
  const double* lmax = space.limits_max;
  if (lmax[0] != lmin[0] && lmax[1] != lmin[1]) {
    // Limits from 0,0 to 12,9 give z 0..12.
    const double from_limits[6] = {lmin[0], lmax[0], lmin[1], lmax[1], std::min({0.0, lmin[0], lmin[1]}),
                                   std::max({0.0, lmax[0], lmax[1]})};
    std::copy(from_limits, from_limits + 6, box);
    return;
  }
  for (int i = 0; i < 6; ++i) box[i] = (i % 2) ? 10.0 : 0.0;
}

bool insert_sample_model(const double box[6], SampleModel* sample) {
  *sample = SampleModel{};
  sample->model_space = g_model_space;
  sample->sheet_space = g_sheet_space;
  sample->modified = g_drawing_modified;
  const int index = begin_unnamed_block();
  if (index < 0) return false;
  sample->block_index = index;
  // Set before the first face is appended, so that remove_sample_model also clears a half-filled
  // block.
  sample->inserted = true;
  bool filled = true;
  for (int i = 0; kFaces[i].edges != kTableEnd && filled; ++i) {
    begin_entity(kCoreFace3d);
    EntityRecord& e = g_current_entity;
    e.point1 = corner(kFaces[i], 0);
    e.point2 = corner(kFaces[i], 1);
    e.point3 = corner(kFaces[i], 2);
    e.point4 = corner(kFaces[i], 3);
    e.fit_type = kFaces[i].edges;
    e.colour = kFaces[i].colour;
    e.elevation = 0.0;
    e.thickness = 0.0;
    e.extrusion = Vector3{0.0, 0.0, 1.0};
    filled = append_current_to_block(0) == 0;
  }
  end_unnamed_block(index, false);
  if (!filled) {
    remove_sample_model(sample);
    return false;
  }
  const double d = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  // A box without size gets scale 1 instead of 0. A box of 20 by 10 by 0 from the origin gives
  // size 20 and a reference at x 0, y -5, elevation -10, which centres the house on 10,5,0.
  const double size = d > 0.0 ? d : 1.0;
  begin_entity(kCoreBlockReference);
  EntityRecord& e = g_current_entity;
  e.block_index = static_cast<int16_t>(index);
  // The insertion point in the plane of the reference, its height as the elevation.
  e.point1 = Point3{(box[0] + box[1]) / 2 - size * kPlacementFactor, (box[2] + box[3]) / 2 - size * kPlacementFactor,
                    0.0};
  e.elevation = (box[4] + box[5]) / 2 - size * kPlacementFactor;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
  e.scale[0] = e.scale[1] = e.scale[2] = size;
  e.rotation = 0.0;
  e.column_count = e.row_count = 0;
  e.column_spacing = e.row_spacing = 0.0;
  e.follow_flag = 0;
  if (append_current_entity() != 0) {
    remove_sample_model(sample);
    return false;
  }
  // Read straight after the append, while the current entity is still the new reference; removal
  // finds it by this id.
  sample->reference = g_current_entity_id;
  return true;
}

void remove_sample_model(SampleModel* sample) {
  if (!sample->inserted) return;
  // Null when the insertion failed before the reference was appended; then only the block is
  // erased.
  if (!sample->reference.isNull()) {
    seek_current_entity(sample->reference);
    erase_current_entity_dropping_display();
  }
  erase_block_record(sample->block_index);
  // Put back after the erasures, so that changes they make to these values are overwritten as
  // well.
  g_model_space = sample->model_space;
  g_sheet_space = sample->sheet_space;
  g_drawing_modified = sample->modified;
  *sample = SampleModel{};
}

}  // namespace tracery
