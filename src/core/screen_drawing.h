#pragma once
// The entity drawing put behind the hooks of the command core, the object model and the
// display: new entities are drawn into the views as they are committed, the rubber band of a
// point asked from a base follows the pointer, drag previews are drawn and erased through the
// views' temporary sections, regeneration and rebuild draw every entity, and each drawing
// session starts with its view on the screen, texts are drawn in their fonts
// (core/text_drawing.h). REDRAW and REGEN are installed as commands. The spatial index is filed
// with every entity of the drawing at the session start and by REGEN, and takes each entity
// again as the bridge appends, erases or restores it.
namespace tracery {

// Installs every hook named above (the program calls it at start-up; tests that drive the
// program's paths in process call it too).
void install_screen_drawing();
// The session start of the display: the screen's view made or fitted again, and the drawing
// drawn into it.
void start_session_display();
// Command numbers of REDRAW and REGEN.
inline constexpr int kRedrawCommand = 16;
inline constexpr int kRegenerateCommand = 9;

}  // namespace tracery
