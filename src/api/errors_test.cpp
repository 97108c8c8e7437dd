/*
 * Pins down how a result becomes an error: which status types count as success, which message is
 * chosen, and how the text reads. The table checks only the rendered text, and separate tests
 * check the single fields and the trip through korvath::Error. The results are built in memory.
 */
#include "api/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvath::api {
namespace {

// Without the last argument the message has no object at all, which differs from an object with
// empty parts: only the latter adds an "(object: ...)" suffix.
Msg msg(std::string type, std::string code, std::string text,
        std::optional<api::Object> object = std::nullopt) {
  Msg m;
  m.Type = std::move(type);
  m.Code = std::move(code);
  m.Text = std::move(text);
  m.Object = std::move(object);
  return m;
}

TEST(StatusOK, OnlyTheTwoExactSpellingsSucceed) {
  EXPECT_TRUE(statusOK("success"));
  EXPECT_TRUE(statusOK("SUCCESS"));
  // Near misses: other letter cases, a blank on either side, and the empty string, since the
  // comparison neither trims nor folds case.
  for (const char* type : {"Success", "success ", " success", "", "error", "sUCCESS"}) {
    EXPECT_FALSE(statusOK(type)) << '"' << type << '"';
  }
}

TEST(FromResult, ChoosesTheMessageAndRendersIt) {
  struct Case {
    const char* name;
    std::vector<Msg> msgs;
    Status status;
    std::string want;
  };
  // Its text is empty, so a case using it would show the fixed fallback text if no message were
  // chosen.
  const Status none{};
  const Status failed{"S9", "error", "failed"};
  // Each row is a name, the messages, the status and the expected text. In the row with empty
  // object parts, the two blanks before ")" come from the "(object: " literal and from the blank
  // that joins type and value.
  const std::vector<Case> cases = {
      {"error code wins over an earlier warning",
       {msg("warning", "W1", "careful"), msg("", "E2", "bad")},
       none,
       "E2: bad"},
      {"type error in capitals", {msg("ERROR", "X1", "t1")}, none, "X1: t1"},
      {"code with capital E, whatever the type", {msg("notice", "E5", "t5")}, none, "E5: t5"},
      {"small e does not qualify: first message",
       {msg("notice", "e5", "t5"), msg("info", "I1", "t6")},
       none,
       "e5: t5"},
      {"type error in mixed case", {msg("info", "I", "i"), msg("eRrOr", "Q", "q")}, none, "Q: q"},
      {"later error message after a non-error",
       {msg("info", "I1", "i"), msg("Error", "X", "x")},
       none,
       "X: x"},
      {"no messages: the status", {}, failed, "S9: failed"},
      {"no messages, empty status text: fixed text without code",
       {},
       Status{"S9", "error", ""},
       "the gateway reported a failure without a message"},
      {"chosen message without text falls back to the status, keeping its object",
       {msg("error", "E1", "", api::Object{"zone", "z"})},
       failed,
       "S9: failed (object: zone z)"},
      {"object with empty parts still shown",
       {msg("error", "E1", "gone", api::Object{"", ""})},
       none,
       "E1: gone (object:  )"},
      {"empty code: text alone", {msg("error", "", "t")}, failed, "t"},
      {"status code without text is not used",
       {msg("error", "", "")},
       Status{"S1", "", ""},
       "the gateway reported a failure without a message"},
  };
  for (const Case& c : cases) {
    Result r;
    r.Msg = c.msgs;
    r.Status = c.status;
    // The case name identifies the failing row, and EXPECT lets the remaining rows run.
    EXPECT_EQ(fromResult("stid-1", r).Error(), c.want) << c.name;
  }
}

TEST(FromResult, FillsTheFieldsAndKeepsTheStidOutOfTheText) {
  Result r;
  r.Status = {"S9", "error", "failed"};
  // The error comes second and alone has an object, so taking the first message would show in the
  // code, the text and the object.
  r.Msg = {msg("info", "I1", "first"),
           msg("error", "E7", "zone locked", api::Object{"zone", "a.test"})};
  const APIError e = fromResult("ST-42", r);
  EXPECT_EQ(e.Code, "E7");
  EXPECT_EQ(e.Text, "zone locked");
  EXPECT_EQ(e.Object, "zone a.test");
  EXPECT_EQ(e.Stid, "ST-42");
  EXPECT_EQ(e.Error(), "E7: zone locked (object: zone a.test)");
}

TEST(AsError, CarriesTheAPIErrorAsDetail) {
  APIError e;
  e.Code = "E1";
  e.Text = "bad";
  e.Stid = "S";
  // The extra wrapping puts "apply: " before the text and must leave the detail reachable.
  const korvath::Error err = korvath::Error::wrap("apply", asError(e));
  EXPECT_EQ(err.text(), "apply: E1: bad");
  const APIError* d = err.detail<APIError>();
  // ASSERT ends the test here on null, before the lines below dereference d.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Stid, "S");
  EXPECT_EQ(d->Code, "E1");
}

}  // namespace
}  // namespace korvath::api
