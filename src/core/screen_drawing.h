#pragma once
// The entity drawing put behind the hooks of the command core, the object model and the
// display: new entities are drawn into the views as they are committed, the rubber band of a
// point asked from a base follows the pointer, drag previews are drawn and erased through the
// views' temporary sections, regeneration and rebuild draw every entity, and each drawing
// session starts with its view on the screen (its picture drawn once the first prompt shows), texts are drawn in their fonts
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
// Builds the views of a drawing opened in sheet mode (installed by the sheet viewports, which
// lie above the core): its sheet and the viewports on it. Null: the sheet view alone.
extern int (*g_sheet_views_builder)();
// The program's session start (the hook of the editing session): a new drawing is drawn at
// once; one opened from its file owes its first picture (display/owed_picture.h), so that the
// session's first prompt does not wait for a walk over every entity. The picture is drawn when
// the program first waits for input, or when a command needs the views (a rebuild, a
// redisplay, a dump of their files, the screen's image); until then nothing is drawn into
// them, the picture shows what the drawing holds when it is drawn.
void start_session_display_owing_picture(int start);
// Command numbers of REDRAW and REGEN.
inline constexpr int kRedrawCommand = 16;
inline constexpr int kRegenerateCommand = 9;

}  // namespace tracery
