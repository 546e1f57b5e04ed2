// Wildcard matching and name lookup per call, each against a baseline on the same data in the
// same process: match_wildcard against the C library's fnmatch on the equivalent pattern, and
// lookup_name against a plain strcmp walk of the same table. Reports per-call times and the
// ratio (ours / baseline).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "foundation/code_page.h"
#include "foundation/name_lookup.h"
#include "foundation/wildcard.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two times are totals over the whole run and calls is the number of calls in each total, so
// dividing gives nanoseconds per call. The ratio needs no division by calls because both sides
// make the same number. A baseline total of zero reports a ratio of 0 instead of dividing by zero.
void set_counters(benchmark::State& state, double own_ns, double base_ns, double calls) {
  state.counters["own_ns"] = own_ns / calls;
  state.counters["baseline_ns"] = base_ns / calls;
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

// Layer-like names as tables hold them.
std::vector<std::string> make_names() {
  std::vector<std::string> names;
  const char* parts[] = {"WALL", "DOOR", "WINDOW", "DIM", "TEXT", "HATCH", "FURN", "ELEC"};
  // The number i makes each name unique, so a word taken from the list equals exactly one entry.
  // For i = 9 the part is parts[1] and 9 % 3 is 0, which gives "A-DOOR-9-OLD"; i = 10 gives
  // "A-WINDOW-10-NEW".
  for (int i = 0; i < 256; ++i)
    names.push_back(std::string("A-") + parts[i % 8] + "-" + std::to_string(i) + (i % 3 ? "-NEW" : "-OLD"));
  return names;
}

// One pattern in two spellings, which must accept the same names for the times to be comparable.
// They differ where the syntaxes differ: a digit is # in ours and [0-9] in fnmatch_form.
struct WildcardCase {
  const char* ours;
  const char* fnmatch_form;
};

void compare_wildcard(benchmark::State& state, WildcardCase pattern) {
  tracery::g_drawing_code_page = 30;
  std::vector<std::string> names = make_names();
  double own_ns = 0, base_ns = 0;
  long sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& n : names) sink += tracery::match_wildcard(n.c_str(), pattern.ours);
    // This one reading ends the first interval and starts the second, so nothing falls between
    // them. Adding the results to sink keeps the calls from being optimised away; the two
    // matchers' answers are not compared.
    const auto t1 = Clock::now();
    for (const std::string& n : names) sink += fnmatch(pattern.fnmatch_form, n.c_str(), 0) == 0;
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  set_counters(state, own_ns, base_ns, static_cast<double>(state.iterations()) * names.size());
}

void BM_MatchWildcardPrefix(benchmark::State& state) { compare_wildcard(state, {"A-WALL*", "A-WALL*"}); }
void BM_MatchWildcardInner(benchmark::State& state) { compare_wildcard(state, {"*-1?-NEW", "*-1?-NEW"}); }
void BM_MatchWildcardSet(benchmark::State& state) { compare_wildcard(state, {"A-[DW]*-#*", "A-[DW]*-[0-9]*"}); }
void BM_MatchWildcardStars(benchmark::State& state) { compare_wildcard(state, {"*O*O*W", "*O*O*W"}); }

BENCHMARK(BM_MatchWildcardPrefix);
BENCHMARK(BM_MatchWildcardInner);
BENCHMARK(BM_MatchWildcardSet);
BENCHMARK(BM_MatchWildcardStars);

struct Entry {
  const char* name;
  int number;
};

// Returns the one-based position of the first equal name, or 0 when none is equal, so a match at
// index 0 differs from a miss.
int plain_lookup(const char* word, const Entry* table, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, word) == 0) return i + 1;
  return 0;
}

void compare_lookup(benchmark::State& state, int abbreviation) {
  tracery::g_drawing_code_page = 30;
  std::vector<std::string> names = make_names();
  std::vector<Entry> table;
  // Each entry borrows the character pointer of a string in names, so names must stay alive and
  // unchanged while table and words are used.
  for (size_t i = 0; i < names.size(); ++i) table.push_back({names[i].c_str(), static_cast<int>(i)});
  // Words spread over the table, so that the walk goes on for half the table on average.
  std::vector<const char*> words;
  // Indices 0, 7, ... 252 give 37 words. Their mean index is 126, so plain_lookup makes about 127
  // comparisons a word.
  for (size_t i = 0; i < names.size(); i += 7) words.push_back(names[i].c_str());
  const int count = static_cast<int>(table.size());
  double own_ns = 0, base_ns = 0;
  long sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const char* w : words) sink += tracery::lookup_name(w, table.data(), count, sizeof(Entry), abbreviation);
    const auto t1 = Clock::now();
    for (const char* w : words) sink += plain_lookup(w, table.data(), count);
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  set_counters(state, own_ns, base_ns, static_cast<double>(state.iterations()) * words.size());
}

void BM_LookupNameExact(benchmark::State& state) { compare_lookup(state, 0); }
void BM_LookupNameWithAbbreviations(benchmark::State& state) { compare_lookup(state, 1); }

BENCHMARK(BM_LookupNameExact);
BENCHMARK(BM_LookupNameWithAbbreviations);

}  // namespace
