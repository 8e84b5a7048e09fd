// The run-time library's exception hierarchy.
//
// Every error the program raises derives from Exception, which carries a UTF-8 or 8-bit message
// (the layer that raises it decides). EDatabaseError is the base of data-access errors: the dataset
// framework raises it for misuse (wrong state, unknown field), and the engine's error class derives
// from it.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raised when a value cannot be converted (text to number or date, variant to a type).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Raised on arithmetic faults the program checks for explicitly (division by zero, overflow).
class EMathError : public Exception {
 public:
  using Exception::Exception;
};

// Raised when an index or count is outside a list or buffer.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Raised when memory or another resource cannot be had.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// Raised when a stream cannot be read or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// The silent abort: an operation ends without an error, and callers that show errors to the user
// let it pass without a message.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// Base of every data-access error.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Formats like printf into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
