#pragma once
// TYPETEXT: text typed straight onto the drawing. The text command's prompts place the first
// line (its point, height, rotation and style); then every key shows at once on the drawing:
// Backspace erases the last character (at the start of a line it goes back to the end of the
// line before), Ctrl+X erases the line, Enter starts the next line below, a pick with the
// pointer starts it at the picked point, and Enter on an empty line ends the typing. Each line
// with more than blanks becomes one text; a cancel makes none.
//
// Provisional: the cursor box that shows where the next character goes waits for the
// highlighting vector output of the views; the typed lines show as the preview of their texts.
#include <string>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kTypingMessageGroup = 153;
inline constexpr int kTypeTextCommandNumber = 109;

// The lines as the keys make them.
class TypedLines {
 public:
  static constexpr int kMaxLineLength = 256;
  // Refusals of a full line that beep, per line.
  static constexpr int kRefusalBeeps = 3;
  enum Result { kGoOn = 0, kEnded = 1, kCancelled = 2 };

  TypedLines() : lines_(1) {}
  // One key: a character of 32 or more is added (refused on a full line, the first refusals of
  // the line beeping), 8 takes the last character back or returns to the line before, 24 clears
  // the line, 13 (or 10) ends the line, or the typing when the line is empty; the cancel key
  // cancels. A character is one UTF-8 sequence: its lead byte waits for the bytes that follow
  // it, and the whole sequence counts as one character of the line (and goes at one Backspace).
  // A byte that cannot continue or begin a sequence is dropped, and so is a pending lead byte
  // when another key comes first.
  int key(int code);
  // The current line ends and the next starts elsewhere (a pick): false when the current line is
  // empty, which then simply moves.
  bool breakLine();
  // The lines, the one being typed last.
  const std::vector<std::string>& lines() const { return lines_; }
  // The characters (UTF-8 sequences) of the line being typed.
  int lineCharacters() const { return characters_; }
  int beeps() const { return beeps_; }
  // Takes the beeps asked since the last call.
  int takeBeeps();

 private:
  // A complete character for the line: refused on a full line.
  void addCharacter(const std::string& character);
  // The characters of the last line, counted again when Backspace returns to it.
  void countLastLine();

  std::vector<std::string> lines_;
  std::string pending_;  // the bytes of a sequence not yet complete
  int pending_length_ = 0;
  int characters_ = 0;
  int refusals_ = 0;
  int beeps_ = 0;
  int taken_beeps_ = 0;
};

// 1 when the line holds a character other than a blank (it becomes a text).
int typed_line_makes_text(const std::string& line);

// The rotation a typed line takes from its placement: aligned (3) and fitted (5) texts run from
// their first to their second point (a vertical style's a quarter turn less, as the text
// command turns vertical texts); every other justification keeps the rotation given.
double typed_text_rotation(int horizontal_justification, const Point3& first, const Point3& second, double rotation,
                           bool vertical_style);

void type_text_in_place_command();
void install_text_typing_command();

}  // namespace tracery
