#pragma once
// The checks every command makes on a file the user names for it to write (an interchange file,
// a page description, a plot file, a device configuration, a copy, a new name): before any of
// its work reaches the disk, and before anything there is replaced.
//
// Never written over: the file of the drawing being edited (by its name or as the same file
// under another name), whose changes would be lost without a word; a drawing file that another
// session holds locked (with file locking on); a directory or anything that is not an ordinary
// file. An existing file is replaced only when the user agrees (the answer defaults to no). The
// writers then write beside the target and rename (replace_file_safely), so that a failure
// leaves the old file as it was.
namespace tracery {

// The answers of the checks.
inline constexpr int kOutputTargetGo = 0;         // nothing there yet, or the user agreed to replace it
inline constexpr int kOutputTargetRefused = -1;   // may not be written (said why)
inline constexpr int kOutputTargetDeclined = -2;  // the user kept the existing file (said so)

// The refusals above, without a question: kOutputTargetRefused after saying why, else
// kOutputTargetGo.
int refuse_output_target(const char* path);
// refuse_output_target, then the question for an existing file: on the command line, or through
// ask (1 yes) when it is given (a dialog asks in an alert of its own).
using OutputTargetQuestion = int (*)(const char* question);
int check_output_target(const char* path, OutputTargetQuestion ask = nullptr);

}  // namespace tracery
