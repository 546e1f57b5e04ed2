#include "app/app_interface_services.h"

#include "appinterface/app_entity_services.h"
#include "core/current_entity.h"
#include "core/transform_context.h"
#include "core/view_commands.h"
#include "display/entity_screen.h"

namespace tracery {

void install_app_interface_services() {
  AppEntityServices s;
  s.begin_entity = begin_entity;
  s.update_text_geometry = [] { update_current_text_geometry(0); };
  s.draw_current = draw_current_object_into_views;
  s.erase_from_views = [](ObjectId id) { erase_entity_from_views(id, 1); };
  s.begin_transform = begin_transform_from_matrix;
  s.transform_current = transform_current_entity;
  s.end_transform = end_transform;
  s.viewport_view = [](int16_t number, AppViewValues* out) {
    ViewSnapshot view;
    if (!viewport_view_record(number, &view)) return 0;
    out->height = view.height;
    out->centre[0] = view.centre[0];
    out->centre[1] = view.centre[1];
    out->direction = view.direction;
    out->target = view.target;
    out->lens_length = view.lens_length;
    out->twist = view.twist;
    out->view_mode = view.view_mode;
    out->front_clip = view.front_clip;
    out->back_clip = view.back_clip;
    return 1;
  };
  s.set_viewport_view = [](int16_t number, const AppViewValues& in) {
    ViewSnapshot view;
    view.height = in.height;
    view.centre[0] = in.centre[0];
    view.centre[1] = in.centre[1];
    view.direction = in.direction;
    view.target = in.target;
    view.lens_length = in.lens_length;
    view.twist = in.twist;
    view.view_mode = in.view_mode;
    view.front_clip = in.front_clip;
    view.back_clip = in.back_clip;
    apply_undone_views({{number, view}}, 0);
  };
  s.text_box = [](const char* text, double height, double width_factor, int16_t style, double box[4]) {
    if (g_text_extents_hook.extents) g_text_extents_hook.extents(text, height, width_factor, style, box);
  };
  // The tablet's calibration is reached once the tablet set-up is part of the program; until
  // then applications are told that no tablet is configured.
  s.tablet_calibration = nullptr;
  g_app_entity_services = s;
}

}  // namespace tracery
