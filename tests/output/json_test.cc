// The JSON pieces of the report and the reader the batch page uses.
#include "output/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace output {
namespace {

TEST(JsonWriting, StringsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(jsonString("plain"), "\"plain\"");
  EXPECT_EQ(jsonString("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
  EXPECT_EQ(jsonString("line\nnext\ttab\x01"), "\"line\\nnext\\ttab\\u0001\"");
  EXPECT_EQ(jsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

// Each number must parse back to the identical double, including 1/3 and a very small value;
// infinities and NaN have no JSON form and must become null.
TEST(JsonWriting, NumbersReadBackExactlyAndInfinitiesAreNull) {
  for (double x : {0.0, -16.0, 0.1, 1.0 / 3.0, 1e-300, -123456.789}) {
    const auto value = parseJson(jsonNumber(x));
    ASSERT_TRUE(value) << jsonNumber(x);
    EXPECT_EQ(value->number, x);
  }
  EXPECT_EQ(jsonNumber(INFINITY), "null");
  EXPECT_EQ(jsonNumber(-INFINITY), "null");
  EXPECT_EQ(jsonNumber(NAN), "null");
}

TEST(JsonReading, ReadsNestedDocuments) {
  const auto doc = parseJson(R"( {"a": [1, -2.5e1, true, false, null], "b": {"c": "x\"\u00e9\n"}, "d": []} )");
  ASSERT_TRUE(doc);
  const JsonValue* a = doc->find("a");
  ASSERT_TRUE(a && a->kind == JsonValue::Kind::array);
  ASSERT_EQ(a->items.size(), 5u);
  EXPECT_EQ(a->items[1].number, -25.0);
  EXPECT_TRUE(a->items[2].boolean);
  EXPECT_EQ(a->items[4].kind, JsonValue::Kind::null);
  EXPECT_EQ(doc->find("b")->find("c")->text, "x\"\xC3\xA9\n");
  EXPECT_TRUE(doc->find("d")->items.empty());
  EXPECT_EQ(doc->find("missing"), nullptr);
  EXPECT_EQ(a->find("a"), nullptr);
}

TEST(JsonReading, RefusesWhatIsNotJson) {
  // Refuses empty text, unclosed containers, a missing colon, a trailing comma, partial literals,
  // an open string and trailing content.
  for (const char* text : {"", "{", "{\"a\" 1}", "[1, 2", "{\"a\": 1,}", "tru", "\"open", "1 2", "{} x", "-"})
    EXPECT_FALSE(parseJson(text)) << text;
  // Though well formed, 200 nested arrays must be refused, so parsing stops at some depth below
  // 200.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(parseJson(deep)) << "nesting without end is refused";
}

}  // namespace
}  // namespace output
