// The runtime's exception classes. Handlers never catch these themselves: the toolkit layer catches
// Exception where a handler is entered and shows the error box.
#pragma once
#include <exception>
#include <string>

#include "Unicode.h"

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message) : Message(std::move(message)), utf8_(Utf16ToUtf8(Message)) {}
  // The class name as the last-chance box shows it.
  virtual const char* ClassName() const { return "Exception"; }
  const char* what() const noexcept override { return utf8_.c_str(); }

  std::u16string Message;

 private:
  std::string utf8_;
};

#define KORIMELTA_EXCEPTION_CLASS(Name, Base)                          \
  class Name : public Base {                                           \
   public:                                                             \
    using Base::Base;                                                  \
    const char* ClassName() const override { return #Name; }           \
  };

// The silent failure: the error box shows nothing for it.
KORIMELTA_EXCEPTION_CLASS(EAbort, Exception)
KORIMELTA_EXCEPTION_CLASS(EInvalidOperation, Exception)
KORIMELTA_EXCEPTION_CLASS(EStreamError, Exception)
KORIMELTA_EXCEPTION_CLASS(EFOpenError, EStreamError)
KORIMELTA_EXCEPTION_CLASS(EFCreateError, EStreamError)
KORIMELTA_EXCEPTION_CLASS(EWriteError, EStreamError)
KORIMELTA_EXCEPTION_CLASS(EReadError, EStreamError)

#undef KORIMELTA_EXCEPTION_CLASS

// A failed text-file operation, raised by the I/O check. ErrorCode is the Windows-style code that the
// failed operation recorded (2, 5, 32, 112, ...); the message is chosen by that code.
class EInOutError : public Exception {
 public:
  EInOutError(int code, std::u16string message) : Exception(std::move(message)), ErrorCode(code) {}
  const char* ClassName() const override { return "EInOutError"; }
  int ErrorCode;
};

}  // namespace rtl
