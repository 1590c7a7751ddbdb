// The little JSON the song report and the batch page need: text escaping
// and number forms for writing, and a reader for reports written before.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace output {

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// A number with enough digits to read back the same double; null when it
// is not finite (JSON has no infinities).
std::string jsonNumber(double value);

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;  // array elements, or the values of an object's members in file order
  std::vector<std::string> keys; // an object's member names, one per item

  // The member of an object with this name, nullptr when absent or not an object.
  const JsonValue* find(std::string_view name) const;
};

// The value of a whole JSON text; nullopt when the text is not valid JSON.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace output
