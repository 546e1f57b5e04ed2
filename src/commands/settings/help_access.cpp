#include "commands/settings/help_access.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/startup.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kGroup = 193;
constexpr int kNoFileId = 1, kEngineRefusedId = 2, kNoTopicId = 3, kTopicPromptId = 4;
constexpr int kLoopGroup = 65, kGeneralHelpId = 63;
constexpr size_t kRegistryGrowth = 10;

int no_help_engine(const char*, const char*, int) { return -1; }
HelpEngine g_help_engine = no_help_engine;

struct HelpTopic {
  char* key = nullptr;  // null: a free entry
  char* file = nullptr;
  char* topic = nullptr;
  int command = 0;
};
std::vector<HelpTopic> g_topics;
size_t g_topic_count = 0;  // entries filled at least once (a freed one stays counted)

void free_entry(HelpTopic& entry) {
  copy_into_buffer(nullptr, entry.key);
  copy_into_buffer(nullptr, entry.file);
  copy_into_buffer(nullptr, entry.topic);
}

bool has_prefix(const char* key) {
  return key && compare_nocase_n(key, kHelpCommandPrefix, std::strlen(kHelpCommandPrefix)) == 0 &&
         std::strlen(key) >= std::strlen(kHelpCommandPrefix);
}

void say_with(int id, const char* value) {
  char line[400];
  format_text(line, sizeof line, lookup_message(kGroup, id), value ? value : "");
  print_message("%s\n", line);
}

// The directory lists of the library search path, null-terminated.
void search_lists(const char* lists[kSearchPathSlots + 1]) {
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
}

bool locate(const char* name, const char* extension, char* found, Stream** stream) {
  const char* lists[kSearchPathSlots + 1];
  search_lists(lists);
  *stream = nullptr;
  return find_file(kFindNoMessage, name, extension, "rb", stream, found, lists) == 0 && *stream;
}

// A name has no extension when it has no point after its last directory separator, or when its
// last point directly follows another one.
bool lacks_extension(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  const char* point = std::strrchr(base, '.');
  return !point || (point > base && point[-1] == '.');
}

// A bounded copy of a name with the extension appended.
std::string with_extension(const char* name, const char* extension) {
  std::string out(name);
  out += '.';
  out += extension;
  return out;
}

// The text help viewer: prints the topic's section of the plain-text file on the text screen.
int show_text_help(const char* path, const char* topic, int command) {
  Stream* stream = stream_open(path, "rb");
  if (!stream) {
    say_with(kNoFileId, path);
    return -1;
  }
  const bool contents = command == kHelpContents || !topic || !*topic || compare_nocase(topic, kDefaultHelpTopic) == 0;
  std::vector<std::string> lines;
  bool inside = contents;
  bool found = contents;
  char line[512];
  while (stream_read_line(line, sizeof line, stream)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const size_t length = std::strlen(line);
    if (line[0] == '[' && length > 2 && line[length - 1] == ']') {
      // A section header ends the contents, and ends the section being shown.
      if (inside) break;
      const std::string name(line + 1, length - 2);
      inside = compare_nocase(name.c_str(), topic) == 0;
      found = found || inside;
      continue;
    }
    if (inside) lines.emplace_back(line);
  }
  stream_close(stream);
  if (!found) {
    say_with(kNoTopicId, topic);
    return -1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  show_text_screen();
  for (const std::string& text : lines) print_message("%s\n", text.c_str());
  return 0;
}

// The built-in names, several to a line (the list that follows the contents).
void list_command_names() {
  char line[96] = "";
  size_t used = 0;
  for (int i = 0; i < kCommandNameCount; ++i) {
    const char* name = g_command_names[i] ? command_name_text(g_command_names[i]) : "";
    if (!*name || i + 1 == kAddonNameIndex) continue;
    const size_t length = std::strlen(name);
    if (used + length + 2 > 78) {
      print_message("%s\n", line);
      used = 0;
      line[0] = '\0';
    }
    std::memcpy(line + used, "  ", 2);
    std::memcpy(line + used + 2, name, length + 1);
    used += length + 2;
  }
  if (used) print_message("%s\n", line);
}

// The help of a command word: a topic an add-on registered, else the section of the built-in
// command it names (its untranslated name), else the word as typed.
int help_for_word(const char* word) {
  if (show_help_topic(word) != 1) return 0;
  std::string key = std::string(kHelpCommandPrefix) + word;
  if (show_help_topic(key.c_str()) != 1) return 0;
  // Command names are matched in capitals, as the command loop matches them.
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int index = find_command_name(upper.c_str(), g_command_names, 1);
  const char* topic = word;
  if (index > 0 && index != kAddonNameIndex) {
    const char* other = g_command_names_untranslated[index - 1];
    if (other && *command_name_text(other)) topic = command_name_text(other);
  }
  return show_help(nullptr, topic, 0);
}

}  // namespace

HelpEngine set_help_engine(HelpEngine engine) {
  HelpEngine previous = g_help_engine;
  g_help_engine = engine ? engine : no_help_engine;
  return previous;
}

int is_compiled_help(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x80 || c == '\\' || c == 127) continue;
    if (std::isalnum(c) || std::isspace(c) || std::ispunct(c)) continue;
    return 1;
  }
  return 0;
}

int show_help(const char* help_file, const char* topic, int command) {
  char found[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  const char* shown_name = help_file && *help_file ? help_file : kDefaultHelpFile;
  bool located = false;
  if (!help_file || !*help_file) {
    located = locate(kDefaultHelpFile, kHelpExtension, found, &stream);
  } else if (lacks_extension(help_file)) {
    located = locate(with_extension(help_file, kHelpExtension).c_str(), nullptr, found, &stream) ||
              locate(with_extension(help_file, kSecondHelpExtension).c_str(), nullptr, found, &stream) ||
              locate(help_file, nullptr, found, &stream);
  } else {
    located = locate(help_file, nullptr, found, &stream);
  }
  if (!located) {
    if (command != kHelpQuietMissing) say_with(kNoFileId, shown_name);
    return -1;
  }
  if (command == 0 && (!topic || !*topic)) command = kHelpContents;
  unsigned char head[kHelpKindBytes];
  const size_t got = read_records(head, 1, sizeof head, stream);
  if (is_compiled_help(head, static_cast<int>(got))) {
    const int answer = g_help_engine(found, topic, command);
    stream_close(stream);
    if (answer < 0) {
      say_with(kEngineRefusedId, found);
      return answer;
    }
    if (answer == 0) {
      say_with(kNoTopicId, topic ? topic : kDefaultHelpTopic);
      return -1;
    }
    return 0;
  }
  stream_close(stream);
  return show_text_help(found, topic && *topic ? topic : kDefaultHelpTopic, command);
}

int register_help_topic(const char* key, const char* help_file, const char* topic, int command) {
  if (!key) return -1;
  if (has_prefix(key)) key += std::strlen(kHelpCommandPrefix);
  try {
    if (g_topics.empty()) g_topics.resize(kRegistryGrowth);
    size_t slot = g_topic_count;
    for (size_t i = 0; i < g_topic_count; ++i) {
      if (!g_topics[i].key) {
        // A free entry ends the search and takes the key.
        slot = i;
        break;
      }
      if (compare_nocase(g_topics[i].key, key) == 0) {
        slot = i;
        break;
      }
    }
    if (slot == g_topics.size()) g_topics.resize(g_topics.size() + kRegistryGrowth);
    HelpTopic& entry = g_topics[slot];
    if (!copy_into_buffer(key, entry.key) || !copy_into_buffer(help_file ? help_file : "", entry.file) ||
        !copy_into_buffer(topic ? topic : "", entry.topic)) {
      free_entry(entry);
      return -1;
    }
    entry.command = command;
    if (slot == g_topic_count) ++g_topic_count;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int unregister_help_topic(const char* key) {
  if (!has_prefix(key)) return 1;
  key += std::strlen(kHelpCommandPrefix);
  for (size_t i = 0; i < g_topic_count; ++i) {
    if (g_topics[i].key && compare_nocase(g_topics[i].key, key) == 0) {
      free_entry(g_topics[i]);
      return 0;
    }
  }
  return 2;
}

int show_help_topic(const char* key) {
  if (!key) return 1;
  if (has_prefix(key)) key += std::strlen(kHelpCommandPrefix);
  for (size_t i = 0; i < g_topic_count; ++i) {
    const HelpTopic& entry = g_topics[i];
    if (entry.key && compare_nocase(entry.key, key) == 0) return show_help(entry.file, entry.topic, entry.command);
  }
  return 1;
}

void release_help_topics() {
  for (HelpTopic& entry : g_topics) free_entry(entry);
  g_topics.clear();
  g_topics.shrink_to_fit();
  g_topic_count = 0;
}

int help_topic_count() {
  int n = 0;
  for (size_t i = 0; i < g_topic_count; ++i) n += g_topics[i].key ? 1 : 0;
  return n;
}

int help_command(int, const char*) {
  // Used inside another command: the help of that command.
  if (g_command_nesting >= 3 && g_active_command_count > 1) {
    help_for_word(g_active_commands[g_active_command_count - 2].name);
    return kCommandDone;
  }
  // A blank after the command word (HELP GRID): the topic follows and is read. HELP ended by
  // Enter asks nothing and lists the commands, so that a script's next line stays a command.
  if (g_input_terminator == kTerminatorBlank) {
    show_prompt(lookup_message(kGroup, kTopicPromptId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputArbitraryText;
    const int rc = get_keyword(&r);
    if (rc == kInputCancelled) return kCommandDone;
    if (rc == kInputText && g_input_buffer[0]) {
      std::string word = g_input_buffer;
      g_input_pending = 0;
      help_for_word(word.c_str());
      return kCommandDone;
    }
    g_input_pending = 0;
  }
  if (show_help(nullptr, nullptr, 0) != 0) print_message("%s\n", lookup_message(kLoopGroup, kGeneralHelpId));
  list_command_names();
  return kCommandDone;
}

void install_help_command() {
  set_command_handler(24, help_command);
  set_command_handler(37, help_command);
}

void reset_help_access_state() {
  release_help_topics();
  g_help_engine = no_help_engine;
}
TR_REGISTER_STATE_RESET(reset_help_access_state, kResetRankProgram)

}  // namespace tracery
