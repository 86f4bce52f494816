// The values that automation calls carry: a nullable string (BStr) and the variant that holds
// nothing, a 32-bit integer, a boolean, a string or an object reference, passed by value or
// by reference (an out parameter whose new value the server sends back).
//
// BasicVariant is one shape for every side of a call; only the object reference differs:
// the client holds a proxy (Variant, automation_client.h), the server holds the object
// (ServerVariant, dispatch_object.h) and the wire holds the object's number (WireVariant).
// Plain values, no shared state: any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// Variant types, with the numbers automation gives them.
enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
};
// Marks a by-reference value on the wire.
constexpr uint16_t VT_BYREF = 0x4000;

// A string that may be null: a null string differs from an empty one, and methods see which
// one they got.
class BStr {
 public:
  BStr() = default;                                    // null
  BStr(std::string text) : m_text(std::move(text)) {}  // NOLINT: implicit
  BStr(const char* text)
      : m_text(text ? std::optional<std::string>(text) : std::nullopt) {}  // NOLINT

  bool IsNull() const { return !m_text.has_value(); }
  // The text; empty for a null string.
  const std::string& Text() const {
    static const std::string kEmpty;
    return m_text ? *m_text : kEmpty;
  }

  friend bool operator==(const BStr&, const BStr&) = default;

 private:
  std::optional<std::string> m_text;
};

template <typename ObjectT>
class BasicVariant {
 public:
  BasicVariant() = default;                                                // VT_EMPTY
  BasicVariant(int32_t value) : m_type(VT_I4), m_number(value) {}          // NOLINT: implicit
  BasicVariant(BStr text) : m_type(VT_BSTR), m_text(std::move(text)) {}    // NOLINT: implicit
  BasicVariant(const char* text) : BasicVariant(BStr(text)) {}             // NOLINT: implicit
  BasicVariant(std::string text) : BasicVariant(BStr(std::move(text))) {}  // NOLINT: implicit
  // Only a real bool makes a VT_BOOL (an integer or a pointer never turns into one).
  template <typename B>
  requires std::same_as<B, bool> BasicVariant(B value)
      : m_type(VT_BOOL), m_number(value ? 1 : 0) {}  // NOLINT: implicit

  // An object reference; a null one is VT_DISPATCH holding nothing.
  static BasicVariant FromObject(ObjectT object) {
    BasicVariant variant;
    variant.m_type = VT_DISPATCH;
    variant.m_object = std::move(object);
    return variant;
  }
  // A by-reference value (an out parameter) starting as `initial`.
  static BasicVariant Out(BasicVariant initial = {}) {
    initial.m_byRef = true;
    return initial;
  }

  VarType Type() const { return m_type; }
  bool IsByRef() const { return m_byRef; }
  bool IsEmpty() const { return m_type == VT_EMPTY; }
  // The value as its type holds it; the accessors of other types answer 0, false, a null
  // string and no object.
  int32_t I4() const { return m_type == VT_I4 ? m_number : 0; }
  bool Bool() const { return m_type == VT_BOOL && m_number != 0; }
  const BStr& String() const { return m_text; }
  const ObjectT& Object() const { return m_object; }

  // The same value with another kind of object reference (`convert` maps the reference).
  template <typename OtherT, typename Convert>
  BasicVariant<OtherT> MapObject(Convert&& convert) const {
    BasicVariant<OtherT> other;
    switch (m_type) {
      case VT_EMPTY:
        break;
      case VT_I4:
        other = BasicVariant<OtherT>(m_number);
        break;
      case VT_BOOL:
        other = BasicVariant<OtherT>(m_number != 0);
        break;
      case VT_BSTR:
        other = BasicVariant<OtherT>(m_text);
        break;
      case VT_DISPATCH:
        other = BasicVariant<OtherT>::FromObject(convert(m_object));
        break;
    }
    return m_byRef ? BasicVariant<OtherT>::Out(std::move(other)) : other;
  }

  friend bool operator==(const BasicVariant&, const BasicVariant&) = default;

 private:
  VarType m_type = VT_EMPTY;
  bool m_byRef = false;
  int32_t m_number = 0;  // VT_I4, and VT_BOOL as 0 or 1
  BStr m_text;
  ObjectT m_object{};
};

// The value as it travels: an object is its number on the server (0: no object).
using WireVariant = BasicVariant<uint32_t>;

}  // namespace platform
