// Fuzzes the free-space allocator's state reader over arbitrary file bytes. Whatever it read,
// each bucket's head is either empty or a block that lies within the file and is large enough
// to be kept; a state that reads is used for one allocation and one release, written at the
// end of the file and read back to the same buckets and counts.
//
// Input: the file. Its first byte is the position of the state (0: the file has none); the byte
// after the state chooses the size of the allocation and whether space is reused.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "model/file_layout/file_free_space.h"
#include "model/file_layout/section_directory.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

int32_t file_end(StreamSerializer* file) {
  const int32_t here = file->tell();
  file->seek(0, 2);
  const int32_t end = file->tell();
  file->seek(here, 0);
  return end;
}

void check_buckets(const FreeSpace& space, int32_t end) {
  for (int i = 0; i < kFreeSpaceBucketCount; ++i) {
    const FreeBucket bucket = space.bucket(i);
    if (bucket.head == 0) continue;
    check(bucket.head > 0);
    check(bucket.headSize >= kFreeBlockMinimum);
    check(int64_t{bucket.head} + bucket.headSize <= end);
    check(bucket.next == 0);
  }
}

bool same_state(const FreeSpace& a, const FreeSpace& b) {
  if (a.freeBytes() != b.freeBytes() || a.handleCount() != b.handleCount() || a.objectStart() != b.objectStart() ||
      a.timeStamp().first != b.timeStamp().first || a.timeStamp().second != b.timeStamp().second)
    return false;
  for (int i = 0; i < kFreeSpaceBucketCount; ++i) {
    const FreeBucket x = a.bucket(i);
    const FreeBucket y = b.bucket(i);
    if (x.limit != y.limit || x.head != y.head || x.previous != y.previous || x.headSize != y.headSize) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet_report);
  if (size == 0 || size > (1u << 20)) return 0;
  static const std::string path = work_file("free_space.bin");
  Stream* stream = open_input_file(path, data, size);
  if (!stream) return 0;
  {
    StreamSerializer file(stream);
    const auto end = static_cast<int32_t>(size);
    const uint32_t state_at = data[0];
    SectionDirectory directory;
    directory.setEntryPosition(kObjectMapSection, static_cast<uint32_t>(end));
    directory.setEntryPosition(kFreeSpaceSection, state_at);
    file.seek(0, 0);
    FreeSpace space(nullptr, nullptr);
    const Status status = space.attach(&file, &directory);
    check(file.tell() == 0);
    check(space.file_end() == end);
    check_buckets(space, end);
    const size_t choice_at = state_at + kFreeSpaceStateSize;
    if (status == StatusOk && state_at != 0 && choice_at < size) {
      const uint8_t choice = data[choice_at];
      space.setReuse(choice & 1);
      int32_t position = -1;
      const int32_t wanted = 1 + (choice >> 1) * 64;
      int heads_large_enough = 0;
      for (int i = 0; i < kFreeSpaceBucketCount; ++i)
        if (space.bucket(i).head != 0 && space.bucket(i).headSize >= static_cast<uint32_t>(wanted)) ++heads_large_enough;
      file.clearStatus();
      if (space.allocate(wanted, &position) == StatusOk) {
        // A reused block lay within the file; appended space starts at the recorded end.
        check(position > 0);
        check(position == end || (heads_large_enough > 0 && position + int64_t{wanted} <= end));
        check(file.tell() == position);
      }
      file.clearStatus();
      file.seek(0, 0);
      // The record at the state's place is given back: its length words decide its size.
      space.release(static_cast<int32_t>(state_at));
      check(file.tell() == 0);
      const int32_t now_end = file_end(&file);
      check_buckets(space, now_end);

      // Written at the end of the file, the state reads back as it was.
      file.clearStatus();
      file.seek(now_end, 0);
      int32_t written_at = 0;
      int32_t written_size = 0;
      if (space.write_state(&written_at, &written_size) == StatusOk) {
        check(written_at == now_end && written_size == kFreeSpaceStateSize);
        FreeSpace back(nullptr, nullptr);
        SectionDirectory again;
        again.setEntryPosition(kObjectMapSection, static_cast<uint32_t>(space.file_end()));
        again.setEntryPosition(kFreeSpaceSection, static_cast<uint32_t>(written_at));
        check(back.attach(&file, &again) == StatusOk);
        check(same_state(space, back));
      }
    }
  }
  stream_close(stream);
  return 0;
}
