/*
 * Compares JSON output with exact expected texts. appendJsonString() is tested alone for escaping,
 * encodeJson() for the layout of whole values, and a JsonWriter is driven by hand to show that
 * output can be taken away in pieces.
 */
#include "text/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace korvath::text {
namespace {

using namespace std::string_literals;

TEST(JsonTest, Strings) {
  struct Case {
    std::string in, want;
  };
  // The s suffix keeps the zero byte in "\0", where a plain literal would end. The texts with \xFF
  // are split before "b" because a hex escape takes in every hex digit that follows it. The
  // encoded surrogate ED A0 80 is replaced byte by byte, hence three U+FFFD.
  const Case cases[] = {
      {"", R"("")"},
      {"ns1.example.net.", R"("ns1.example.net.")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f\x0b\x7f"s, "\"\\u0001\\u001f\\u000b\x7f\""},
      {"\0"s, R"("\u0000")"},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBB\xBF",
       "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBB\xBF\""},
      {"a\xFF"
       "b\xED\xA0\x80",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Runs of plain ASCII are passed over several bytes at a time: every byte value, at every place of
// such a run, is still escaped or let through on its own merits.
TEST(JsonTest, StringsCatchEveryByteAnywhere) {
  for (int b = 0; b < 256; ++b) {
    std::string alone;
    appendJsonString(alone, std::string(1, static_cast<char>(b)));
    // One byte is too short for the eight-byte step, so this form comes from the byte-by-byte path
    // and serves to check the other. The substr drops the quotes.
    const std::string escaped = alone.substr(1, alone.size() - 2);
    // Places 0 to 16 cover each slot of the first two eight-byte words and the first slot of the
    // third.
    for (size_t at = 0; at < 17; ++at) {
      std::string s(24, 'a');
      s[at] = static_cast<char>(b);
      std::string out;
      appendJsonString(out, s);
      EXPECT_EQ(out, "\"" + s.substr(0, at) + escaped + s.substr(at + 1) + "\"")
          << "byte " << b << " at " << at;
    }
  }
}

TEST(JsonTest, Layout) {
  using Object = JsonValue::Object;
  struct Case {
    const char* what;
    JsonValue in;
    std::string want;
  };
  // Empty arrays and objects stay on one line because close() breaks the line only after an
  // element. The "<&>" member shows that keys are escaped just as values are.
  const Case cases[] = {
      {"absent list", JsonValue(), "null\n"},
      {"empty list", JsonValue::array(), "[]\n"},
      {"empty object", JsonValue::object(), "{}\n"},
      {"scalars",
       JsonValue::array(
           {"x", 3600, int64_t{-1}, uint64_t{18446744073709551615u}, nullptr, true, false}),
       "[\n  \"x\",\n  3600,\n  -1,\n  18446744073709551615,\n  null,\n  true,\n  false\n]\n"},
      {"one record of two texts",
       JsonValue::array({JsonValue::object(Object{{"name", "example.com"}, {"system_ns", ""}})}),
       "[\n  {\n    \"name\": \"example.com\",\n    \"system_ns\": \"\"\n  }\n]\n"},
      {"nested and empty members",
       JsonValue::object(Object{{"a", JsonValue::array()},
                                {"b", JsonValue::object()},
                                {"c", JsonValue::array({JsonValue::array({1, 2})})},
                                {"<&>", JsonValue()}}),
       "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    [\n      1,\n      2\n    ]\n  ],\n"
       "  \"\\u003c\\u0026\\u003e\": null\n}\n"},
      {"extremes", JsonValue::array({std::numeric_limits<int64_t>::min()}),
       "[\n  -9223372036854775808\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJson(c.in), c.want) << c.what;
}

// The writer keeps its place in the layout, not in the text: the caller may send the text on and
// empty it between values.
TEST(JsonTest, WriterAcrossEmptiedText) {
  std::string buf, sent;
  JsonWriter w(buf);
  w.beginArray();
  for (int i = 0; i < 2; ++i) {
    w.beginObject();
    w.key("name");
    w.value("a<b");
    w.key("ttl");
    w.value(300 + i);
    w.key("tags");
    w.beginArray();
    w.endArray();
    w.endObject();
    // The second piece starts with a comma although buf was emptied, because the writer's filled_
    // remembers that the array has an element. The writer refers to buf itself, so it must be
    // cleared in place and outlive w.
    sent += buf;
    buf.clear();
  }
  w.endArray();
  sent += buf;
  EXPECT_EQ(sent,
            "[\n  {\n    \"name\": \"a\\u003cb\",\n    \"ttl\": 300,\n    \"tags\": []\n  },\n"
            "  {\n    \"name\": \"a\\u003cb\",\n    \"ttl\": 301,\n    \"tags\": []\n  }\n]");
}

// Forty levels indent the number by 80 spaces, which takes newLine() past its ready-made run of
// spaces and into the branch that appends the indentation separately.
TEST(JsonTest, DeepNesting) {
  JsonValue value = 7;
  std::string want = std::string(2 * 40, ' ') + "7";
  for (int depth = 39; depth >= 0; --depth) {
    value = JsonValue::array({std::move(value)});
    const std::string indent(2 * depth, ' ');
    want = "[\n" + want + "\n" + indent + "]";
    // Each array but the outermost stands on an indented line of its own; the outermost bracket
    // begins the text.
    if (depth > 0) want = indent + want;
  }
  EXPECT_EQ(encodeJson(value), want + "\n");
}

}  // namespace
}  // namespace korvath::text
