#pragma once
// The coordinate frames of the command core and the draw transform.
//
// Four frames: world (the drawing's fixed coordinates); the normal frame, the arbitrary-axis
// frame of the current coordinate system's normal through the world origin, in which entities
// keep their 2D geometry and whose z is the elevation; the user frame, the current coordinate
// system, a turn about the normal frame's z by g_user_frame_angle and a move to the origin; and
// the display frame of the current viewport. The frame matrices are rebuilt by
// update_coordinate_system_matrices whenever the current coordinate system, its space or the
// current viewport changes; the display matrices belong to each viewport.
//
// While it draws, the core keeps a draw transform from the local coordinates of what is being
// drawn (a block's contents, a text's glyphs, a shape) to world, with a stack of saved states for
// nesting. Its inverse is computed only when a point is carried back, and kept until the
// transform changes.
//
// In all conversions out may be the same record as in.
#include <cstdint>

#include "foundation/byte_buffer.h"
#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

// Bit 0 of a validity word: the matrix it guards is up to date.
inline constexpr std::uint16_t kMatrixValid = 0x0001;

// World to normal frame: rows X_n, Y_n, N, no translation.
extern TransformMatrix g_world_to_normal;
extern TransformMatrix g_normal_to_world;
extern std::uint16_t g_normal_to_world_valid;
extern TransformMatrix g_user_to_normal;
extern std::uint16_t g_user_to_normal_valid;
extern TransformMatrix g_normal_to_user;
// The user X axis's angle in the normal frame, in [0, 2*pi).
extern double g_user_frame_angle;
// The current coordinate system's unit normal (the third row of g_world_to_normal), which new
// entities take as their extrusion direction.
extern Vector3 g_default_extrusion;
// The world Z axis; never written.
extern const Vector3 g_world_z_axis;

// An axis whose length differs from 1 by this much or more is reported; axes whose unit
// directions have a dot product of this much or more are reported as not perpendicular.
inline constexpr double kAxisTolerance = 1e-10;
// display_to_elevation_point: below this |c| of the construction plane the plane is seen
// edge-on; an edge-on plane with |c| not below the assertion bound (a NaN plane) is reported.
inline constexpr double kEdgeOnTolerance = 1e-10;
inline constexpr double kEdgeOnAssertionBound = 1e-6;

// Rebuilds the frame matrices from *g_current_coordsys. The X and Y axes are normalised (an
// axis not of unit length is reported; one that cannot be normalised becomes world X or world
// Y), Y is made perpendicular to X (reported when it was not), and all matrices are marked valid.
// X and Y along one line are reported and give the world frames. A null g_current_coordsys is
// reported and gives the world frames.
void update_coordinate_system_matrices();

void world_to_normal_point(const Point3& in, Point3& out);
// The three below report a matrix not marked valid and go on with it as it is.
void normal_to_world_point(const Point3& in, Point3& out);
void normal_to_world_vector(const Vector3& in, Vector3& out);
void user_to_normal_point(const Point3& in, Point3& out);
void normal_to_user_point(const Point3& in, Point3& out);
// To the current viewport's display frame. Without a current viewport this is reported and out
// is the world point.
void user_to_display_point(const Point3& in, Point3& out);
void normal_to_display_point(const Point3& in, Point3& out);
// From the current viewport's display frame to world and then to the normal frame; reports an
// inverse display matrix not marked valid. Without a current viewport this is reported and the
// point is taken as a world point.
void display_to_normal_point(const Point3& in, Point3& out);
// The point of the construction plane (the current coordinate system's plane at its elevation)
// under the display position, in the normal frame with z the elevation. Seen edge-on, the point
// of display z 0, mapped as it comes.
void display_to_elevation_point(double x, double y, Point3& out);

// The draw-transform state, saved and restored as one block.
struct DrawTransformState {
  TransformMatrix transform;  // local drawing coordinates to world; flag word 0 when not nested
  TransformMatrix inverse;    // cached inverse of transform
  double determinant;         // written by matrix_classify calls of the drawing code
  std::uint16_t validity;     // kMatrixValid: inverse is the inverse of transform
};

extern DrawTransformState g_draw_state;
extern TransformMatrix& g_draw_transform;
extern TransformMatrix& g_draw_transform_inverse;
extern double& g_draw_transform_determinant;
extern std::uint16_t& g_draw_transform_validity;
// Saved states, last on top; made on the first push with room and growth of one state each.
extern ByteBuffer* g_transform_stack;

// The draw transform becomes m followed by the transform in force; the inverse becomes stale.
void compose_draw_transform(const TransformMatrix& m);
// Saves the state, then composes m. 0, or -1 with nothing changed when the state cannot be saved.
int push_draw_transform(const TransformMatrix& m);
// Saves the state, then the draw transform becomes m (with its flag word); results as above.
int push_and_set_draw_transform(const TransformMatrix& m);
// 1 with the last saved state restored; 0 with nothing changed when nothing is saved.
int pop_draw_transform();
// A world point back into local drawing coordinates, through the (cached) inverse.
void draw_to_local_point(const Point3& in, Point3& out);
// Composes the placement of a block reference, shape or text: local points are scaled, sheared
// and turned about the base point (build_scaled_matrix), and the base point is moved to the
// insertion point. scales (three), pair and oblique may each be null; when scales or oblique are
// given the placement is marked general so that its inverse is eliminated, not transposed.
void compose_insert_transform(const Point3& base, const Point3& insertion, const double* scales,
                              const AxisPair* pair, const double* oblique);

// The world frames (all four matrices the identity, marked valid), the identity draw transform
// and no saved states.
void reset_frames_state();

}  // namespace tracery
