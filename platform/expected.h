// A small value-or-error result for C++20 (std::expected arrives in C++23).
// Failures of data, files, the GPU and outside tools travel as values of this
// type; asserts are kept for programmer errors.
#pragma once
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace qorm {

template <class E>
struct Unexpected {
  E error;
};

// Wraps an error for returning from a function that yields Expected<T, E>.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value() && "Expected::value() on an error"); return std::get<0>(v_); }
  const T& value() const& { assert(has_value() && "Expected::value() on an error"); return std::get<0>(v_); }
  T&& value() && { assert(has_value() && "Expected::value() on an error"); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value() && "Expected::error() on a value"); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value() && "Expected::error() on a value"); return std::get<1>(v_); }
  E&& error() && { assert(!has_value() && "Expected::error() on a value"); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

}  // namespace qorm
