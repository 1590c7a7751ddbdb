// The progress log: plain lines, each flushed as it is written.
#pragma once

#include <ostream>
#include <string_view>

namespace library {

class Log {
 public:
  explicit Log(std::ostream& out) : out_(out) {}
  void line(std::string_view text) {
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::ostream& out_;
};

}  // namespace library
