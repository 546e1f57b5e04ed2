#include "foundation/file_name_completion.h"

#include <cstring>
#include <string>

#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "foundation/path_name.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

FontNameMap g_font_name_map;

namespace {

// Message group of file-name completion.
constexpr int kGroup = 222;
constexpr int kReasonInvalidName = 1;
constexpr int kReasonExtension = 2;
constexpr int kReasonCannotOpen = 3;
constexpr int kReasonNotOrdinary = 4;
constexpr int kFormDialog = 5;
constexpr int kFormCommandLine = 6;

int accept_every_name(const char*) { return 1; }
int no_file_dialogs(int) { return 0; }

NamePatternCheck g_name_pattern_check = accept_every_name;
FileDialogTest g_file_dialog_test = no_file_dialogs;

char* heap_copy(const std::string& text) {
  char* copy = static_cast<char*>(mem_alloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Fills the "%s" places of a catalogue text in order ("%%" is a percent sign). The catalogue
// is read from a file, so its texts are never used as a printf format.
std::string fill_message(const char* format, const char* first, const char* second) {
  std::string out;
  const char* args[2] = {first, second};
  int next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < 2 && args[next]) out += args[next];
      ++next;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

bool names_equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Extensions name file types: compared without their points and ignoring letter case.
bool extensions_equal(const char* a, const char* b) {
  return names_equal_ignoring_case(*a == '.' ? a + 1 : a, *b == '.' ? b + 1 : b);
}

struct Completion {
  PathName path;
  bool resolved = false;
  int reason = 0;  // 0 none, else the reason's message id
};

// Steps 1 to 3 of both routines: resolve in the directory, apply the default extension and
// the pattern check.
void complete(int flags, const char* directory, const char* name, const char* default_extension,
              Completion& c) {
  int status;
  if (directory && *directory) {
    PathName base;
    status = base.set(directory, 0);
    if (status != kResolveOk) {
      c.reason = kReasonInvalidName;
      return;
    }
    status = c.path.resolve(name, &base, 0, 0);
  } else {
    status = c.path.set(name, 0);
  }
  if (status != kResolveOk || c.path.kind() < 1 || c.path.kind() > 4) {
    c.reason = kReasonInvalidName;
    return;
  }
  c.resolved = true;

  const char* ext = c.path.extension();
  std::string extension = ext ? ext : "";
  if (default_extension && *default_extension) {
    if (extension.empty()) {
      if (c.path.replaceExtensionText(default_extension) != kPathEditOk) {
        c.reason = kReasonInvalidName;
        return;
      }
      extension = default_extension[0] == '.' ? default_extension + 1 : default_extension;
    } else if ((flags & kFileNameDefaultOnly) && !extensions_equal(extension.c_str(), default_extension)) {
      c.reason = kReasonExtension;
      return;
    }
  }
  if (flags & kFileNameCheckPattern) {
    std::string base = c.path.baseName();
    if (!g_name_pattern_check(extension.c_str()) || (!base.empty() && !g_name_pattern_check(base.c_str())))
      c.reason = kReasonInvalidName;
  }
}

std::string build_report(int flags, const char* name, int reason) {
  int form = g_file_dialog_test(flags) ? kFormDialog : kFormCommandLine;
  return fill_message(lookup_message(kGroup, form), name, lookup_message(kGroup, reason));
}

void hand_out_path(const Completion& c, char** full_path) {
  if (full_path) *full_path = c.resolved ? heap_copy(c.path.text()) : nullptr;
}

}  // namespace

NamePatternCheck set_name_pattern_check(NamePatternCheck check) {
  NamePatternCheck previous = g_name_pattern_check;
  g_name_pattern_check = check ? check : accept_every_name;
  return previous;
}

int check_name_pattern(const char* text) { return g_name_pattern_check(text ? text : ""); }

FileDialogTest set_file_dialog_test(FileDialogTest test) {
  FileDialogTest previous = g_file_dialog_test;
  g_file_dialog_test = test ? test : no_file_dialogs;
  return previous;
}

int complete_file_name(int flags, const char* directory, const char* name,
                       const char* default_extension, int, int zero, char** full_path) {
  TR_ASSERT(name);
  TR_ASSERT(zero == 0);
  if (full_path) *full_path = nullptr;
  if (!name) return 1;
  Completion c;
  complete(flags, directory, name, default_extension, c);
  if (c.reason && !(flags & kFileNameSilent)) {
    sound_beep();
    std::string report = build_report(flags, name, c.reason);
    // A failure the stream layer has marked already goes to the command line, not a box.
    if (!g_open_failed) show_alert_or_print(report.c_str());
    else print_message("%s", report.c_str());
  }
  hand_out_path(c, full_path);
  return c.reason ? 1 : 0;
}

int open_named_file(int flags, const char* directory, const char* name,
                    const char* default_extension, const char* mode, Stream** stream,
                    char** full_path) {
  TR_ASSERT(name);
  TR_ASSERT(stream);
  if (full_path) *full_path = nullptr;
  if (stream) *stream = nullptr;
  if (!name) return 1;
  Completion c;
  complete(flags, directory, name, default_extension, c);
  int result = c.reason ? 1 : 0;
  const char* shown_name = name;
  if (!result) {
    // Not-ordinary files are refused before opening: opening a pipe or a device could block.
    const char* full = c.path.text().c_str();
    bool any = (flags & kFileNameAnyStream) != 0;
    if (!stream) {
      result = 2;
    } else if (!any && path_exists(full) && !path_is_ordinary_file(full)) {
      c.reason = kReasonNotOrdinary;
    } else {
      g_open_failed = 0;
      if (!c.path.open(stream, mode)) {
        c.reason = kReasonCannotOpen;
      } else if (!any && !path_is_ordinary_file(full)) {
        stream_close(*stream);
        *stream = nullptr;
        c.reason = kReasonNotOrdinary;
      }
    }
    if (c.reason) {
      result = 2;
      shown_name = full;
    }
  }
  // This system's stream layer does not report open failures itself, so the failure is always
  // reported here: in an alert while file dialogs are in use, else on the command line.
  if (c.reason && !(flags & kFileNameSilent)) {
    sound_beep();
    std::string report = build_report(flags, shown_name, c.reason);
    if (g_file_dialog_test(flags)) show_alert_or_print(report.c_str());
    else print_message("%s", report.c_str());
  }
  hand_out_path(c, full_path);
  return result;
}

// ---- Font-name map ---------------------------------------------------------------------

namespace {

int keep_font_name(char*) { return 0; }
int no_font_loaded(const char*) { return -1; }
int no_font_opened(const char*, int) { return 0; }
int no_font_available() { return 0; }
constexpr FontLookupHooks kNoFontModule{keep_font_name, no_font_loaded, no_font_opened, no_font_available};
FontLookupHooks g_font_lookup = kNoFontModule;

void free_map_nodes() {
  FontNameMapNode* node = g_font_name_map.head;
  while (node) {
    FontNameMapNode* next = node->next;
    mem_free(node->requested);
    mem_free(node->substitute);
    mem_free(node);
    node = next;
  }
  g_font_name_map.head = g_font_name_map.tail = nullptr;
  g_font_name_map.count = 0;
}

// The first blank-separated word of [begin, end), or empty.
std::string first_word(const char* begin, const char* end) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(*begin)) ++begin;
  const char* stop = begin;
  while (stop < end && !blank(*stop)) ++stop;
  return std::string(begin, static_cast<size_t>(stop - begin));
}

// The word normalised by the font module into buffer (kFontNameSize bytes); false when it
// normalises to nothing.
bool normalise_word(const std::string& word, char* buffer) {
  copy_text_bounded(buffer, word.c_str(), kFontNameSize - 1);
  g_font_lookup.normalise_name(buffer);
  return *buffer != '\0';
}

// Parses one map line into a node appended to the list. 0 when memory ran out; 1 otherwise
// (a malformed line is skipped).
int add_map_line(char* line) {
  if (char* comment = std::strchr(line, '#')) *comment = '\0';
  char* semicolon = std::strchr(line, ';');
  if (!semicolon) return 1;
  const char* end = line + std::strlen(line);
  std::string requested = first_word(line, semicolon);
  std::string substitute = first_word(semicolon + 1, end);
  if (requested.empty() || substitute.empty()) return 1;
  if (requested.size() >= kFontNameSize || substitute.size() >= kFontNameSize) return 1;
  char requested_name[kFontNameSize], substitute_name[kFontNameSize];
  if (!normalise_word(requested, requested_name) || !normalise_word(substitute, substitute_name))
    return 1;
  auto* node = static_cast<FontNameMapNode*>(mem_alloc(sizeof(FontNameMapNode)));
  if (!node) return 0;
  node->next = nullptr;
  node->requested = heap_copy(requested_name);
  node->substitute = heap_copy(substitute_name);
  if (!node->requested || !node->substitute) {
    mem_free(node->requested);
    mem_free(node->substitute);
    mem_free(node);
    return 0;
  }
  if (g_font_name_map.tail) g_font_name_map.tail->next = node;
  else g_font_name_map.head = node;
  g_font_name_map.tail = node;
  ++g_font_name_map.count;
  return 1;
}

}  // namespace

FontLookupHooks set_font_lookup_hooks(const FontLookupHooks* hooks) {
  FontLookupHooks previous = g_font_lookup;
  g_font_lookup = hooks ? *hooks : kNoFontModule;
  if (!g_font_lookup.normalise_name) g_font_lookup.normalise_name = keep_font_name;
  if (!g_font_lookup.loaded_kind) g_font_lookup.loaded_kind = no_font_loaded;
  if (!g_font_lookup.open) g_font_lookup.open = no_font_opened;
  if (!g_font_lookup.current_available) g_font_lookup.current_available = no_font_available;
  return previous;
}

int load_font_name_map(const char* file_name) {
  if (!file_name || !*file_name) return 0;
  if (g_font_name_map.file_name == file_name) return 1;
  free_map_nodes();
  g_font_name_map.file_name.clear();
  Stream* stream = nullptr;
  if (open_named_file(0x82, nullptr, file_name, nullptr, "r", &stream, nullptr) != 0) return 0;

  char line[kFontMapLineMax + 2];
  int ok = 1;
  while (ok && stream_read_line(line, sizeof line, stream)) {
    size_t length = std::strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      // Longer than a map line may be: skip the rest of it and the line itself.
      int c;
      while ((c = stream_get_char(stream)) != -1 && c != '\n') {
      }
      continue;
    }
    ok = add_map_line(line);
  }
  stream_close(stream);
  // The name is remembered only for a map read completely, so that a failed read is retried.
  if (ok) g_font_name_map.file_name = file_name;
  return ok;
}

const char* map_font_name(const char* name) {
  if (!name || !*name) return nullptr;
  char base[kSplitNameSize], ext[kSplitNameSize];
  if (!split_file_name(name, nullptr, base, ext)) return nullptr;
  for (FontNameMapNode* node = g_font_name_map.head; node; node = node->next) {
    char node_base[kSplitNameSize], node_ext[kSplitNameSize];
    if (!split_file_name(node->requested, nullptr, node_base, node_ext)) continue;
    if (!names_equal_ignoring_case(base, node_base)) continue;
    if (*ext && *node_ext && !names_equal_ignoring_case(ext, node_ext)) continue;
    return node->substitute;
  }
  return nullptr;
}

int substitute_font(const char* name, const FontStyleRecord* style) {
  TR_ASSERT(style);
  const char* substitute = map_font_name(name);
  if (!substitute) return -1;
  bool shape_wanted = style && (style->flags & kStyleShapeFile);
  int kind = g_font_lookup.loaded_kind(substitute);
  if (kind < 0 || (kind == 1) != shape_wanted) {
    if (!g_font_lookup.open(substitute, shape_wanted ? 1 : 0)) return -1;
  }
  return g_font_lookup.current_available();
}

void clear_font_name_map() {
  free_map_nodes();
  g_font_name_map.file_name.clear();
}

void reset_file_name_completion_state() {
  clear_font_name_map();
  g_name_pattern_check = accept_every_name;
  g_file_dialog_test = no_file_dialogs;
}
TR_REGISTER_STATE_RESET(reset_file_name_completion_state, kResetRankFoundation)

}  // namespace tracery
