// printf-style formatting into a string, for the fixed-width tables and the plot's labels.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace pollendrift {

/// `pattern` filled with `args` as std::snprintf fills it, of whatever length it takes.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, args...);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace pollendrift
