// The program's failure kinds and their printed forms for the fatal line.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace library {

// Quotes a text the way the fatal line shows it: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);

// Base of every failure that ends the program on the fatal line of the
// batch. `printed` is the form that follows "Fatal error: exception ".
class ProgramError : public std::exception {
 public:
  explicit ProgramError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  virtual std::string printed() const = 0;

 private:
  std::string message_;
};

// A failure printed as its kind followed by its quoted message, e.g.
// Not_found("audio format0").
template <const char* kind>
class KindOfError : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return std::string(kind) + "(" + quoted(message()) + ")"; }
};

inline constexpr char config_error_kind[] = "Main.Config_error";
inline constexpr char not_found_kind[] = "Not_found";
inline constexpr char failure_kind[] = "Failure";
inline constexpr char sys_error_kind[] = "Sys_error";
inline constexpr char invalid_argument_kind[] = "Invalid_argument";

// A configuration problem; the message names the key and why.
using ConfigError = KindOfError<config_error_kind>;
// A required key that the configuration does not hold.
using NotFound = KindOfError<not_found_kind>;
// A malformed value or another failed operation.
using Failure = KindOfError<failure_kind>;
// A file or directory that could not be listed, opened, read, written or created.
using SysError = KindOfError<sys_error_kind>;
// An argument outside what an operation accepts.
using InvalidArgument = KindOfError<invalid_argument_kind>;

}  // namespace library
