// Fuzzes the start-up drawing argument of the command line: a drawing name, with a prototype
// after '=' or a code page after ',', and the first session's kind it gives.
//
// Input: the argument's text, with the private work directory put before the drawing's name and
// the prototype's, so that they are looked up there: it holds a drawing, a prototype drawing and
// a file that is not a drawing. Texts that could name a file elsewhere (a separator or a home
// mark) are passed over.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

bool terminated_within(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    start_module_quietly();
    set_fatal_handler(trap_on_fatal);
    if (const char* catalogue = default_message_catalogue_path()) load_message_catalogue(catalogue);
    std::string version = "TR1021";
    version.resize(64, '\0');
    write_input_file(work_file("plan.trd"), reinterpret_cast<const uint8_t*>(version.data()), version.size());
    write_input_file(work_file("proto.trd"), reinterpret_cast<const uint8_t*>(version.data()), version.size());
    const char junk[] = "not a drawing at all";
    write_input_file(work_file("junk.trd"), reinterpret_cast<const uint8_t*>(junk), sizeof junk - 1);
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find_first_of(std::string("/\\~\0", 4)) != std::string::npos) return 0;
  // The drawing's name, and a prototype's after '=' (a ',' before it makes the rest a code page);
  // no name and the names that say "none" stay as they are.
  const std::string here = std::string(private_work_dir()) + "/";
  const size_t comma = input.find(',');
  const size_t equals = comma == std::string::npos ? input.find('=') : std::string::npos;
  const size_t name_end = comma != std::string::npos ? comma : equals;
  std::string drawing = input.substr(0, name_end);
  std::string rest = name_end == std::string::npos ? "" : input.substr(name_end);
  if (!drawing.empty() && drawing != ".") drawing = here + drawing;
  if (equals != std::string::npos && rest.size() > 1 && rest.find('.') == std::string::npos)
    rest = "=" + here + rest.substr(1);
  const std::string argument = drawing + rest;
  reset_startup_state();
  std::strcpy(g_prototype_name, "P");
  const int result = parse_startup_drawing_argument(argument.c_str());
  check(result == 0 || result == -1);
  check(terminated_within(g_prototype_name, kPrototypeNameSize));
  if (result == 0) {
    const int kind = first_session_kind();
    check(kind == 0 || kind == 1 || kind == 3);
    check((kind == 3) == (g_startup_drawing == nullptr));
  }
  // A code page kept for the session is one the program knows.
  if (g_session_code_page) check(code_page_from_name(g_session_code_page) >= 0);
  reset_startup_state();
  return 0;
}
