// The memory reserve of the allocators, and the message file's identity check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

// Refuses every allocation while the reserve is held, so that only its release lets one through.
void* refuse_while_reserved(size_t size) { return memory_reserve_size() ? nullptr : std::malloc(size); }
void* refuse_all(size_t) { return nullptr; }
size_t g_released = 0;
void note_release(size_t bytes) { g_released += bytes; }

class MemoryReserveTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_released = 0;
    set_reserve_released_hook(note_release);
  }
  void TearDown() override {
    set_system_allocator(nullptr);
    set_reserve_released_hook(nullptr);
    set_memory_reserve(0);
    TraceryTest::TearDown();
  }
};

TEST_F(MemoryReserveTest, TheReserveIsHeldInWholeUnits) {
  const size_t cases[][2] = {{1, 16}, {16, 16}, {17, 32}, {65535, 65536}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(set_memory_reserve(c[0]), 0) << c[0];
    EXPECT_EQ(memory_reserve_size(), c[1]) << c[0];
  }
  set_system_allocator(refuse_all);
  EXPECT_EQ(set_memory_reserve(100), -1);
  EXPECT_EQ(memory_reserve_size(), 0u);
}

TEST_F(MemoryReserveTest, AnAllocationThatFindsMemoryExhaustedGetsItAfterTheReserveIsFreed) {
  struct Case {
    const char* what;
    void* (*allocate)();
  };
  const Case cases[] = {
      {"alloc_checked", [] { return alloc_checked(64); }},
      {"alloc_zeroed", [] { return alloc_zeroed(8, 8); }},
      {"mem_alloc", [] { return mem_alloc(64); }},
  };
  for (const Case& c : cases) {
    set_system_allocator(nullptr);
    ASSERT_EQ(set_memory_reserve(4096), 0);
    g_released = 0;
    set_system_allocator(refuse_while_reserved);
    void* block = c.allocate();
    EXPECT_NE(block, nullptr) << c.what;
    EXPECT_EQ(g_released, 4096u) << c.what;
    EXPECT_EQ(memory_reserve_size(), 0u) << c.what;
    mem_free(block);
    // An allocation that memory serves leaves the reserve alone.
    set_system_allocator(nullptr);
    ASSERT_EQ(set_memory_reserve(4096), 0);
    g_released = 0;
    block = c.allocate();
    EXPECT_NE(block, nullptr) << c.what;
    EXPECT_EQ(g_released, 0u) << c.what;
    EXPECT_EQ(memory_reserve_size(), 4096u) << c.what;
    mem_free(block);
  }
}

TEST_F(MemoryReserveTest, WithoutAReserveExhaustionIsAsBefore) {
  set_system_allocator(refuse_all);
  EXPECT_EQ(mem_alloc(10), nullptr);
  EXPECT_THROW(alloc_checked(10), FatalErrorThrown);
  EXPECT_EQ(g_released, 0u);
  // Given back once only: the next exhaustion finds no reserve.
  set_system_allocator(nullptr);
  ASSERT_EQ(set_memory_reserve(64), 0);
  set_system_allocator(refuse_all);
  EXPECT_EQ(mem_alloc(10), nullptr);
  EXPECT_EQ(g_released, 64u);
  EXPECT_EQ(mem_alloc(10), nullptr);
  EXPECT_EQ(g_released, 64u);
  takeReports();
}

class MessageFileVersionTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_message_state();
    TraceryTest::TearDown();
  }
};

TEST_F(MessageFileVersionTest, OnlyThisProgramsVersionPasses) {
  struct Case {
    const char* lines;
    int result;
    const char* program;
    const char* version;
  };
  const Case cases[] = {
      {"291:1[1]\tTRACERY\n291:2[1]\t1\n", 0, "TRACERY", "1"},
      {"291:1[1]\ttracery\n291:2[1]\t1\n", 0, "tracery", "1"},  // letter case does not count
      {"291:1[1]\tTRACERY\n291:2[1]\t2\n", -1, "TRACERY", "2"},
      {"291:1[1]\tOTHER\n291:2[1]\t1\n", -1, "OTHER", "1"},
      {"291:1[1]\tTRACERY\n", -1, "TRACERY", ""},
      {"1:1\tTracery\n", -1, "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = writeTempFile("messages.txt", c.lines);
    ASSERT_EQ(load_message_catalogue(path.c_str()), 0) << c.lines;
    char program[16] = "x", version[16] = "x";
    EXPECT_EQ(check_message_file_version(program, sizeof program, version, sizeof version), c.result) << c.lines;
    EXPECT_STREQ(program, c.program) << c.lines;
    EXPECT_STREQ(version, c.version) << c.lines;
  }
  loadMessages();
  EXPECT_EQ(check_message_file_version(), 0) << "the shipped catalogue";
}

}  // namespace
}  // namespace tracery
