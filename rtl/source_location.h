#pragma once
// Where a library call was made, for the run-time error's location: std::source_location where
// the standard library has it, else the same two builtins it is made of (clang 14's library, which
// the web build uses, lacks the header).

#if __has_include(<source_location>)
#include <source_location>
namespace rtl {
using SourceLocation = std::source_location;
}  // namespace rtl
#else
#include <cstdint>
namespace rtl {
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation here;
    here.file_ = file;
    here.line_ = line;
    return here;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
}  // namespace rtl
#endif
