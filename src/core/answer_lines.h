#pragma once
// Answer lines, yes/no questions, error texts and file-name prompts: what a command uses when it
// wants a plain text answer, a yes or a no, or a file name, and what shows an error text.
// The cancel state is the terminator of the last answer.
//
// On this system the file-name dialog is never available: ask_file_name always takes the name
// on the command line.
#include <cstddef>
#include <cstdint>

namespace tracery {

// Answer kinds of read_answer_line.
constexpr int kAnswerWord = 0;             // a blank ends it
constexpr int kAnswerText = 1;             // only Enter ends it
constexpr int kAnswerTextBlankEmpty = 2;   // a blank on an empty line ends it
constexpr int kAnswerWordKeepCancel = 3;   // a word; a cancel on an empty line is ignored

// Message boxes take error texts (when no script runs); file dialogs are wanted by default.
extern int16_t g_alert_boxes_enabled;
extern int16_t g_file_dialogs_enabled;

// Reads one answer of the kind into g_input_buffer: its length. Clears the shown-text note.
int read_answer_line(int kind);
// Reads an answer: kInputCancelled, kInputEmpty or 0 (text given).
int read_answer_result(int kind);
// The code of the last answer, as read_answer_result.
int input_result_code();
// Reads an answer: 1 with the value when it is one integer and nothing after it (the answer is
// accepted), else 0 with the answer left pending.
int read_answer_integer(int* value);
int input_cancelled();
// 1 when the buffer is empty and the answer was not cancelled (it is then accepted).
int input_line_empty();

// Asks until the answer is yes or no; the default (-1 none, 0 no, 1 yes) answers an empty line.
// 1 yes; 0 no or cancelled (input_cancelled tells them apart).
int ask_yes_no(const char* question, int default_answer);
// The bits with bit set (yes) or cleared (no); the default is the bit's current state.
int ask_yes_no_bit(const char* question, int bits, int bit);
// Beeps and asks whether to go on (default yes).
int ask_to_continue();

void show_prompt_or_message(const char* text);
// Sets the shown-text note to the flag; the previous value.
int set_text_shown(int flag);
// Shows an error text: mode > 0 also beeps and suspends a running script; mode < 0 does not wait
// for the user while a script runs.
void show_error_text(const char* text, int mode);

// 1 when the flags (0x40) ask for the file dialog, or file dialogs are enabled and the answer
// comes from the user.
int file_dialog_wanted(int flags);
// The file-name dialog behind ask_file_name (the platform's by default; tests replace it).
using FileNameDialog = int (*)(const char* title, const char* default_name, const char* extension, int flags,
                               char* name, size_t size);
FileNameDialog set_file_name_dialog(FileNameDialog dialog);
// A file name: 0 with the name in g_input_buffer, kInputEmpty, kInputCancelled. A lone "~" asks
// for the dialog on the next pass.
int ask_file_name(const char* title, const char* default_name, const char* extension, int flags,
                  const char* prompt);

// Cuts the text at the first c and removes trailing blanks: the new length.
size_t cut_at_char_and_trim(char* text, char c);
// Cuts ".ext" off a text at least two characters longer than the extension that ends with it
// (case-insensitive): the position cut, or null with the text unchanged.
char* strip_extension(char* text, const char* extension);
// The application interface's screen switch: refreshes the screen while the text screen shows.
int switch_screen_request(int value);

void reset_answer_lines_state();

}  // namespace tracery
