#pragma once
// A current database made through the program's session start, with the drawing-file commands
// installed and the printed lines kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "foundation/input_services.h"
#include "core/startup.h"
#include "files/drawing_files.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/text_utils.h"
#include "model/objects/object_module.h"
#include "support/tracery_test.h"

namespace tracery::testing {

inline std::string g_files_printed;
inline void keep_files_output(const char* text) { g_files_printed += text; }
// The answers the next questions get, in order; none left is the end of input.
inline std::vector<std::string> g_answers;
inline int next_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.erase(g_answers.begin());
  return 0;
}

class FilesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    installBeforeSession();
    loadMessages();
    module_start();
    reset_header_globals_state();
    g_files_printed.clear();
    set_output_sink(keep_files_output);
    g_answers.clear();
    set_terminal_line_source(next_answer);
    set_answer_source(read_input_line);
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  }
  void TearDown() override {
    close_drawing(1);
    set_output_sink(nullptr);
    set_answer_source(nullptr);
    reset_script_input_state();
    module_end();
    TraceryTest::TearDown();
  }
  static bool printed(const std::string& piece) { return g_files_printed.find(piece) != std::string::npos; }
  // Services a fixture installs before the session makes its drawing.
  virtual void installBeforeSession() {}
};

}  // namespace tracery::testing
