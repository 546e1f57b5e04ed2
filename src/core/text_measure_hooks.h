#pragma once
// Joins the core's text alignment (core/current_entity.h) to the fonts: the text-extents hook
// measures in the style's fonts through the annotation services.
namespace tracery {

void install_core_text_measure_hooks();

}  // namespace tracery
