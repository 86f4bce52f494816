// AddObject: the automation object the benchmarks call, with one trivial method (dispatch
// id 1: Add of two integers), so a round trip measures the transport alone. Lives on the
// server's main thread. NanosecondsPerAddRoundTrip times calls of it from a client.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/automation/automation_client.h"
#include "platform/automation/dispatch_object.h"
#include "platform/automation/dispatch_table.h"

class AddObject : public platform::DispatchObject {
 public:
  int32_t Add(int32_t a, int32_t b) { return a + b; }
  const platform::DispatchTableBase& Table() const override {
    static const platform::DispatchTable<AddObject> kTable{{"Add", &AddObject::Add}};
    return kTable;
  }
};

// The mean real time of `count` Add round trips to `object`, each answer checked; 0 when a
// call fails or answers wrong.
inline double NanosecondsPerAddRoundTrip(const platform::RemoteObjectPtr& object, uint64_t count) {
  bool ok = true;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < count && ok; ++i) {
    const platform::InvokeResult sum = object->Invoke(1, {static_cast<int32_t>(i), 1});
    ok = sum.ok() && sum.value.I4() == static_cast<int32_t>(i) + 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return ok ? elapsed.count() * 1e9 / static_cast<double>(count) : 0.0;
}
