// The program's failure kinds and their printed forms for the fatal line.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace library {

// Quotes a text the way the fatal line shows it: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);

// Base of every failure the driver reports. `printed` is the form that
// follows "Fatal error: exception ".
class ProgramError : public std::exception {
 public:
  explicit ProgramError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  virtual std::string printed() const = 0;

 private:
  std::string message_;
};

// A configuration problem; the message names the key and why.
class ConfigError : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return "Main.Config_error(" + quoted(message()) + ")"; }
};

// A required key that the configuration does not hold.
class NotFound : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return "Not_found(" + quoted(message()) + ")"; }
};

// A malformed value or another failed operation.
class Failure : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return "Failure(" + quoted(message()) + ")"; }
};

// A file or directory that could not be listed, opened, read, written or created.
class SysError : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return "Sys_error(" + quoted(message()) + ")"; }
};

// An argument outside what an operation accepts.
class InvalidArgument : public ProgramError {
 public:
  using ProgramError::ProgramError;
  std::string printed() const override { return "Invalid_argument(" + quoted(message()) + ")"; }
};

}  // namespace library
