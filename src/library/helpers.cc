/*
 * Text searching and splitting, number-to-text conversion for the log, and strict parsing of whole
 * strings into numbers. split is built on find_from, which returns the position just after a match
 * so the caller can resume there.
 */
#include "library/helpers.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>


namespace library {

int find_from(int start, std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return start;
  // last is the final start where pattern still fits. When pattern is longer than text it is
  // negative, so the loop never runs and the result is -1. Example: find_from(0, "abcabc", "bc")
  // matches at 1 and returns 3.
  const int last = static_cast<int>(text.size()) - static_cast<int>(pattern.size());
  for (int i = start < 0 ? 0 : start; i <= last; ++i) {
    if (text.compare(static_cast<size_t>(i), pattern.size(), pattern) == 0)
      return i + static_cast<int>(pattern.size());
  }
  return -1;
}

std::vector<std::string> split(std::string_view separator, std::string_view text) {
  std::vector<std::string> pieces;
  const int sep_len = static_cast<int>(separator.size());
  const int len = static_cast<int>(text.size());
  int pos = 0;
  // pos only moves past a separator, which is why the separator must not be empty. Example with
  // "," and ",a,,b": the empty pieces before and between separators are skipped (e == pos +
  // sep_len), giving {"a", "b"}.
  while (pos < len) {
    const int e = find_from(pos, text, separator);
    if (e == -1) {
      pieces.emplace_back(text.substr(static_cast<size_t>(pos)));
      break;
    }
    if (e != pos + sep_len)
      pieces.emplace_back(text.substr(static_cast<size_t>(pos), static_cast<size_t>(e - sep_len - pos)));
    pos = e;
  }
  return pieces;
}

std::string sofi(long long x) { return std::to_string(x); }

std::string soff(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", x);
  std::string text = buf;
  // Exponent and inf/nan forms hold other characters, so "1e+20" stays as it is, while -3.0
  // becomes "-3.".
  bool integral = !text.empty();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!(c >= '0' && c <= '9') && !(c == '-' && i == 0)) integral = false;
  }
  if (integral) text += '.';
  return text;
}

std::optional<double> parseFloat(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ptr != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest representable value; overflow is not
    // a number this program can use.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // One leading '+' is dropped and a second is refused, so "++5" fails; from_chars handles a
  // leading '-' itself.
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace library
