/*
 * Tags an AppEntityName with a keyed hash of its id_word and later tests whether word and tag
 * still match. The key is drawn on first use, kept in g_key and shared by both operations, so a
 * tag can be confirmed only while the key that made it is in place.
 */
#include "store/app_names.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

struct Key {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  // Tells a drawn key from one not drawn yet, whatever bits k0 and k1 hold.
  bool ready = false;
};

Key g_key;

// Fills the buffer with random bytes from the kernel; false when none could be had.
bool random_bytes(unsigned char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = getrandom(buffer + filled, size - filled, 0);
    if (n < 0) {
      // An interrupting signal is no failure, so the call is repeated. Another error leaves the
      // loop for the device file, which supplies just the remainder: with 10 of 16 bytes filled,
      // it is asked for 6.
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<size_t>(n);
  }
  if (filled == size) return true;
  const int source = file_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
  if (source < 0) return false;
  while (filled < size) {
    const ssize_t n = file_read(source, buffer + filled, size - filled);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  file_close(source);
  return filled == size;
}

const Key& key() {
  if (!g_key.ready) {
    unsigned char bytes[16];
    if (!random_bytes(bytes, sizeof bytes)) {
      // Without a random source the key still differs per process and per run.
      uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      uint64_t mix[2] = {clock ^ (static_cast<uint64_t>(getpid()) << 32), reinterpret_cast<uintptr_t>(&g_key) ^ ~clock};
      std::memcpy(bytes, mix, sizeof bytes);
    }
    std::memcpy(&g_key.k0, bytes, 8);
    std::memcpy(&g_key.k1, bytes + 8, 8);
    g_key.ready = true;
  }
  return g_key;
}

// b must stay within 1..63, since shifting a 64-bit value by 64 is undefined; the rounds use 13,
// 16, 17, 21 and 32.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

// SipHash-2-4 of one 64-bit message word.
uint64_t keyed_hash(uint64_t word) {
  const Key& k = key();
  uint64_t v0 = k.k0 ^ 0x736f6d6570736575ull;
  uint64_t v1 = k.k1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = k.k0 ^ 0x6c7967656e657261ull;
  uint64_t v3 = k.k1 ^ 0x7465646279746573ull;
  v3 ^= word;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  v0 ^= word;
  const uint64_t last = static_cast<uint64_t>(8) << 56;  // message length 8, no tail bytes
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

void app_name_tag(AppEntityName* name) {
  if (name) name->check = keyed_hash(static_cast<uint64_t>(name->id_word));
}

// Recomputes the hash, so id_word must be converted exactly as app_name_tag does it.
int app_name_check(const AppEntityName* name) {
  if (!name) return 0;
  return keyed_hash(static_cast<uint64_t>(name->id_word)) == name->check ? 1 : 0;
}

// Clearing ready makes the next use draw a fresh key, so names tagged before a reset have to be
// tagged again to pass app_name_check.
void reset_app_name_state() { g_key = Key{}; }
TR_REGISTER_STATE_RESET(reset_app_name_state, kResetRankProgram)

}  // namespace tracery
