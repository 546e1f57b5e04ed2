#pragma once
// The text command: one line of text at a time, placed by its start point or by a
// justification (the point it refers to, and for aligned and fitted text the second end of the
// baseline), with the height (unless the style fixes it), the rotation and the string. The
// style may be changed on the way. An empty answer at the first prompt places the next text one
// line below the last text of the current coordinate system, with its style, height, rotation
// and justification; an empty string makes nothing and moves the next text a line further
// down.
//
// The placement (ask_text_placement up to the rotation, read_text_string_and_add for the
// string) is shared with the commands that place attribute definitions.
//
// While the prompts of a text continuing from the last text run, that text is highlighted (when
// both highlight settings of the selection are on) and un-highlighted afterwards. A last text
// that was erased since, or is no text any more, is not continued from.
//
// The coordinate system keeps the last text's placement (its TextTemplate: points, extrusion,
// height, rotation, width, obliquing, style, justification, generation), a plain value that its
// undo before-images can hold, rather than a heap copy of the whole entity that an undo could
// leave pointing at freed memory. A font without a line-feed glyph moves a line down by
// kTextLineSpacing times the height.
#include <cstdint>

#include "foundation/linked_lists.h"
#include "platform/object_id.h"

namespace tracery {

// Highlights and un-highlights the last text while the prompts run; the display's own by
// default (replaced by tests that watch them).
struct TextHighlightHooks {
  ViewportSet* (*highlight)(ObjectId text) = nullptr;
  void (*unhighlight)(ObjectId text, const ViewportSet* views) = nullptr;
};
extern TextHighlightHooks g_text_highlight_hooks;

// The justification table: one row per justification keyword 1..14 of the first prompt.
struct TextJustification {
  std::int8_t horizontal;
  std::int8_t vertical;
  std::uint8_t vertical_text_allowed;
  int name_id;  // message of the point prompt's name (group 16)
};
inline constexpr int kTextJustifications = 14;
extern const TextJustification kTextJustificationTable[kTextJustifications];

// Line spacing of fonts without a line-feed glyph, in text heights.
inline constexpr double kTextLineSpacing = 5.0 / 3.0;

// The caller's first prompt (null: the command's own).
extern const char* g_text_prompt_override;

// The command; prompt replaces the first prompt while it runs (null for the standard one).
void text_command(const char* prompt);
// Places one text continuing from the last text (kLastText... of the coordinate-system
// record): 0 a text was made, -1 the string was empty, -4 cancelled.
int text_placement(int last_text);
// The prompts up to the rotation: 0 placed, -1 an empty first answer (continue below the last
// text), -4 cancelled.
int ask_text_placement(int continuing);
// Reads the string and appends the text: 0 made, -1 empty string, -4 cancelled.
int read_text_string_and_add(int placement_result);
// After a text at a new position: the default rotation, the current height and the style's last
// height follow it.
void update_text_defaults();
// Moves the current text down by lines line feeds of its own font: 0, or -1 when its style
// cannot be read.
int place_below_last_text(int lines);

// Begins a text-like entity of the type; when the last text of the coordinate system is an
// entity of that type, the new one takes its placement one line below it and kLastTextObject is
// returned. Otherwise the entity starts afresh, the last text is forgotten and kNoLastText is
// returned.
int begin_below_last_text(int16_t type);
// Keeps the current entity, just placed, as the last text of the coordinate system.
void note_last_text_placed();

void reset_text_command_state();

}  // namespace tracery
