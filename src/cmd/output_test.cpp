/*
 * Runs parseFormat and writeOutput against an in-memory output and compares the exact bytes.
 * Listings are built from vectors of rows by one helper, so the same rows can be drawn as a table
 * or as JSON. Small listings pin down layout and escaping and must arrive in one write. Large ones
 * must arrive in several bounded writes that join up to the expected text, and a failing output
 * must be tried once only.
 */
#include "cmd/output.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvath::cmd {
namespace {

// Keeps every write apart, so a test sees how many there were; fails them all when asked to.
class RecordingOutput final : public cli::Output {
 public:
  explicit RecordingOutput(bool fail = false) : fail_(fail) {}
  korvath::Expected<void> write(std::string_view text) override {
    // Counted before the failure check, so refused writes count too; writes stays empty in that
    // case.
    ++attempts;
    if (fail_) return korvath::Error("write standard output: broken pipe");
    // The text is copied because the view points into the writer's buffer, which is cleared and
    // refilled after each write.
    writes.emplace_back(text);
    return {};
  }
  std::vector<std::string> writes;
  int attempts = 0;

 private:
  bool fail_;
};

TEST(ParseFormatTest, Formats) {
  struct Case {
    std::string flag;
    std::string want;  // the format, or the error text
    bool ok;
  };
  // Matching uses a trimmed, lower-cased copy, while the error quotes the flag as given: " xml "
  // keeps its spaces. "tables" shows that a mere prefix match is not enough.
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

using Rows = std::vector<std::vector<std::string>>;

// A listing of `rows`: each row's cells in the table, and as JSON an object with a member for
// each cell, keyed by the header's title.
Listing listingOf(std::vector<std::string_view> header, const Rows& rows, bool absent = false) {
  // The callbacks hold rows by reference, so the rows must outlive the listing; a temporary passed
  // inside the writeOutput call lasts just long enough. The header is copied into the JSON
  // callback because the parameter is gone once this function returns.
  Listing l{.header = header, .size = rows.size(), .absent = absent, .row = {}, .json = {}};
  l.row = [&rows](size_t i, text::TableLine& line) {
    for (const std::string& cell : rows[i]) line.cell(cell);
  };
  l.json = [&rows, header](size_t i, text::JsonWriter& w) {
    w.beginObject();
    for (size_t k = 0; k < rows[i].size(); ++k) {
      // at() throws if a row has more cells than the header has titles, so rows without a header
      // suit only the table form.
      w.key(header.at(k));
      w.value(rows[i][k]);
    }
    w.endObject();
  };
  return l;
}

TEST(WriteOutputTest, Tables) {
  struct Case {
    std::string label;
    std::vector<std::string_view> header;
    Rows rows;
    std::string want;
  };
  const std::vector<std::string_view> zoneHeader = {"ZONE", "NAMESERVER"};
  // A column is as wide as its widest cell as shown, plus two. The tab in "x\ty" is drawn as two
  // characters, which makes four, so the first column there takes six; "bücher" counts as six
  // although it has seven bytes.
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
      {"a tab or a carriage return inside a cell is shown escaped and keeps the row in place",
       {"A", "B", "C"},
       {{"x\ty", "z\r", "w"}},
       "A     B    C\n"
       "x\\ty  z\\r  w\n"},
      {"rows without a header", {}, {{"a", "b"}}, "a  b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingOutput out;
    ASSERT_TRUE(writeOutput(out, "table", listingOf(c.header, c.rows)).ok());
    ASSERT_EQ(out.writes.size(), 1u) << "a small table goes out in one write";
    EXPECT_EQ(out.writes[0], c.want);
  }
}

TEST(WriteOutputTest, EmptyTableWritesNothingAtAll) {
  RecordingOutput out;
  // With neither titles nor rows the table returns before writing anything; the absent flag plays
  // no part in that.
  ASSERT_TRUE(writeOutput(out, "table", listingOf({}, {}, /*absent=*/true)).ok());
  EXPECT_TRUE(out.writes.empty());
}

TEST(WriteOutputTest, Json) {
  struct Case {
    std::string label;
    Rows rows;
    bool absent;
    std::string want;
  };
  // The first two cases have no rows and differ only in the absent flag, which alone decides
  // between null and [].
  const Case cases[] = {
      {"an absent list is null", {}, true, "null\n"},
      {"an empty list is an empty array", {}, false, "[]\n"},
      {"one record of two fields is six lines",
       {{"a.example", "ns1.example."}},
       false,
       "[\n"
       "  {\n"
       "    \"Name\": \"a.example\",\n"
       "    \"SystemNS\": \"ns1.example.\"\n"
       "  }\n"
       "]\n"},
      {"html-safe strings, quotes and controls escaped",
       {{"<a&b>", "say \"hi\"\r"}},
       false,
       "[\n"
       "  {\n"
       "    \"Name\": \"\\u003ca\\u0026b\\u003e\",\n"
       "    \"SystemNS\": \"say \\\"hi\\\"\\r\"\n"
       "  }\n"
       "]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingOutput out;
    ASSERT_TRUE(writeOutput(out, "json", listingOf({"Name", "SystemNS"}, c.rows, c.absent)).ok());
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], c.want);
  }
}

// A large listing goes out in a few large writes, never held whole, and nothing is lost or
// doubled at their seams.
TEST(WriteOutputTest, LargeListingsInBoundedWrites) {
  Rows rows;
  std::string table = "NAME         VALUE\n", json = "[\n";
  for (int i = 0; i < 40000; ++i) {
    // Starting at 100000 keeps the numbers at six digits, so all names are 11 characters and the
    // first column is 13 wide throughout.
    const std::string name = "host-" + std::to_string(100000 + i);
    rows.push_back({name, std::string(40, 'v')});
    table += name + "  " + std::string(40, 'v') + "\n";
    json += std::string(i == 0 ? "" : ",\n") + "  {\n    \"NAME\": \"" + name +
            "\",\n    \"VALUE\": \"" + std::string(40, 'v') + "\"\n  }";
  }
  json += "\n]\n";
  for (const auto& [format, want] : {std::pair{"table", table}, std::pair{"json", json}}) {
    SCOPED_TRACE(format);
    RecordingOutput out;
    ASSERT_TRUE(writeOutput(out, format, listingOf({"NAME", "VALUE"}, rows)).ok());
    EXPECT_GT(out.writes.size(), 1u);
    std::string all;
    for (const std::string& w : out.writes) {
      // The buffer is checked only after a whole row, so a write may pass 1 MiB by part of a row.
      // A table line here is 54 bytes, about 2.16 million in total, which makes two full writes
      // and a remainder.
      EXPECT_LE(w.size(), (size_t{1} << 20) + 4096);
      all += w;
    }
    EXPECT_EQ(all, want);
  }
}

TEST(WriteOutputTest, WriteFailureIsReturned) {
  const Rows rows(100000, {"x", std::string(100, 'y')});
  for (const char* format : {"table", "json"}) {
    // The null pointer selects a one-row listing. The large one fails in the middle of the rows,
    // when the buffer first fills; the small one fails only at the final flush.
    for (const Rows* r : {&rows, static_cast<const Rows*>(nullptr)}) {
      SCOPED_TRACE(std::string(format) + (r != nullptr ? " large" : " small"));
      RecordingOutput out(/*fail=*/true);
      auto result =
          writeOutput(out, format, listingOf({"A", "B"}, r != nullptr ? *r : Rows{{"x"}}));
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text(), "write standard output: broken pipe");
      EXPECT_EQ(out.attempts, 1) << "nothing is written after a failed write";
    }
  }
}

}  // namespace
}  // namespace korvath::cmd
