#pragma once
// The set-up the paging and object-record tests share: a test class of persistent sample
// objects whose byte block sets the size of their image, registered once per process, and a
// database whose class registry numbers it; at the end the database is deleted and the units'
// global state put back as at start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "api/facade.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "platform/page_file_service.h"
#include "platform/runtime_objects.h"
#include "serialization/serializer.h"
#include "support/tracery_test.h"

namespace tracery::testing {

// A sample's byte block: its 32-bit size, then the bytes.
inline void write_sample_payload(Serializer* s, const std::vector<uint8_t>& payload) {
  s->writeUint32(static_cast<uint32_t>(payload.size()));
  if (!payload.empty()) s->writeRaw(payload.data(), static_cast<int32_t>(payload.size()));
}
// Reads the block written above; a size over a mebibyte is taken as damage and reads nothing.
inline Status read_sample_payload(Serializer* s, std::vector<uint8_t>* payload) {
  uint32_t size = 0;
  if (s->readUint32(&size) != StatusOk || size > (1u << 20)) return s->status();
  payload->resize(size);
  if (size) s->readRaw(payload->data(), static_cast<int32_t>(size));
  return s->status();
}

// The facade of a sample implementation, of the class whose descriptor *sample_class holds.
template <class Impl, RuntimeClass** sample_class>
class SampleFacade : public DbObjectFacade {
 public:
  SampleFacade() : DbObjectFacade(0) { bind_impl(this, new (object_alloc(sizeof(Impl))) Impl(this)); }
  RuntimeClass* isA() const override { return *sample_class; }
};

// Impl names its class by Impl::kClassName and Impl::kRecordName; the descriptor registered for
// it is kept in *sample_class.
template <class Impl, RuntimeClass** sample_class>
class SampleDatabaseTest : public TraceryTest {
 protected:
  using Facade = SampleFacade<Impl, sample_class>;

  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    if (!*sample_class) {
      *sample_class = register_runtime_class(Impl::kClassName, "DbObjectFacade", 0, create_facade<Facade>,
                                             Impl::kRecordName, Impl::kClassName);
      resolve_runtime_classes();
    }
    db_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    ASSERT_EQ(registry()->addClassWithNextNumber(*sample_class), 1);
    number_ = registry()->numberOf(*sample_class);
  }
  void TearDown() override {
    delete_runtime_object(db_);
    db_ = nullptr;
    module_end();
    reset_object_records_state();
    reset_object_heap_state();
    reset_page_file_service_state();
    reset_persistent_object_state();
    TraceryTest::TearDown();
  }
  ClassNameRegistry* registry() const { return database_impl_of(db_)->classRegistry(); }

  DatabaseFacade* db_ = nullptr;
  // The number the registry gave the sample class.
  int32_t number_ = 0;
};

}  // namespace tracery::testing
