// platform::Result<T>: the value of a fallible operation, or an error code with a short
// context ("failed to open key Software\QUORVEL\AZU: 5"). No exception leaves the layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  int32_t code = 0;     // a Windows error code (win_codes.h) unless the call says otherwise
  std::string context;  // what failed, for logs and messages

  std::string Text() const { return context + ": " + std::to_string(code); }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : m_state(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(m_state); }
  int32_t code() const { return ok() ? 0 : error().code; }

 private:
  std::variant<T, Error> m_state;
};

// The result of an operation that has no value.
struct Ok {};
using Status = Result<Ok>;

inline Error MakeError(int32_t code, std::string context) {
  return Error{code, std::move(context)};
}

}  // namespace platform
