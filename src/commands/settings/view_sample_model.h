#pragma once
// The sample model that VIEW3D shows while nothing is selected: a small house of 3D faces in an
// unnamed block, referenced once at the centre of the command box and scaled to its largest
// edge. It lives only while the command runs: taking it out erases the reference and the block
// record and puts back both spaces' extents and the drawing's modified word, so the drawing is
// as it was (nothing of it is saved).
#include <cstdint>

#include "drawing/header_globals.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

// The box the command works over: min x, max x, min y, max y, min z, max z. From the current
// space's extents when they are set on all three axes; else from its limits when they have width
// and height (z from the smaller of 0 and the lower limits to the larger of 0 and the upper
// limits); else 0..10 on every axis.
void view_command_box(double box[6]);

// A coordinate byte of the face table in model units: v times the unit, less the delta when the
// signed remainder of v by 10 is 1, plus it when that remainder is 9.
double sample_coordinate(int8_t v);
// The number of faces of the table (up to its end mark).
int sample_face_count();

// The sample's reference stands at the box centre less this share of the largest edge on every
// axis.
inline constexpr double kSampleModelPlacement = 0.5;

struct SampleModel {
  bool inserted = false;
  int block_index = -1;
  ObjectId reference;
  SpaceSettings model_space{};
  SpaceSettings sheet_space{};
  uint32_t modified = 0;
};

// Inserts the model for the box; false (and nothing left behind) when it could not be made.
bool insert_sample_model(const double box[6], SampleModel* sample);
// Takes an inserted model out again; nothing when none was inserted.
void remove_sample_model(SampleModel* sample);

}  // namespace tracery
