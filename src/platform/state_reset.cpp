#include "platform/state_reset.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tracery {

namespace {

struct Registration {
  const char* name;
  StateReset reset;
  int rank;
};

// Function-local, so that registrars running during static initialisation in any order find
// the list made.
std::vector<Registration>& registrations() {
  static std::vector<Registration> list;
  return list;
}

}  // namespace

int register_state_reset(const char* name, StateReset reset, int rank) {
  if (!name || !reset) return 0;
  std::vector<Registration>& list = registrations();
  for (const Registration& r : list)
    if (std::strcmp(r.name, name) == 0) return 0;
  list.push_back({name, reset, rank});
  return 1;
}

void reset_all_module_state() {
  // A copy: a reset that registers another one (it should not) cannot disturb the walk.
  std::vector<Registration> order = registrations();
  std::reverse(order.begin(), order.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const Registration& a, const Registration& b) { return a.rank > b.rank; });
  for (const Registration& r : order) r.reset();
}

int registered_state_reset_count() { return static_cast<int>(registrations().size()); }

int state_reset_registered(const char* name) {
  if (!name) return 0;
  for (const Registration& r : registrations())
    if (std::strcmp(r.name, name) == 0) return 1;
  return 0;
}

}  // namespace tracery
