// Whether a drawing file ends as a complete save ends it, checked on the files the program's
// own saves write: the object-map save (end sentinel pair) and the record-format save (the
// recovery trailer), whole and cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/drawing_save.h"
#include "files/record_format_save.h"
#include "files_fixture.h"
#include "foundation/base_services.h"
#include "drawing/drawing_setup.h"

namespace tracery {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_all(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return bytes;
}

void write_all(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

int end_is_complete(const std::string& path) {
  Stream* stream = stream_open(path.c_str(), "rb");
  if (!stream) return -1;
  const int complete = drawing_file_end_is_complete(stream);
  stream_close(stream);
  return complete;
}

class DrawingFileEndTest : public testing::FilesTest {
 protected:
  // The saved file is complete; cut anywhere in its last part, or with one of the checked bytes
  // of its end (counted from the end) changed, it is not.
  void expectCompleteOnlyWhole(const std::string& saved, const std::vector<size_t>& checked_bytes) {
    const Bytes whole = read_all(saved);
    ASSERT_GT(whole.size(), 200u);
    EXPECT_EQ(end_is_complete(saved), 1);
    const std::string damaged = tempPath("damaged");
    for (size_t cut : {size_t{1}, size_t{16}, size_t{33}, size_t{150}}) {
      write_all(damaged, Bytes(whole.begin(), whole.end() - static_cast<long>(cut)));
      EXPECT_EQ(end_is_complete(damaged), 0) << "cut by " << cut;
    }
    for (size_t back : checked_bytes) {
      Bytes changed = whole;
      changed[changed.size() - back] ^= 0x21;
      write_all(damaged, changed);
      EXPECT_EQ(end_is_complete(damaged), 0) << "byte " << back << " from the end";
    }
  }
};

TEST_F(DrawingFileEndTest, ObjectMapSaveEndsCompleteAndIsIncompleteWhenCut) {
  const std::string path = tempPath("saved.trd");
  ASSERT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
  expectCompleteOnlyWhole(path, {1, 16, 17, 32});
}

TEST_F(DrawingFileEndTest, RecordFormatSaveEndsCompleteAndIsIncompleteWhenCut) {
  const std::string path = tempPath("saved.rfd");
  ASSERT_EQ(save_record_format_drawing(path.c_str()), StatusOk);
  // The trailer spans the 138 bytes before the closing sentinel; its check value covers them.
  expectCompleteOnlyWhole(path, {17, 18, 60, 100, 154});
}

}  // namespace
}  // namespace tracery
