#pragma once
// A dynamic_cast that remembers its answers by the object's virtual table, for the casts that
// the command loop makes on every object it opens, closes or draws (a table from its facade,
// a record's implementation, a line among the entities).
//
// Under the platform's C++ ABI the first word of a polymorphic object is the address of its
// virtual table, and that table is one for each complete class and each place of the cast-from
// part within it (a part in construction or destruction has a table of its own). The cast of
// every object with one table therefore gives the same displacement, or none: each pair of
// classes keeps the answers for the last few tables it met, and a cast of one of those costs a
// comparison instead of a search through the class tree. The program runs on one thread and
// loads no code at run time, so a table's address never comes to mean another class.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tracery {

template <class To, class From>
To* remembered_cast(From* object) {
  static_assert(std::is_polymorphic_v<From> && std::is_class_v<To>, "a cast between classes with virtual tables");
  if (!object) return nullptr;
  struct Answer {
    const void* table = nullptr;  // no object has a null table: an unused answer
    std::ptrdiff_t shift = 0;
    bool found = false;
  };
  constexpr unsigned kAnswers = 4;
  static Answer answers[kAnswers];
  static unsigned next = 0;
  const void* table = nullptr;
  std::memcpy(&table, reinterpret_cast<const char*>(object), sizeof table);
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(object);
  for (const Answer& a : answers)
    if (a.table == table)
      return a.found ? reinterpret_cast<To*>(address + static_cast<std::uintptr_t>(a.shift)) : nullptr;
  To* cast = dynamic_cast<To*>(object);
  answers[next] = Answer{table, cast ? static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(cast) - address) : 0,
                         cast != nullptr};
  next = (next + 1) % kAnswers;
  return cast;
}

}  // namespace tracery
