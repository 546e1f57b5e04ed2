// Fuzzes the alias file reader with arbitrary files: bad lines are reported and skipped, and
// every entry loaded has a non-empty upper-case name, an alias a target without blanks or
// semicolons, and an external command a positive number.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/alias_file.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"

#include "fuzz_support.h"

namespace {
void no_output(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(no_output);
  static const std::string path = std::string(private_work_dir()) + "/fuzz.als";
  write_input_file(path, data, size);
  reset_alias_file_state();
  load_alias_file_from(path.c_str());
  for (const AliasEntry* e = g_alias_list; e; e = e->next) {
    check(!e->name.empty());
    for (char c : e->name) check(!(c >= 'a' && c <= 'z'));
    if (e->kind == kAliasKind) {
      check(!e->target.empty());
      check(e->target.find_first_of("; ") == std::string::npos);
    } else {
      check(e->kind > 0);
    }
    const AliasEntry* found = find_alias_entry(e->name.c_str(), e->kind == kAliasKind ? 1 : 0);
    check(!found || found->name == e->name);
  }
  reset_alias_file_state();
  set_output_sink(nullptr);
  return 0;
}
