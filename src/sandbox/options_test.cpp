/*
 * Pins down the help page, the parsed options and the exact error texts, which users see behind
 * "error: ". The tests call usage(), parseOptions and parseDuration directly with literal
 * arguments, without a program name in front, and touch neither files nor the environment. The
 * error cases sit in one table, so a new refusal needs just its arguments and its message.
 */
#include "sandbox/options.h"

#include <gtest/gtest.h>

namespace korvath::sandbox {
namespace {

TEST(Usage, ListsTheFlagsOfTheTableInColumns) {
  // The page is compared as one text, so a change to the description, the flag table or the column
  // width has to be repeated here. Usage texts start at column 28, two past "--totp-secret
  // BASE32", and the closing line feed is the one that ends the last row.
  EXPECT_EQ(usage(), R"(Usage: korvath-sandbox [flags]

A local gateway for trying korvath-dns without touching real zones. It speaks the
gateway's XML protocol on 127.0.0.1, accepts only the login found in the environment
(KORVATH_USER, KORVATH_PASSWORD, KORVATH_CONTEXT, and KORVATH_TOKEN when set), and keeps
its zones in a JSON state file, saved after every change. A missing state file starts
with the example zone example.com.

With --totp-secret (or KORVATH_TOTP_SECRET), the token of each request must be the
account's current two-factor code, or the code of the 30 seconds before or after.

The first line on standard output is the URL to use as KORVATH_ENDPOINT; each request
is logged on standard error. Stop it with Ctrl-C.

Flags:
      --port N              port to listen on; 0 picks a free one (default 0)
      --state FILE          the state file (default korvath-sandbox.json)
      --cert FILE           serve HTTPS with this PEM certificate (needs --key)
      --key FILE            the PEM private key of --cert
      --delay DURATION      wait this long before answering, such as 500ms or 2s, at most
                            10m (default 0s)
      --status CODE         answer every request with this HTTP status (200 to 599) and run
                            nothing, to practise failures
      --zone NAME=FILE      load zone NAME from the master file FILE at start, in place of
                            the state file's zone of that name; repeat for several
      --totp-secret BASE32  the two-factor secret of the login, as authenticator apps take it;
                            the environment keeps it out of the process list
      --quiet               do not log requests
  -h, --help                show this help
      --version             show the version
)");
}

TEST(ParseOptions, TakesValuesAfterASpaceOrAnEqualsSign) {
  // Mixes both forms in one call, which also shows that a flag consumes exactly one following
  // argument: if it took none or two, the flags after it would be misread.
  auto o = parseOptions({"--port", "8053", "--state=zones.json", "--cert", "c.pem", "--key=k.pem",
                         "--delay", "1500ms", "--status=503", "--quiet", "--totp-secret",
                         "JBFHX9CSUMMI2IFV"});
  ASSERT_TRUE(o.ok()) << o.error().text();
  EXPECT_EQ(o->port, 8053);
  EXPECT_EQ(o->state, "zones.json");
  EXPECT_EQ(o->cert, "c.pem");
  EXPECT_EQ(o->key, "k.pem");
  EXPECT_EQ(o->delay, std::chrono::milliseconds(1500));
  EXPECT_EQ(o->status, 503);
  EXPECT_TRUE(o->quiet);
  EXPECT_EQ(o->totpSecret, "JBFHX9CSUMMI2IFV");
  EXPECT_FALSE(o->help);

  // No arguments at all is valid and leaves the initial values of Options in place.
  auto defaults = parseOptions({});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->port, 0);
  EXPECT_EQ(defaults->state, "korvath-sandbox.json");
  EXPECT_EQ(defaults->status, 0);
  EXPECT_TRUE(parseOptions({"-h"})->help);
}

TEST(ParseOptions, ExplainsWhatIsWrong) {
  // The cases reach different checks. "http" is no number, while 65536 and -1 are read as numbers
  // and fail the range, yet the message is the same. "--delay=1.5s" fails on its unit, and "11m"
  // is a valid duration of 660000 ms, above the limit of 600000. The delay of
  // 9223372036854775807ms is the largest int64_t, which parseDuration still takes since the scale
  // is 1, so it too fails on the limit.
  const struct {
    std::vector<std::string_view> args;
    std::string err;
  } cases[] = {
      {{"--prot", "1"}, "unknown flag: --prot"},
      {{"--port"}, "flag needs an argument: --port"},
      {{"--port", "http"},
       "invalid value \"http\" for --port: want a whole number from 0 to 65535"},
      {{"--port=65536"}, "invalid value \"65536\" for --port: want a whole number from 0 to 65535"},
      {{"--port=-1"}, "invalid value \"-1\" for --port: want a whole number from 0 to 65535"},
      {{"--status", "99"},
       "invalid value \"99\" for --status: want a whole number from 200 to 599"},
      {{"--delay", "2"},
       "invalid value \"2\" for --delay: want a whole number with the unit ms, s or m, such as "
       "500ms"},
      {{"--delay=1.5s"},
       "invalid value \"1.5s\" for --delay: want a whole number with the unit ms, s or m, such as "
       "500ms"},
      {{"--delay=11m"}, "invalid value \"11m\" for --delay: want at most 10m"},
      {{"--delay=9223372036854775807ms"},
       "invalid value \"9223372036854775807ms\" for --delay: want at most 10m"},
      {{"--state="}, "--state needs a file name"},
      {{"--cert", "c.pem"}, "--cert and --key go together"},
      {{"--totp-secret="}, "--totp-secret needs a base32 secret"},
      {{"serve"}, "unexpected argument \"serve\""},
      {{"-p", "1"}, "unknown flag: -p"},
  };
  for (const auto& c : cases) {
    auto o = parseOptions(c.args);
    // An assertion rather than an expectation, because the next line reads the error, which a
    // successful parse does not have.
    ASSERT_FALSE(o.ok()) << c.err;
    EXPECT_EQ(o.error().text(), c.err);
  }
}

TEST(ParseDuration, KnowsItsUnits) {
  EXPECT_EQ(*parseDuration("0s"), std::chrono::milliseconds(0));
  EXPECT_EQ(*parseDuration("250ms"), std::chrono::milliseconds(250));
  EXPECT_EQ(*parseDuration("2s"), std::chrono::milliseconds(2000));
  EXPECT_EQ(*parseDuration("1m"), std::chrono::milliseconds(60000));
  // Twenty digits do not fit in int64_t, so the number is refused before any scaling.
  EXPECT_FALSE(parseDuration("99999999999999999999s").ok());
  // A unit alone has no digits in front of it and does not count as zero.
  EXPECT_FALSE(parseDuration("ms").ok());
}

}  // namespace
}  // namespace korvath::sandbox
