// The progress log: plain lines, each flushed as it is written.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace library {

class Log {
 public:
  explicit Log(std::ostream& out) : out_(out) {}
  void line(std::string_view text) {
    out_ << text << '\n';
    out_.flush();
    if (copy_ != nullptr) copy_->emplace_back(text);
  }
  // Also keeps every later line in `lines` (nullptr stops keeping them):
  // the song report lists the draws as they were logged.
  void keepLinesIn(std::vector<std::string>* lines) { copy_ = lines; }

 private:
  std::ostream& out_;
  std::vector<std::string>* copy_ = nullptr;
};

}  // namespace library
