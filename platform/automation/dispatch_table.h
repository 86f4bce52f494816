// DispatchTable<T>: the dispatch table of a server class, declared in a few lines. The
// order of the entries is the interface: the n-th method has dispatch id n.
//
//   class CSysCls : public platform::DispatchObject {
//    public:
//     int32_t SetActive(const platform::BStr& cls, int32_t flag);
//     int32_t GetItemKey(platform::BStr* value, const platform::BStr& key,
//                        const platform::BStr& cls, int32_t index);
//     const platform::DispatchTableBase& Table() const override;
//   };
//
//   const platform::DispatchTableBase& CSysCls::Table() const {
//     static const platform::DispatchTable<CSysCls> kTable{
//         {"SetActive", &CSysCls::SetActive},    // dispatch id 1
//         {"GetItemKey", &CSysCls::GetItemKey},  // dispatch id 2
//     };
//     return kTable;
//   }
//
// Parameters: int32_t, bool, BStr (or const BStr&), ObjectRef (or const ObjectRef&) by
// value; int32_t*, bool*, BStr* as out parameters. Results: int32_t, bool, BStr, an
// ObjectRef or a shared pointer to a DispatchObject class (a null one is no object), or void.
// Calls are checked before the method runs:
//   - a count of arguments other than the method's: DISP_E_BADPARAMCOUNT;
//   - an argument the parameter cannot take: DISP_E_TYPEMISMATCH with its index. An integer
//     parameter takes VT_I4 and VT_BOOL (true is -1, as automation converts it), a boolean
//     takes VT_BOOL and VT_I4 (non-zero is true), a string takes VT_BSTR only (a null string
//     reaches the method as null), an object VT_DISPATCH only (possibly no object). A
//     by-reference argument may be given for a by-value parameter (its value is read and
//     sent back unchanged). An out parameter needs a by-reference argument that is VT_EMPTY
//     (the method starts from 0, false or a null string) or of the parameter's own type.
// An exception that escapes a method becomes DISP_E_EXCEPTION.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/dispatch_object.h"

namespace platform {
namespace dispatch_detail {

template <typename V>
struct ValueType;
template <>
struct ValueType<int32_t> {
  static constexpr VarType kType = VT_I4;
  static int32_t Get(const ServerVariant& value) { return value.I4(); }
};
template <>
struct ValueType<bool> {
  static constexpr VarType kType = VT_BOOL;
  static bool Get(const ServerVariant& value) { return value.Bool(); }
};
template <>
struct ValueType<BStr> {
  static constexpr VarType kType = VT_BSTR;
  static BStr Get(const ServerVariant& value) { return value.String(); }
};
template <>
struct ValueType<ObjectRef> {
  static constexpr VarType kType = VT_DISPATCH;
  static ObjectRef Get(const ServerVariant& value) { return value.Object(); }
};

// A by-value parameter: converted from the argument, nothing sent back.
template <typename V>
struct InParameter {
  using Stored = V;
  static bool Load(const ServerVariant& argument, Stored* stored) {
    if (argument.Type() == ValueType<V>::kType) {
      *stored = ValueType<V>::Get(argument);
      return true;
    }
    if constexpr (std::is_same_v<V, int32_t>) {
      if (argument.Type() == VT_BOOL) *stored = argument.Bool() ? -1 : 0;
      return argument.Type() == VT_BOOL;
    } else if constexpr (std::is_same_v<V, bool>) {
      if (argument.Type() == VT_I4) *stored = argument.I4() != 0;
      return argument.Type() == VT_I4;
    }
    return false;
  }
  static const Stored& Pass(Stored& stored) { return stored; }
  static void StoreBack(const Stored&, ServerVariant*) {}
};

// An out parameter: starts from the by-reference argument, its new value is sent back.
template <typename V>
struct OutParameter {
  using Stored = V;
  static bool Load(const ServerVariant& argument, Stored* stored) {
    if (!argument.IsByRef()) return false;
    if (argument.IsEmpty()) {
      *stored = V{};
      return true;
    }
    if (argument.Type() != ValueType<V>::kType) return false;
    *stored = ValueType<V>::Get(argument);
    return true;
  }
  static V* Pass(Stored& stored) { return &stored; }
  static void StoreBack(const Stored& stored, ServerVariant* argument) {
    *argument = ServerVariant::Out(ServerVariant(stored));
  }
};

template <typename P>
struct Parameter {
  static_assert(sizeof(P) == 0,
                "dispatch parameters are int32_t, bool, BStr, ObjectRef, or int32_t*, bool*, "
                "BStr* for out parameters");
};
template <>
struct Parameter<int32_t> : InParameter<int32_t> {};
template <>
struct Parameter<bool> : InParameter<bool> {};
template <>
struct Parameter<BStr> : InParameter<BStr> {};
template <>
struct Parameter<const BStr&> : InParameter<BStr> {};
template <>
struct Parameter<ObjectRef> : InParameter<ObjectRef> {};
template <>
struct Parameter<const ObjectRef&> : InParameter<ObjectRef> {};
template <>
struct Parameter<int32_t*> : OutParameter<int32_t> {};
template <>
struct Parameter<bool*> : OutParameter<bool> {};
template <>
struct Parameter<BStr*> : OutParameter<BStr> {};

template <typename R>
ServerVariant ResultValue(R&& result) {
  using Plain = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<Plain, int32_t> || std::is_same_v<Plain, bool> ||
                std::is_same_v<Plain, BStr>) {
    return ServerVariant(std::forward<R>(result));
  } else {
    static_assert(std::is_convertible_v<Plain, ObjectRef>,
                  "dispatch results are int32_t, bool, BStr, an object or void");
    return ServerVariant::FromObject(ObjectRef(std::forward<R>(result)));
  }
}

template <typename R, typename... A, typename T, typename Method, size_t... I>
InvokeOutcome CallIndexed(T& object, Method method, std::vector<ServerVariant>& arguments,
                          std::index_sequence<I...>) {
  InvokeOutcome outcome;
  if (arguments.size() != sizeof...(A)) {
    outcome.hresult = DISP_E_BADPARAMCOUNT;
    return outcome;
  }
  std::tuple<typename Parameter<A>::Stored...> stored;
  bool loaded = true;
  uint32_t failed = 0;
  // In argument order, stopping at the first argument that does not fit.
  ((loaded = loaded && (Parameter<A>::Load(arguments[I], &std::get<I>(stored)) ||
                        (failed = static_cast<uint32_t>(I), false))),
   ...);
  if (!loaded) {
    outcome.hresult = DISP_E_TYPEMISMATCH;
    outcome.argumentError = failed;
    return outcome;
  }
  try {
    if constexpr (std::is_void_v<R>) {
      (object.*method)(Parameter<A>::Pass(std::get<I>(stored))...);
    } else {
      outcome.result = ResultValue((object.*method)(Parameter<A>::Pass(std::get<I>(stored))...));
    }
  } catch (...) {
    outcome.hresult = DISP_E_EXCEPTION;
    return outcome;
  }
  (Parameter<A>::StoreBack(std::get<I>(stored), &arguments[I]), ...);
  return outcome;
}

}  // namespace dispatch_detail

template <typename T>
class DispatchTable : public DispatchTableBase {
 public:
  using Call = std::function<InvokeOutcome(T&, std::vector<ServerVariant>&)>;

  struct Entry {
    template <typename R, typename... A>
    Entry(std::string entryName, R (T::*method)(A...))
        : name(std::move(entryName)), call([method](T& object, std::vector<ServerVariant>& args) {
            return dispatch_detail::CallIndexed<R, A...>(object, method, args,
                                                         std::index_sequence_for<A...>{});
          }) {}
    template <typename R, typename... A>
    Entry(std::string entryName, R (T::*method)(A...) const)
        : name(std::move(entryName)), call([method](T& object, std::vector<ServerVariant>& args) {
            return dispatch_detail::CallIndexed<R, A...>(object, method, args,
                                                         std::index_sequence_for<A...>{});
          }) {}

    std::string name;
    Call call;
  };

  DispatchTable(std::initializer_list<Entry> entries) {
    static_assert(std::is_base_of_v<DispatchObject, T>, "a dispatch class derives DispatchObject");
    for (const Entry& entry : entries) {
      m_names.push_back(entry.name);
      m_calls.push_back(entry.call);
    }
  }

  InvokeOutcome Invoke(DispatchObject& object, int32_t dispatchId,
                       std::vector<ServerVariant>& arguments) const override {
    if (dispatchId < 1 || static_cast<size_t>(dispatchId) > m_calls.size()) {
      return InvokeOutcome{DISP_E_MEMBERNOTFOUND, 0, {}};
    }
    return m_calls[static_cast<size_t>(dispatchId) - 1](static_cast<T&>(object), arguments);
  }

 private:
  std::vector<Call> m_calls;
};

}  // namespace platform
