#pragma once
// The program's services that the application interface's entity and table requests use: they
// live in the command core and the display above this folder, so the program installs them at
// start-up. Without them entities made from lists take the record's defaults (layer 0, by
// layer), nothing is drawn, sets cannot be transformed and viewports' views are not reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

// One viewport's view as the requests read and set it.
struct AppViewValues {
  double height = 1.0;
  double centre[2] = {};
  Vector3 direction{0.0, 0.0, 1.0};
  Point3 target{};
  double lens_length = 50.0;
  double twist = 0.0;
  int16_t view_mode = 0;
  double front_clip = 0.0;
  double back_clip = 0.0;
};

// Where a nested pick found its entity: the transformation from the coordinates of the block
// that holds it into the drawing (the images of the X, Y and Z axes, then of the origin) and the
// block references that hold it, outermost first (none for an entity of the drawing itself).
struct AppNestedChain {
  double rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  std::vector<ObjectId> references;
};

struct AppEntityServices {
  // Begins the current-entity record of the type with the drawing's current properties.
  void (*begin_entity)(int16_t type) = nullptr;
  // Places the current text, attribute or attribute definition by its justification.
  void (*update_text_geometry)() = nullptr;
  // Draws the current entity (a complex one whole) into the views, and takes an entity off them.
  void (*draw_current)() = nullptr;
  void (*erase_from_views)(ObjectId id) = nullptr;
  // Transformations of the current entity: opened from a matrix (0 for one the entities cannot
  // take), applied (0 done), closed.
  int (*begin_transform)(const TransformMatrix& matrix) = nullptr;
  int (*transform_current)() = nullptr;
  void (*end_transform)() = nullptr;
  // The view of the viewport of a number (1, or 0 for none), and a new view put into it.
  int (*viewport_view)(int16_t number, AppViewValues* out) = nullptr;
  void (*set_viewport_view)(int16_t number, const AppViewValues& view) = nullptr;
  // An entity changed from a list tells the associative hatches that follow it.
  void (*notify_if_hatch_linked)(ObjectId id, int flag) = nullptr;
  // The box (left, bottom, right, top) of a text at a height and width factor in a text style,
  // in the text's own frame.
  void (*text_box)(const char* text, double height, double width_factor, int16_t style, double box[4]) = nullptr;
  // The tablet's calibration: flag 1 stores the three rows of the 3x3 calibration and the Z
  // direction of the system it was made in (three little-endian doubles), with undo and the
  // tablet's flags; flag 0 reads them. 68 when no tablet is configured, 69 when reading an
  // uncalibrated tablet, else 0. Null: no tablet is configured.
  int (*tablet_calibration)(int flag, double matrix[9], uint8_t block[24]) = nullptr;
  // Drags the entities while points are asked with the prompt: each new pointer position goes
  // to report (0 the matrix stays, 1 report replaced it, -1 the drag is cancelled) and the
  // preview shows the entities through the matrix. The input's result: kInputValue with the
  // point taken in *final, kInputText or a keyword number (the text in g_input_buffer),
  // kInputEmpty or kInputCancelled.
  int (*drag_entities)(const ObjectId* ids, size_t count, const char* prompt,
                       int (*report)(const Point3& at, TransformMatrix* matrix), Point3* final) = nullptr;
  // Asks for one object at the prompt, the keywords (a list as the applications give it, null
  // for none) offered after the pick. kAppPickObject with the object and the pick point (normal
  // frame); nested: the innermost entity under the pick of a block reference. kAppPickMissed
  // when nothing lay under the pick, kAppPickKeyword with the keyword's number (1 and up),
  // kInputEmpty or kInputCancelled.
  int (*pick_entity)(const char* prompt, const char* keywords, int nested, ObjectId* picked, Point3* point,
                     int* keyword) = nullptr;
  // As pick_entity, for the innermost entity under the pick, reaching through block references
  // (an entity of a block, or a polyline whose segment lies under the pick) with its chain.
  // at (normal frame, or null to ask): the pick is made there without asking.
  int (*pick_nested_entity)(const char* prompt, const char* keywords, const Point3* at, ObjectId* picked,
                            Point3* point, int* keyword, AppNestedChain* chain) = nullptr;
  // Replays one part of an entity (a complex entity's header, a vertex, ...) in every view:
  // 1 redraw, 2 erase, 3 highlight, 4 un-highlight.
  void (*replay_entity_part)(ObjectId part, int mode) = nullptr;
  // 1 when the display can highlight.
  int (*highlighting_available)() = nullptr;
  // 1 while the display holds the overrides of a reference whose attributes are being drawn.
  int (*display_overrides_pending)() = nullptr;
  // Regenerates the drawing in every view (a block's references after its redefinition).
  void (*regenerate)() = nullptr;
  // 1 while prompts and messages are shown.
  int (*messages_shown)() = nullptr;
  // Draws the current view again.
  void (*redisplay_view)() = nullptr;
  // Writes the vector plot file of the current view, with a normal at every point when asked:
  // of the entities given, in their order, or (null) of the whole drawing. 1 with the file's
  // name, 0 when no file was made.
  int (*render_vector_plot)(const std::vector<ObjectId>* entities, int normals, std::string* name) = nullptr;
};
extern AppEntityServices g_app_entity_services;

// 1 while the display's overrides are pending (no hook: never).
inline int app_display_overrides_pending() {
  return g_app_entity_services.display_overrides_pending && g_app_entity_services.display_overrides_pending() ? 1 : 0;
}

// Results of pick_entity besides the input's own.
inline constexpr int kAppPickObject = 1;
inline constexpr int kAppPickMissed = 0;
inline constexpr int kAppPickKeyword = 2;

void reset_app_entity_services_state();

}  // namespace tracery
