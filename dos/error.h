#pragma once
// DOS's error codes, as a failing int 21h call returns them in AX with carry set.

#include <cstdint>

namespace dos {

enum class Error : std::uint16_t {
  kInvalidFunction = 0x01,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kTooManyOpenFiles = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kInvalidAccessCode = 0x0c,
  kFailOnInt24 = 0x53,  // the critical error handler answered "fail"
};

}  // namespace dos
