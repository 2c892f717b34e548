#pragma once
// Errors are values inside the libraries; start-up turns the first one into
// the fatal report.
#include <expected>
#include <string>
#include <utility>

namespace shell {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace shell
