/*
 * Parses menu text into sections of decoded macros and hands the macros out by position, name or
 * event class. Loading first empties the old menu, then fills the section table line by line.
 * Which section serves the screen, buttons, digitizer and areas is kept as names, and each lookup
 * searches the table again, so a name without a loaded section simply yields no item. Pointers
 * returned as const char* reach into the table and last only until the menu is cleared or loaded
 * again.
 */
#include "core/menu_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/input_events.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kMenuGroup = 179;
constexpr int kBadMenuLineId = 33;
constexpr size_t kMenuFileLimit = 1 << 20;  // a menu file larger than this is refused
constexpr size_t kNameLimit = 64;

struct MenuItem {
  std::string name;
  std::string text;  // decoded
};
struct MenuSection {
  std::string name;
  std::vector<MenuItem> items;
};
// One entry per name, whatever its case, in file order. Adding a section may move the others, so a
// MenuSection pointer must not be kept across a push_back or a clear.
std::vector<MenuSection> g_sections;
// The section names in use outlive clear_menu; only switch_menu_section and reset_menu_file_state
// change them.
std::string g_screen_section = "SCREEN";
std::string g_buttons_section = "BUTTONS";
std::string g_digitizer_section = "DIGITIZER";
std::string g_area_sections[4] = {"AREA1", "AREA2", "AREA3", "AREA4"};

bool same_name(const std::string& a, const char* b) { return compare_nocase(a.c_str(), b) == 0; }

MenuSection* find_section(const char* name) {
  for (MenuSection& s : g_sections)
    if (same_name(s.name, name)) return &s;
  return nullptr;
}

// The carriage return is dropped at the end only, which lets files with CR LF line ends read like
// the others. A blank range gives an empty string.
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return std::string(begin, end);
}

char* heap_copy(const std::string& text) {
  char* copy = static_cast<char*>(mem_alloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Positions count from 1 in file order. The item's own name plays no part, even when it is a
// number; a position outside the list gives null.
const char* item_by_position(const char* section, int position) {
  MenuSection* s = find_section(section);
  if (!s || position < 1 || position > static_cast<int>(s->items.size())) return nullptr;
  return s->items[static_cast<size_t>(position - 1)].text.c_str();
}

// Button sections by modifier offset (0 plain, 1 first, 2 second, 3 both).
std::string modified_section(const std::string& base, int offset) {
  // The mask keeps the index inside the table: base BUTTONS with offset 2 gives BUTTONS_CTRL.
  static const char* const kSuffix[] = {"", "_SHIFT", "_CTRL", "_BOTH"};
  return base + kSuffix[offset & 3];
}

}  // namespace

// "^C^CLINE;" becomes two bytes of value 3, "LINE" and a line feed. A caret that ends the text
// stays a caret.
char* decode_menu_macro(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == ';') {
      out += '\n';
    } else if (c == '^' && i + 1 < length) {
      // The character after the caret is consumed here, so in "^;" the semicolon, which lies below
      // '?', stays as written and does not become a line feed.
      char next = text[++i];
      if (next == '^') out += '^';
      else if (next >= '?' && next <= '~') out += static_cast<char>(next & 0x1F);
      else out += '^', out += next;
    } else {
      out += c;
    }
  }
  return heap_copy(out);
}

int load_menu_text(const char* text, size_t length, int* bad_line) {
  // The old menu goes before any check, so a refused text leaves it unloaded too.
  clear_menu();
  if (bad_line) *bad_line = 0;
  if (!text) return kMenuDamaged;
  if (length > kMenuFileLimit) {
    if (bad_line) *bad_line = 1;
    return kMenuDamaged;
  }
  const char* p = text;
  const char* end = text + length;
  int line_number = 0;
  MenuSection* current = nullptr;
  while (p < end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!line_end) line_end = end;
    ++line_number;
    std::string line = trimmed(p, line_end);
    // Moved on before the line is judged, because the continue statements below rely on it.
    p = line_end < end ? line_end + 1 : end;
    if (line.empty() || line[0] == '#') continue;
    // A zero byte would cut the line short wherever it is handled as a C string.
    bool bad = line.find('\0') != std::string::npos;
    if (!bad && line[0] == '[') {
      size_t close = line.find(']');
      std::string name = close == std::string::npos ? "" : trimmed(line.c_str() + 1, line.c_str() + close);
      // The bracket must end the line: "[A] x" has it at index 2 of 5 characters and is refused.
      bad = name.empty() || name.size() > kNameLimit || close != line.size() - 1;
      if (!bad) {
        // A repeated header reopens its section, and its items are numbered on after the earlier
        // ones.
        current = find_section(name.c_str());
        if (!current) {
          g_sections.push_back({name, {}});
          current = &g_sections.back();
        }
        continue;
      }
    } else if (!bad) {
      // Only the first '=' divides the line: "2 = $S=SNAP" gives the name "2" and the macro
      // "$S=SNAP".
      size_t equals = line.find('=');
      std::string name = equals == std::string::npos ? "" : trimmed(line.c_str(), line.c_str() + equals);
      // An item ahead of the first section header has nowhere to go and counts as damage.
      bad = !current || name.empty() || name.size() > kNameLimit;
      if (!bad) {
        std::string macro = trimmed(line.c_str() + equals + 1, line.c_str() + line.size());
        char* decoded = decode_menu_macro(macro.c_str(), macro.size());
        if (!decoded) return kMenuDamaged;
        current->items.push_back({name, decoded});
        mem_free(decoded);
        continue;
      }
    }
    if (bad_line) *bad_line = line_number;
    return kMenuDamaged;
  }
  if (MenuSection* screen = find_section("SCREEN")) g_screen_menu_items = static_cast<int>(screen->items.size());
  return kMenuLoaded;
}

// A file that cannot be opened leaves the present menu untouched, as the clearing happens in
// load_menu_text.
int load_menu_file(const char* path) {
  Stream* stream = path ? stream_open(path, "rb") : nullptr;
  if (!stream) return kMenuNotFound;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = read_records(buffer, 1, sizeof buffer, stream)) > 0) {
    text.append(buffer, got);
    // Enough has been read for load_menu_text to refuse the text by its size.
    if (text.size() > kMenuFileLimit) break;
  }
  stream_close(stream);
  int bad_line = 0;
  int status = load_menu_text(text.data(), text.size(), &bad_line);
  if (status == kMenuDamaged) {
    const char* format = lookup_message(kMenuGroup, kBadMenuLineId);
    // The catalogue text is used as a format for one integer, so one that fails the check gives
    // way to the built-in wording.
    if (!format_has_one_conversion(format, 'd')) format = "The menu file is damaged at line %d.";
    char message[256];
    format_text(message, sizeof message, format, bad_line);
    print_message("%s\n", message);
  }
  return status;
}

void clear_menu() {
  g_sections.clear();
  g_screen_menu_items = 0;
}

char* load_menu_item_text(int item_code, int event_class) {
  const char* text = nullptr;
  if (event_class == kClassScreenMenu || event_class == kClassMenuByKey) {
    text = item_by_position(g_screen_section.c_str(), item_code);
  } else if (event_class >= kClassDigitizerArea1 && event_class < kClassDigitizerArea1 + 4) {
    // Area cells count from 0 and items from 1, so cell 0 takes the first item.
    text = item_by_position(g_area_sections[event_class - kClassDigitizerArea1].c_str(), item_code + 1);
  } else if (event_class >= kClassDigitizerButton && event_class < kClassDigitizerButton + 4) {
    text = item_by_position(modified_section(g_digitizer_section, event_class - kClassDigitizerButton).c_str(),
                            item_code);
  } else if (event_class >= kClassMouseButton && event_class < kClassMouseButton + 4) {
    text = item_by_position(modified_section(g_buttons_section, event_class - kClassMouseButton).c_str(), item_code);
  }
  // The copy stays valid when the macro itself leads to another menu being loaded.
  return text ? heap_copy(text) : nullptr;
}

// A lower-case letter also finds its capital, 'p' (112) matching 'P' (80), but a capital does not
// find a lower-case name.
const char* menu_reference_text(char c) {
  MenuSection* s = find_section("REFERENCES");
  if (!s) return nullptr;
  for (const MenuItem& item : s->items)
    if (item.name.size() == 1 && (item.name[0] == c || (c >= 'a' && c <= 'z' && item.name[0] == c - 32)))
      return item.text.c_str();
  return nullptr;
}

int switch_menu_section(char which, const char* name) {
  // Checked before anything is stored, so a failed switch keeps the section in use.
  if (!name || !find_section(name)) return 0;
  switch (which) {
    case 'S': case 's': g_screen_section = name; break;
    case 'B': case 'b': g_buttons_section = name; break;
    case 'D': case 'd': g_digitizer_section = name; break;
    case '1': case '2': case '3': case '4': g_area_sections[which - '1'] = name; break;
    default: return 0;
  }
  if (which == 'S' || which == 's') g_screen_menu_items = menu_item_count(name);
  return 1;
}

const char* find_menu_item(const char* name) {
  if (!name) return nullptr;
  if (MenuSection* screen = find_section(g_screen_section.c_str()))
    for (const MenuItem& item : screen->items)
      if (same_name(item.name, name)) return item.text.c_str();
  for (const MenuSection& s : g_sections)
    for (const MenuItem& item : s.items)
      if (same_name(item.name, name)) return item.text.c_str();
  return nullptr;
}

// The first item that fits wins, and its number is the position load_menu_item_text expects for a
// screen-menu pick. Only the letters a to z are folded.
int match_menu_to_typed_text(const char* text, size_t length) {
  MenuSection* s = find_section(g_screen_section.c_str());
  if (!s || !text || length == 0) return 0;
  for (size_t i = 0; i < s->items.size(); ++i) {
    const std::string& name = s->items[i].name;
    if (name.size() < length) continue;
    bool same = true;
    for (size_t k = 0; k < length && same; ++k) {
      char a = name[k], b = text[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return static_cast<int>(i + 1);
  }
  return 0;
}

int menu_item_count(const char* section) {
  // A null section is looked up as the empty name, which the loader never stores, and so counts 0.
  MenuSection* s = find_section(section ? section : "");
  return s ? static_cast<int>(s->items.size()) : 0;
}

void reset_menu_file_state() {
  g_sections.clear();
  g_screen_section = "SCREEN";
  g_buttons_section = "BUTTONS";
  g_digitizer_section = "DIGITIZER";
  for (int i = 0; i < 4; ++i) g_area_sections[i] = "AREA" + std::to_string(i + 1);
}
TR_REGISTER_STATE_RESET(reset_menu_file_state, kResetRankProgram)

}  // namespace tracery
