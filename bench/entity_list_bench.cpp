// Walking an owner's entity list of 100,000 entities with the object iterator, passing over
// erased entities, against walking a std::vector of the same ids and testing the same erased
// flag. Each iteration times both, so the ratio (iterator time over vector time) compares like
// with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <new>
#include <vector>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 100000;

class BenchEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// Joins the object and the list owner in one implementation. The list is a member, so it lives
// exactly as long as the implementation, and ownedEntityList() hands out a pointer that the caller
// must not free.
class BenchOwnerImpl : public PersistentObject, public EntityListOwner {
 public:
  explicit BenchOwnerImpl(DbObjectFacade* facade) : PersistentObject(facade), list(facade) {}
  EntityList* ownedEntityList() override { return &list; }
  EntityList list;
};

class BenchOwner : public DbObjectFacade {
 public:
  // The base starts with 0 because the implementation needs this facade's address for its own
  // construction; bind_impl then joins the two.
  BenchOwner() : DbObjectFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(BenchOwnerImpl))) BenchOwnerImpl(this));
  }
  RuntimeClass* isA() const override { return g_block_record_class_desc; }
  // The cast holds because the constructor binds a BenchOwnerImpl.
  EntityList& list() const { return static_cast<BenchOwnerImpl*>(persistentImpl())->list; }
};

// One database whose owner lists kEntities entities, every tenth erased; made once.
struct Scene {
  DatabaseFacade* database = nullptr;
  BenchOwner* owner = nullptr;
  ObjectId ownerId;
  std::vector<ObjectId> ids;
  Scene() {
    module_start();
    database = new_database_facade();
    owner = new (interface_alloc(sizeof(BenchOwner))) BenchOwner;
    database_impl_of(database)->addObject(&ownerId, owner);
    // The list needs the owner's id, which exists once addObject has filled it in, so this comes
    // after that call and before the first append.
    owner->list().setOwner(ownerId);
    owner->close();
    ids.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      auto* entity = new (interface_alloc(sizeof(BenchEntity))) BenchEntity;
      ObjectId id;
      owner->list().appendNew(&id, entity);
      // Erases i = 9, 19, 29 and so on, which leaves 90,000 of the 100,000 entities. It is done
      // while the entity is still open from the append.
      if (i % 10 == 9) entity->erase(1);
      entity->close();
      // Erased ids are kept as well, so the vector walk has to test and pass over the same
      // entities as the iterator.
      ids.push_back(id);
    }
  }
};

Scene& scene() {
  static Scene* made = new Scene;
  return *made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_EntityListIterate(benchmark::State& state) {
  Scene& s = scene();
  double list_time = 0;
  double vector_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    long walked = 0;
    ObjectIterator it;
    for (it.startOnId(s.ownerId, 0); !it.done(); it.step(0, 1)) ++walked;
    benchmark::DoNotOptimize(walked);
    list_time += seconds_since(start);

    start = Clock::now();
    long counted = 0;
    for (ObjectId id : s.ids) {
      // Reads the flag from the id's entry without opening the object.
      if (!(final_id_entry(id.entry())->flags & kIdErased)) ++counted;
    }
    benchmark::DoNotOptimize(counted);
    vector_time += seconds_since(start);
    // Both counts should be 90,000; a difference means the two sides did not do the same work, and
    // the ratio would say nothing.
    if (walked != counted) state.SkipWithError("the walk and the vector disagree");
  }
  // Divides by all listed entities, erased ones included: 0.9 ms for one walk is reported as 9 ns,
  // not as 10 ns per entity counted.
  const double per = 1e9 / (static_cast<double>(kEntities) * static_cast<double>(state.iterations()));
  state.counters["iterator_ns_per_entity"] = list_time * per;
  state.counters["vector_ns_per_entity"] = vector_time * per;
  state.counters["time_ratio"] = list_time / vector_time;
}
BENCHMARK(BM_EntityListIterate)->Unit(benchmark::kMillisecond);

}  // namespace
