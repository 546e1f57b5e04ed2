// Fuzzes the dialog operations an application sends (requests 80 and 81): the first input byte
// chooses the mode, the rest are exchange buffers of 520 bytes, each one operation, served
// against a loaded definition file and dialogs driven by a short tile script.
#include <cstdint>
#include <cstring>
#include <string>

#include "appinterface/exchange_buffer.h"
#include "dialogs/dialog_host.h"
#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "platform/dialog_tiles.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  install_dialog_host();
  static const std::string file = [] {
    const std::string path = work_file("fuzz_host.dlg");
    const char text[] =
        "dialog ask\n tile name edit\n tile ok button accept=true\n tile quit button cancel=true\n"
        " tile picture image width=20 height=10\n tile items list\n tile error error\nend\n";
    write_input_file(path, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    return path;
  }();
  if (size < 1) return 0;
  const int mode = data[0] & 1;
  dialog_script_from_text("set name x\npress ok\n", nullptr);
  // A file and a dialog for the operations to work on.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  put_buffer_i16(g_core_item_array, 2, 1);
  std::memcpy(g_core_item_array.bytes + 6, file.c_str(), file.size() + 1);
  app_dialog_request(mode);
  const int32_t id = buffer_i32(g_core_item_array, 2);
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  put_buffer_i16(g_core_item_array, 2, 2);
  put_buffer_i32(g_core_item_array, 6, id);
  std::memcpy(g_core_item_array.bytes + 22, "ask", 4);
  app_dialog_request(mode);
  for (size_t at = 1; at + kExchangeBufferSize <= size; at += kExchangeBufferSize) {
    std::memcpy(g_core_item_array.bytes, data + at, kExchangeBufferSize);
    app_dialog_request(mode);
  }
  // Whatever is left open ends; the files go.
  terminate_app_dialogs();
  unload_all_definition_files();
  dialog_clear_script();
  check(count_app_dialogs() == 0);
  return 0;
}
