/*
 * Checks parseJson() from both sides. Accepted documents are compared node by node, including
 * member order, positions and decoded escapes; refused ones are mostly compared by their full
 * message, so a change in where an error points shows up too.
 */
#include "text/json_reader.h"

#include <gtest/gtest.h>

namespace korvath::text {
namespace {

TEST(ParseJSON, ReadsNestedValuesInOrderWithTheirPositions) {
  auto doc =
      parseJson("{\"b\": [1, -2, true, null],\n \"a\": {\"s\": \"x\\\"\\u00e9\\ud83d\\ude00\"}}");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  ASSERT_EQ(doc->object.size(), 2u);
  EXPECT_EQ(doc->object[0].key, "b");  // document order, not sorted
  const auto& b = doc->object[0].value.array;
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].integer, 1);
  EXPECT_EQ(b[1].integer, -2);
  EXPECT_EQ(b[2].kind, JsonNode::Kind::Bool);
  EXPECT_EQ(b[3].kind, JsonNode::Kind::Null);
  const JsonNode* s = doc->find("a")->find("s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->string, "x\"\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(s->line, 2u);
  // The position is that of the value's opening quote: twelve bytes come before it on the second
  // line, counting the leading space.
  EXPECT_EQ(s->column, 13u);
}

TEST(ParseJSON, KeepsIntegersAtTheEdgesOfTheRange) {
  auto doc = parseJson("[9223372036854775807, -9223372036854775808, 0]");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ(doc->array[0].integer, INT64_MAX);
  EXPECT_EQ(doc->array[1].integer, INT64_MIN);
}

// Some errors point at the byte where reading stopped, such as column 5, one past the end, for the
// unterminated "abc. Others point back to the start of the number, key or escape at fault, as in
// [1.5].
TEST(ParseJSON, RefusesAnythingOutsideTheStrictGrammar) {
  const struct {
    std::string in;
    std::string err;
  } cases[] = {
      {"", "line 1, column 1: unexpected end of the document"},
      {"{\"a\": 1,}", "line 1, column 9: expected a key in double quotes"},
      {"[1 2]", "line 1, column 4: expected ',' or ']'"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after a key"},
      {"{\"a\": 1} x", "line 1, column 10: unexpected text after the document"},
      {"{\"a\": 1, \"a\": 2}", "line 1, column 10: duplicate key \"a\""},
      {"[1.5]", "line 1, column 2: only whole numbers are allowed"},
      {"[1e3]", "line 1, column 2: only whole numbers are allowed"},
      {"[01]", "line 1, column 2: invalid number: leading zero"},
      {"[9223372036854775808]", "line 1, column 2: number out of range"},
      {"[-]", "line 1, column 3: invalid number"},
      {"[tru]", "line 1, column 2: invalid literal"},
      {"// note\n{}", "line 1, column 1: expected a value"},
      {"\"abc", "line 1, column 5: unterminated string"},
      {"\"a\nb\"", "line 1, column 3: control character in a string"},
      {"\"\\x\"", "line 1, column 2: invalid escape"},
      {"\"\\u12G4\"", "line 1, column 4: invalid \\u escape"},
      {"\"\\ud800\"", "line 1, column 2: lone surrogate in \\u escape"},
      {"\"\\udc00\"", "line 1, column 2: lone surrogate in \\u escape"},
      {"\"\xFF\"", "line 1, column 2: invalid UTF-8"},
      {"\"\xED\xA0\x80\"", "line 1, column 2: invalid UTF-8"},  // an encoded surrogate
      {"\n\n  {\"a\": }", "line 3, column 9: expected a value"},
  };
  for (const auto& c : cases) {
    auto doc = parseJson(c.in);
    ASSERT_FALSE(doc.ok()) << c.in;
    EXPECT_EQ(doc.error().text(), c.err) << c.in;
  }
}

TEST(ParseJSON, RefusesDeepNestingInsteadOfOverflowingTheStack) {
  EXPECT_TRUE(
      parseJson(std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']')).ok());
  // These brackets are never closed, so without the depth check the reader would recurse for each
  // of them before it could notice the end of the document.
  auto deep = parseJson(std::string(100000, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().text().find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace korvath::text
