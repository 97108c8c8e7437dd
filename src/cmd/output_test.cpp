#include "cmd/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::cmd {
namespace {

using text::JsonValue;

// Keeps every write apart, so a test sees how many there were; fails them all when asked to.
class RecordingOutput final : public cli::Output {
 public:
  explicit RecordingOutput(bool fail = false) : fail_(fail) {}
  korvath::Expected<void> write(std::string_view text) override {
    if (fail_) return korvath::Error("write standard output: broken pipe");
    writes.emplace_back(text);
    return {};
  }
  std::vector<std::string> writes;

 private:
  bool fail_;
};

TEST(ParseFormatTest, Formats) {
  struct Case {
    std::string flag;
    std::string want;  // the format, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"table", "table", true},
      {"json", "json", true},
      {"", "table", true},
      {" JSON ", "json", true},
      {"Table", "table", true},
      {"\u00a0Json\u2003\n", "json", true},  // Unicode white space, not only ASCII
      {"yaml", R"(unknown output format "yaml": use table or json)", false},
      {" xml ", R"(unknown output format " xml ": use table or json)", false},
      {"js\ton", R"(unknown output format "js\ton": use table or json)", false},
      {"\"j\\", R"(unknown output format "\"j\\": use table or json)", false},
      {"tables", R"(unknown output format "tables": use table or json)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    auto got = parseFormat(c.flag);
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error().text(), c.want);
  }
}

TEST(WriteOutputTest, Tables) {
  struct Case {
    std::string label;
    std::vector<std::string> header;
    std::vector<Row> rows;
    std::string want;
  };
  const std::vector<std::string> zoneHeader = {"ZONE", "NAMESERVER"};
  const Case cases[] = {
      {"a nine-character name makes the first column eleven wide",
       zoneHeader,
       {{"a.example", "ns1.example."}},
       "ZONE       NAMESERVER\n"
       "a.example  ns1.example.\n"},
      {"header alone", zoneHeader, {}, "ZONE  NAMESERVER\n"},
      {"an empty last cell leaves the padding of the one before",
       zoneHeader,
       {{"a.example", ""}, {"bb.example", "ns"}},
       "ZONE        NAMESERVER\n"
       "a.example   \n"
       "bb.example  ns\n"},
      {"widths count code points, not bytes",
       {"NAME", "TYPE", "VALUE", "TTL"},
       {{"bücher", "TXT", "<&>\"", "300"}, {"@", "A", "192.0.2.1", "3600"}},
       "NAME    TYPE  VALUE      TTL\n"
       "bücher  TXT   <&>\"       300\n"
       "@       A     192.0.2.1  3600\n"},
      {"a tab inside a cell shifts the rest of its row",
       {"A", "B", "C"},
       {{"x\ty", "z", "w"}},
       "A  B  C\n"
       "x  y  z  w\n"},
      {"rows without a header", {}, {{"a", "b"}}, "a  b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingOutput out;
    ASSERT_TRUE(writeOutput(out, "table", c.header, JsonValue::array(), c.rows).ok());
    ASSERT_EQ(out.writes.size(), 1u) << "the whole table goes out in one write";
    EXPECT_EQ(out.writes[0], c.want);
  }
}

TEST(WriteOutputTest, EmptyTableWritesNothingAtAll) {
  RecordingOutput out;
  ASSERT_TRUE(writeOutput(out, "table", {}, JsonValue(), {}).ok());
  EXPECT_TRUE(out.writes.empty());
}

TEST(WriteOutputTest, Json) {
  auto object = [](std::string name, std::string ns) {
    return JsonValue::object({{"Name", std::move(name)}, {"SystemNS", std::move(ns)}});
  };
  struct Case {
    std::string label;
    JsonValue value;
    std::string want;
  };
  const Case cases[] = {
      {"an absent list is null", JsonValue(), "null\n"},
      {"an empty list is an empty array", JsonValue::array(), "[]\n"},
      {"one record of two fields is six lines",
       JsonValue::array({object("a.example", "ns1.example.")}),
       "[\n"
       "  {\n"
       "    \"Name\": \"a.example\",\n"
       "    \"SystemNS\": \"ns1.example.\"\n"
       "  }\n"
       "]\n"},
      {"html-safe strings, quotes escaped", JsonValue::array({object("<a&b>", "say \"hi\"")}),
       "[\n"
       "  {\n"
       "    \"Name\": \"\\u003ca\\u0026b\\u003e\",\n"
       "    \"SystemNS\": \"say \\\"hi\\\"\"\n"
       "  }\n"
       "]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingOutput out;
    // The table's header and rows must not leak into the JSON form.
    ASSERT_TRUE(writeOutput(out, "json", {"ZONE", "NAMESERVER"}, c.value, {{"x", "y"}}).ok());
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], c.want);
  }
}

TEST(WriteOutputTest, WriteFailureIsReturned) {
  for (const char* format : {"table", "json"}) {
    SCOPED_TRACE(format);
    RecordingOutput out(/*fail=*/true);
    auto r = writeOutput(out, format, {"A"}, JsonValue::array(), {{"x"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "write standard output: broken pipe");
  }
}

}  // namespace
}  // namespace korvath::cmd
