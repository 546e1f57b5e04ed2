#pragma once
// Coordinate frames of the current view: the display matrix of each view (from its view
// direction, twist and target), its construction plane, applying a coordinate system to every
// view, and the conversions between the world, normal, user and display frames and the view's
// pixels. The frame matrices of the coordinate system itself are kept by foundation/frames.h.
#include <cstddef>
#include <cstdint>

#include "foundation/coordinate_system.h"
#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

// Recomputes the current view's display matrix from its view direction, twist and target.
void update_view_matrices();
// Rows X, Y, Z with Z the unit direction; the identity when the direction has no length.
void view_direction_frame(TransformMatrix& out, const Vector3& direction);
// Stores the display matrix and its inverse in the current view and updates its plane.
void set_display_matrix(const TransformMatrix& matrix);
void update_construction_plane();
void clear_perspective();
// The angle of the vector as seen along the direction.
double view_plane_angle(const Vector3& vector, const Vector3& direction);

// Applies *g_current_coordsys: its matrices, and for every view its construction plane and
// crosshair axes (the cursor is erased first).
void apply_coordinate_system();
int coordinate_system_is_world();
// Copies the current coordinate system out; its name index.
int get_coordinate_system(CoordinateSystemRecord* out);
void set_coordinate_system(const CoordinateSystemRecord& system, int16_t name_index);
void set_world_coordinate_system();
// The name of the named coordinate system at the index of the current drawing's table: 1, or 0
// with an empty name when the index is negative, the entry is erased or there is none.
int coordinate_system_name(int index, char* buffer, size_t size);

void world_to_normal_vector(const Vector3& in, Vector3& out);
void normal_to_user_vector(const Vector3& in, Vector3& out);
void user_to_normal_vector(const Vector3& in, Vector3& out);
void user_to_world_vector(const Vector3& in, Vector3& out);
void user_to_world_point(const Point3& in, Point3& out);
void world_to_user_vector(const Vector3& in, Vector3& out);
void world_to_user_point(const Point3& in, Point3& out);
void user_to_display_vector(const Vector3& in, Vector3& out);
void display_to_user_point(const Point3& in, Point3& out);
void display_to_normal_vector(const Vector3& in, Vector3& out);
// Normal frame to display (divided in perspective), then to virtual-screen integers.
void normal_to_pixel_point(const Point3& point, int32_t* x, int32_t* y);
// count points given as coordinates (x, y, z each) to device points (x, y each).
void user_points_to_pixels(const double* coordinates, int count, int32_t* pixels);
void normal_points_to_pixels(const double* coordinates, int count, int32_t* pixels);
// The point of the construction plane (at the elevation, normal frame) under virtual-screen
// integers; the clamped form takes a pixel of the view, clamped into it.
void pixel_to_plane_point(int32_t x, int32_t y, Point3& out);
void clamped_pixel_to_plane_point(int32_t x, int32_t y, Point3& out);
// The pixel of the view (relative to its pixel box) of a normal-frame point: 1, or 0 with x -1
// when it is behind the eye or outside the virtual window.
int normal_to_view_pixel(const Point3& point, int32_t* x, int32_t* y);
// A device position inside the pixel box to virtual-screen integers.
void window_to_view_offset(int32_t x, int32_t y, int32_t* vx, int32_t* vy);
// A normal-frame point to its device position on the screen.
void view_position_to_screen(const Point3& point, int32_t* x, int32_t* y);

// The draw transform: adds a translation; carries a vector back through its inverse; saves the
// transform and starts from the identity (flag 0) or restores the last saved one (flag 1).
void translate_draw_transform(const Vector3& offset);
void inverse_draw_transform_vector(const Vector3& in, Vector3& out);
void save_or_restore_transforms(int flag);

}  // namespace tracery
