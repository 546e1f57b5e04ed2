// Fuzzes path names: the resolver, the path-name objects and their edits, the file-name splitter,
// the fixed-size file-name records, the display forms, and the file search and file-name
// completion that take typed names.
//
// Input: one byte of options, then texts separated by zero bytes: a path, a base directory, an
// extension and a component. The search and completion run only with names that cannot leave
// the private work directory (no separator, drive or home mark), and open for reading only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base_services.h"
#include "foundation/file_name_completion.h"
#include "foundation/file_search.h"
#include "foundation/path_name.h"
#include "platform/path_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// A fatal report crashes the process here, so the fuzzer keeps the input that caused it.
[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }
int never_retry(const char*, int) { return 0; }

// Gives exactly count texts whatever the input, so the caller may index them unchecked. The bytes
// "ab", 0, "c" with a count of 4 give "ab", "c" and two empty texts; anything after the fourth
// zero is ignored. No text holds a zero byte, so its size equals the length its C string shows.
std::vector<std::string> split_texts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> texts;
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  while (texts.size() < count) {
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    const char* stop = zero ? zero : end;
    texts.emplace_back(at, stop);
    at = zero ? zero + 1 : end;
  }
  return texts;
}

// A name that stays in the directory it is looked up in.
bool stays_here(const std::string& name) {
  // With position 0, rfind can match only at the start: "..a" is refused, "a..b" passes. An empty
  // name passes too.
  return name.find_first_of("/\\:~") == std::string::npos && name != ".." && name.rfind("..", 0) != 0;
}

// Most results are ignored: the calls are made for what they touch in memory. Texts handed back
// are released with mem_free, path objects with path_destroy.
void path_objects(const std::string& text, const std::string& base, const std::string& extension,
                  const std::string& component, uint8_t options) {
  PathName* path = path_create();
  PathName* base_path = path_create();
  if (!path || !base_path) __builtin_trap();
  path_set(base_path, base.c_str(), options & 1);
  path_resolve(path, text.c_str(), (options & 2) ? base_path : nullptr, 0, 0);
  path_resolve_in(path, text.c_str(), base.c_str(), 0, 0);
  if (char* copy = path_base_name_copy(path)) mem_free(copy);
  if (char* copy = path_extension_copy(path)) mem_free(copy);
  if (char* copy = path_name_copy(path)) mem_free(copy);
  if (PathName* directory = path_directory(path)) path_destroy(directory);
  if (char* shown = path_short_text(path, options % 40)) mem_free(shown);
  path_extension_in_list(path, extension.c_str());
  // Duplicated before the edits, so path_same below compares the edited path with its earlier
  // state.
  PathName* copy = path_duplicate(path);
  path_append_component(path, component.c_str());
  path_replace_extension(path, extension.c_str());
  path_append_text(path, component.c_str());
  path_ensure_separator(path);
  path_upcase_name(path);
  path_lowcase_name(path);
  path_same(path, copy);
  path_strip_name(path);
  if (const char* shown = path_text(path)) check(std::strlen(shown) <= kMaxPathText);
  if (copy) path_destroy(copy);
  path_destroy(path);
  path_destroy(base_path);

  char* full = nullptr;
  path_combine(text.c_str(), base.c_str(), &full);
  if (full) mem_free(full);
  ResolvedPath resolved;
  // An empty base goes in as null here, while path_combine above gets the empty text itself, so
  // both ways of giving no base are run.
  resolve_path_text(text.c_str(), base.empty() ? nullptr : base.c_str(), 0, 0, &resolved);
  check(resolved.text.size() <= kMaxPathText);
  path_file_name_part(text.c_str());
  path_directory_length(text.c_str());
  path_extension_point(text.c_str());
  path_display_form(text.c_str(), options % 64);
}

void file_name_records(const std::string& text, uint8_t options) {
  // This splitter is told no sizes, so the buffers must have the full split sizes.
  std::vector<char> directory(kSplitDirectorySize), name(kSplitNameSize), extension(kSplitNameSize);
  split_file_name(text.c_str(), directory.data(), name.data(), extension.data());
  // Far smaller than many inputs, so that the cutting is exercised: at most 15, 7 and 3 characters
  // may remain before the end mark.
  char small_directory[16], small_name[8], small_extension[4];
  split_file_name_bounded(text.c_str(), small_directory, sizeof small_directory, small_name, sizeof small_name,
                          small_extension, sizeof small_extension);
  check(std::strlen(small_directory) < sizeof small_directory && std::strlen(small_name) < sizeof small_name &&
        std::strlen(small_extension) < sizeof small_extension);

  // Zeroed first, so the length checks below read ended texts even if the split refuses the name
  // and writes nothing.
  FileSpec spec{};
  if (file_spec_split(&spec, text.c_str())) file_spec_build(&spec);
  check(std::strlen(spec.full) < sizeof spec.full && std::strlen(spec.base_name) < sizeof spec.base_name &&
        std::strlen(spec.extension) < sizeof spec.extension && std::strlen(spec.directory) < sizeof spec.directory);
  DirNameSpec dir_spec{};
  if (dir_name_spec_split(&dir_spec, text.c_str())) dir_name_spec_build(&dir_spec);
  check(std::strlen(dir_spec.full) < sizeof dir_spec.full && std::strlen(dir_spec.name) < sizeof dir_spec.name);

  std::string trailing = text.substr(0, kMaxPathText);
  remove_trailing_separator(trailing.data());
  is_root_directory_text(text.c_str());
  std::string shortened = text;
  // The second argument runs from 1 to 48 and is never 0: options 47 gives 48, options 48 gives 1.
  shorten_path_text(shortened.data(), options % 48 + 1);
  // The edit in place does not change what size() reports, so the new length has to be measured up
  // to the end mark.
  check(std::strlen(shortened.c_str()) <= text.size());
  std::string slashes = text;
  path_text_to_slashes_lower(slashes.data());
  path_text_to_backslashes(slashes.data());
}

void search_and_complete(const std::string& name, const std::string& extension, uint8_t options) {
  if (!stays_here(name) || !stays_here(extension)) return;
  static const std::string here = [] {
    const std::string dir = work_file("search");
    ::mkdir(dir.c_str(), 0700);
    write_input_file(dir + "/present.trd", reinterpret_cast<const uint8_t*>("x"), 1);
    // The folder goes before the work directory does, which removes only its own files.
    std::atexit([] {
      // The path is worked out again because this handler is registered while "here" is still
      // being initialised, so at exit "here" is destroyed before the handler runs. The file goes
      // first, since rmdir removes only an empty folder.
      const std::string folder = work_file("search");
      std::remove((folder + "/present.trd").c_str());
      ::rmdir(folder.c_str());
    });
    return dir;
  }();
  set_default_directory(here.c_str());
  set_startup_directory(here.c_str());
  const char* lists[] = {here.c_str(), nullptr};
  Stream* stream = nullptr;
  char found[kMaxFoundPath + 1];
  find_file(kFindNoMessage | (options & kFindRecordTried), name.c_str(), extension.c_str(), "rb", &stream, found,
            lists);
  if (stream) stream_close(stream);
  char* full = nullptr;
  // The mask lets bits 0, 1 and 3 of the options through, so 0xFF gives 0x0B; the silent flag is
  // added whatever the input.
  complete_file_name((options & 0x0B) | kFileNameSilent, here.c_str(), name.c_str(), extension.c_str(), 0, 0, &full);
  if (full) mem_free(full);
  // Cleared because the old buffer is already freed: if the next call left the pointer alone, it
  // would be freed twice.
  full = nullptr;
  stream = nullptr;
  open_named_file((options & 0x0B) | kFileNameSilent, here.c_str(), name.c_str(), extension.c_str(), "rb", &stream,
                  &full);
  if (stream) stream_close(stream);
  if (full) mem_free(full);
  file_name_is_valid(options & 0x0B, name.c_str());
  FileSpec spec{};
  FileSpec unique{};
  // When the split refuses the name, unique stays zeroed and the check below sees an empty text.
  if (file_spec_split(&spec, (here + "/" + name).c_str())) make_unique_name(&spec, options & 1, &unique);
  check(std::strlen(unique.full) < sizeof unique.full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    set_retry_question(never_retry);
    // A fixed number in place of a random one lets a failing input take the same course when it is
    // run again.
    set_unique_name_random([] { return 4242; });
    return true;
  }();
  (void)started;
  if (size < 1 || size > 8192) return 0;
  const uint8_t options = data[0];
  const std::vector<std::string> texts = split_texts(data + 1, size - 1, 4);
  path_objects(texts[0], texts[1], texts[2], texts[3], options);
  file_name_records(texts[0], options);
  search_and_complete(texts[0], texts[2], options);
  return 0;
}
