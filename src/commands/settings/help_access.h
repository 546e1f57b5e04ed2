#pragma once
// Help: finds a help file along the library search path, tells a compiled help file (for a help
// engine) from a plain-text one, and shows the topic. The plain-text help file is ours
// (data/support/tracery.hlp): the text before its first section is the contents, and each
// section begins with a line holding its topic in square brackets ("[LINE]"); a topic is
// matched without regard to case. There is no engine for compiled help files on this system, so
// they are reported as not shown unless an engine is installed.
//
// Add-on programs register help for their commands in a small registry of help topics, emptied
// when the drawing is closed. HELP and ? show the contents and the list of commands; followed
// on the same line by a command name (HELP GRID) they show the section of that command; used
// transparently inside a command they show that command's section.

namespace tracery {

// Help commands: 3 the contents; 2 a missing help file is not reported.
inline constexpr int kHelpContents = 3;
inline constexpr int kHelpQuietMissing = 2;
// The help file looked for without a name, and the two extensions tried for a name without one.
inline constexpr const char kDefaultHelpFile[] = "tracery";
inline constexpr const char kHelpExtension[] = "hlp";
inline constexpr const char kSecondHelpExtension[] = "txt";
// The topic of the contents.
inline constexpr const char kDefaultHelpTopic[] = "CONTENTS";
// The prefix of the keys of add-on commands (compared without regard to case).
inline constexpr const char kHelpCommandPrefix[] = "A:";
// The bytes of a file's beginning that decide its kind.
inline constexpr int kHelpKindBytes = 15;

// Shows help: 0 on success; -1 on failure (a file that cannot be found or opened, a topic the
// plain-text file lacks); a negative answer of the help engine as it came.
int show_help(const char* help_file, const char* topic, int command);

// The engine of compiled help files: the full file name, topic and command; negative for a
// failure, 0 for "not shown", positive for shown. Null restores the default, which has no
// engine and answers -1.
using HelpEngine = int (*)(const char* path, const char* topic, int command);
HelpEngine set_help_engine(HelpEngine engine);
// Whether the file begins as a compiled help file does (a byte that is no letter, digit, blank
// or punctuation; a backslash, the character 127 and bytes of multibyte characters count as
// text).
int is_compiled_help(const unsigned char* bytes, int count);

// The registry: 0, or -1 when memory runs out.
int register_help_topic(const char* key, const char* help_file, const char* topic, int command);
// 0 when removed; 1 when the key is null or lacks the command prefix; 2 when nothing is
// registered under it.
int unregister_help_topic(const char* key);
// The show_help result of the registered entry; 1 when nothing is registered for the key.
int show_help_topic(const char* key);
void release_help_topics();
// The entries in use (for the tests).
int help_topic_count();

// The handler of HELP and ?.
int help_command(int number, const char* variable_name);
void install_help_command();

void reset_help_access_state();

}  // namespace tracery
