/*
 * Passes command line and text screen characters one at a time to print_message.
 */
#include "display/null_display_driver.h"

#include <new>

#include "foundation/base_services.h"

namespace tracery {

void NullDisplayDriver::commandLineChar(int c) {
  char text[2] = {static_cast<char>(c), '\0'};
  print_message("%s", text);
}

void NullDisplayDriver::endPromptLine() { print_message("\n"); }

void NullDisplayDriver::textScreenChar(int c) { commandLineChar(c); }

// Answers null when the allocation fails, instead of throwing.
DisplayDriver* open_null_display_driver(const char*) { return new (std::nothrow) NullDisplayDriver; }

}  // namespace tracery
