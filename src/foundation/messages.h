#pragma once
// The message catalogue: every user-visible text by (module group, id). The catalogue file holds
// one message a line as GROUP:ID<TAB>text with \n, \t and \\ escapes; '#' starts a comment line.
// A line GROUP:ID[INDEX]<TAB>text gives element INDEX (1 and up) of the array message GROUP:ID
// (tables of names, such as the command names); the array and a plain message of the same
// number do not meet.
// Message 0:0, when present, gives the catalogue's language variant as a number.

#include <cstddef>

namespace tracery {

// Loads a catalogue file, replacing what was loaded. A file that cannot be read is reported
// and gives -1 (nothing loaded). A malformed line is reported with its line number and
// skipped; the result is then the number of such lines. 0 when every line was good.
int load_message_catalogue(const char* path);

// The catalogue shipped with the program: $TRACERY_DATA_DIR/messages/messages.txt, else
// data/messages/messages.txt beside the program or in the source tree. Null when none exists.
const char* default_message_catalogue_path();

// The text of a message; always a valid text (a placeholder naming group and id when absent).
const char* lookup_message(int group, int id, int flags = 0);
// Element index (1 and up) of an array message; null when absent.
const char* lookup_message_element(int group, int id, int index);
// The first character of a message (localised answer and unit letters); 0 when absent.
int message_char(int group, int id);
// The language variant of the loaded catalogue (message 0:0), 0 when none is given.
int message_table_variant();
// Non-zero when a catalogue text may serve as a format taking exactly one argument: its only
// conversion is a plain %<conversion> and every other '%' is "%%". A damaged catalogue must not
// steer the formatter into reading arguments that are not there.
int format_has_one_conversion(const char* format, char conversion);
// Non-zero once a catalogue is loaded.
int messages_available();
// The number of a code page from its name, or -1 when unknown.
int code_page_from_name(const char* name);

// The identity of the message files this program reads: element 1 of array message 291:1 names
// the program, element 1 of 291:2 the catalogue's version; both compared ignoring case.
inline constexpr const char kMessageFileProgram[] = "TRACERY";
inline constexpr const char kMessageFileVersion[] = "1";
// 0 when the loaded catalogue is of this program and version, else -1 with its identity (the
// texts found, or empty ones) in the buffers when given.
int check_message_file_version(char* program = nullptr, size_t program_size = 0, char* version = nullptr,
                               size_t version_size = 0);

void reset_message_state();

}  // namespace tracery
