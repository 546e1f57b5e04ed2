#pragma once
// The first picture of a drawing just opened may be owed: the session's first prompt shows
// before the views are drawn (on a large drawing that walks every entity). While it is owed
// nothing is drawn into the views; the picture, drawn later as a rebuild of every view, shows
// what the drawing then holds. It is drawn when the program would otherwise wait for input at
// the command prompt, and when something needs the views' contents: a rebuild or redisplay, a
// dump of their files, the screen's image; a rebuild of every view draws it by itself.
//
// owe_first_picture marks it owed for the current drawing; draw_owed_picture draws it through
// the installed hooks (1), or does nothing (0) when the current drawing owes none or it may not
// be drawn now (inside a nested command the views are not rebuilt: it stays owed);
// cancel_owed_picture forgets it (the drawing goes, or a rebuild draws the views anyway).

namespace tracery {

struct OwedPictureHooks {
  // Draws every view; null draws nothing (the picture is still no longer owed).
  void (*draw)() = nullptr;
  // 1 when the views may be rebuilt now; null always may.
  int (*may_draw)() = nullptr;
};
void set_owed_picture_hooks(const OwedPictureHooks& hooks);

void owe_first_picture();
int first_picture_owed();
int draw_owed_picture();
void cancel_owed_picture();

void reset_owed_picture_state();

}  // namespace tracery
