#pragma once
// Errors cross every command boundary as values: a body answers either its
// value or one error text, which the page receives unchanged.
#include <string>
#include <utility>
#include <variant>

namespace wexa {

struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, Error> v_;
};

// For routines that answer nothing on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace wexa
