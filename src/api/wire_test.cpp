/*
 * Pins down the exact bytes the writer produces, and the records and failure texts the reader
 * returns. Writing cases compare a whole encoded document with a literal one. Reading cases for
 * responses mostly go through decodedEveryWay, which decodes the same body at once and in pieces,
 * so each of them also checks that the place of a cut changes nothing. The last group sends
 * records through both directions, which shows that nothing is lost but not that an element has
 * the right name; the literal documents show that. The tests share no state and run in any order.
 */
#include "api/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::api {
namespace {

// A failed encoding is recorded without ending the test and yields an empty string, so the
// caller's comparison fails as well and names its case.
std::string encoded(const Request& r) {
  auto out = encodeRequest(r);
  EXPECT_TRUE(out.ok());
  return out.ok() ? *out : std::string();
}

// A count of zero gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `body` decoded as it arrives over the network, in pieces of `size` bytes.
korvath::Expected<Response> inPieces(std::string_view body, size_t size) {
  // The result of feed is ignored on purpose of the comparison: once decoding has ended, further
  // pieces have no effect and finish still reports the first failure. An empty body feeds nothing
  // at all, and finish alone must then give "EOF".
  ResponseDecoder d;
  for (size_t at = 0; at < body.size(); at += size) d.feed(body.substr(at, size));
  return d.finish();
}

// Decodes `body` whole and in pieces of several sizes, which must all agree (the error texts
// included); returns the whole body's outcome.
korvath::Expected<Response> decodedEveryWay(std::string_view body) {
  // The size 65536 equals the decoder's own chunk, while 4093 puts the cuts at places unrelated to
  // it. Sizes 1, 2 and 7 split tags, entities and UTF-8 sequences nearly everywhere, but they are
  // kept to bodies under 20000 bytes, as one-byte pieces of a body of megabytes would mean
  // millions of calls.
  auto whole = decodeResponse(body);
  std::vector<size_t> sizes = {4093, 65536};
  if (body.size() < 20000) sizes.insert(sizes.end(), {1, 2, 7});
  for (size_t size : sizes) {
    auto split = inPieces(body, size);
    EXPECT_EQ(split.ok(), whole.ok()) << "pieces of " << size;
    // Values are compared only when both decoded and texts only when both failed; a mixed outcome
    // has already been recorded by the check above.
    if (split.ok() && whole.ok()) {
      EXPECT_TRUE(*split == *whole) << "pieces of " << size;
    } else if (!split.ok() && !whole.ok()) {
      EXPECT_EQ(split.error().text(), whole.error().text()) << "pieces of " << size;
    }
  }
  return whole;
}

// The failure text of decoding `body`, or "<decoded>" when it decodes.
std::string failure(std::string_view body) {
  // The marker lets a table that expects failures show an unexpected success as an ordinary
  // mismatch. It can also be the expected value, as for a document type declaration that is
  // skipped without harm to the root.
  auto r = decodedEveryWay(body);
  return r.ok() ? "<decoded>" : r.error().text();
}

// The streamed error text is evaluated only when the expectation fails, so error() is not called
// on a decoded result. The empty Response returned after a failure lets the remaining checks of
// the test run.
Response decoded(std::string_view body) {
  auto r = decodedEveryWay(body);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? *r : Response{};
}

// The first record of the first zone of an answer whose <rr> holds `inner`.
Record readRecord(std::string_view inner) {
  const Response r = decoded("<response><result><data><zone><rr>" + std::string(inner) +
                             "</rr></zone></data></result></response>");
  // The order of the conditions matters: each one makes the index or dereference in the next
  // valid.
  if (r.Result.empty() || !r.Result[0].Data || r.Result[0].Data->Zone.empty() ||
      r.Result[0].Data->Zone[0].RRs.empty()) {
    // A fatal assertion needs a function that returns void, so the failure is added by hand. It
    // also marks rows that expect an empty Record, which the fallback below would otherwise
    // satisfy.
    ADD_FAILURE() << "no record in the answer";
    return {};
  }
  return r.Result[0].Data->Zone[0].RRs[0];
}

// --- writing ---

TEST(EncodeRequest, TheThreeTasksOfTheToolByteForByte) {
  // The empty token must not show up in the expected text, whereas the other three fields are
  // written whatever they hold.
  const Auth auth{"u", "p", "c", ""};
  struct Case {
    const char* what;
    Task task;
    std::string want;
  };
  // The members of Task are given in the order code, zone, view, where, key, default, and an empty
  // pair of braces in a block's place means that the block is absent. In the update, the TXT
  // record has an empty name and a ttl of 0: the name is written as an empty element and the ttl
  // is left out.
  const Case cases[] = {
      {"zone info",
       Task{"0205", ZoneRef{"example.com", "", ""}, {}, {}, {"name", "system_ns", "soa"}, {}},
       "<task><code>0205</code><zone><name>example.com</name><system_ns></system_ns></zone>"
       "<key>name</key><key>system_ns</key><key>soa</key></task>"},
      {"zone list, third page", Task{"0205", {}, View{1000, 500, 1}, {}, {"name", "system_ns"}, {}},
       "<task><code>0205</code><view><offset>1000</offset><limit>500</limit><children>1</children>"
       "</view><key>name</key><key>system_ns</key></task>"},
      {"zone update",
       Task{"0202001",
            ZoneRef{"example.com", "ns.example.net", ""},
            {},
            {},
            {},
            Update{{Record{"www", "A", "192.0.2.1", 300, 0}, Record{"", "TXT", "v", 0, 0}},
                   {Record{"www", "A", "192.0.2.9", 0, 0}}}},
       "<task><code>0202001</code><zone><name>example.com</name><system_ns>ns.example.net"
       "</system_ns></zone><default><rr_add><name>www</name><type>A</type><value>192.0.2.1</value>"
       "<ttl>300</ttl></rr_add><rr_add><name></name><type>TXT</type><value>v</value></rr_add>"
       "<rr_rem><name>www</name><type>A</type><value>192.0.2.9</value></rr_rem></default></task>"},
  };
  // Everything around the task is the same for all rows, and there is no XML declaration in front:
  // the encoder's text begins at the root.
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(Request{auth, "en", {c.task}}),
              "<request><auth><user>u</user><password>p</password><context>c</context></auth>"
              "<language>en</language>" +
                  c.want + "</request>")
        << c.what;
  }
}

// Covers both sides of each When rule, and the difference between a block that is absent and one
// that is present but empty.
TEST(EncodeRequest, AlwaysAndOnlyWhenRules) {
  const std::string emptyAuth =
      "<auth><user></user><password></password><context></context></auth>";
  struct Case {
    const char* what;
    Request request;
    std::string want;
  };
  // Read the braces with care: {} in the place of a block leaves it out, while View{}, Where{} and
  // Update{} put an empty one in. View{} therefore writes offset and limit as 0 and drops
  // children. The extremes of int64_t check the sign and all the digits, and a ttl of -5 shows
  // that the rule is "not zero" rather than "positive".
  const Case cases[] = {
      {"empty request: auth always, language and tasks not", Request{},
       "<request>" + emptyAuth + "</request>"},
      {"token only when set", Request{Auth{"", "", "", "123456"}, "", {}},
       "<request><auth><user></user><password></password><context></context>"
       "<token>123456</token></auth></request>"},
      {"empty task: code always, absent blocks and empty keys left out", Request{{}, "", {Task{}}},
       "<request>" + emptyAuth + "<task><code></code></task></request>"},
      {"zero view: offset and limit always, children only when non-zero",
       Request{{}, "", {Task{"", {}, View{}, {}, {}, {}}}},
       "<request>" + emptyAuth +
           "<task><code></code><view><offset>0</offset><limit>0</limit></view></task></request>"},
      {"where and an empty update are written when present",
       Request{{}, "", {Task{"", {}, {}, Where{}, {}, Update{}}}},
       "<request>" + emptyAuth +
           "<task><code></code><where><key></key><operator></operator><value></value></where>"
           "<default></default></task></request>"},
      {"virtual name server only when set",
       Request{{}, "", {Task{"", ZoneRef{"z", "", "vns"}, {}, {}, {}, {}}}},
       "<request>" + emptyAuth +
           "<task><code></code><zone><name>z</name><system_ns></system_ns>"
           "<virtual_name_server>vns</virtual_name_server></zone></task></request>"},
      {"negative ttl with its sign, pref when non-zero, extremes",
       Request{{},
               "",
               {Task{"",
                     {},
                     View{INT64_MIN, INT64_MAX, 0},
                     {},
                     {},
                     Update{{Record{"", "MX", "mx", -5, 10}}, {}}}}},
       "<request>" + emptyAuth +
           "<task><code></code><view><offset>-9223372036854775808</offset>"
           "<limit>9223372036854775807</limit></view><default><rr_add><name></name><type>MX</type>"
           "<value>mx</value><ttl>-5</ttl><pref>10</pref></rr_add></default></task></request>"},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.request), c.want) << c.what;
}

// Characters that XML allows pass through, those with a meaning in markup become references, and
// what XML cannot carry becomes U+FFFD, whose three UTF-8 bytes are held in fffd.
TEST(EncodeRequest, EscapesText) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  };
  // The number of replacements tells two kinds of bad input apart. Malformed UTF-8 gives one for
  // each byte, so the three bytes of a surrogate give three; a well-formed character that XML
  // forbids gives one in all, so the three bytes of U+FFFE give one. Tab, line feed and carriage
  // return are written as references because a parser would otherwise turn a raw carriage return
  // into a line feed. The literal with "A" is split since a hex escape would take the letter as
  // another digit.
  const Case cases[] = {
      {"a\"b'c&d<e>f\t\n\r", "a&#34;b&#39;c&amp;d&lt;e&gt;f&#x9;&#xA;&#xD;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                                        // é as it is
      {"\xF0\x9F\x98\x80 \xC2\x85 \x7F", "\xF0\x9F\x98\x80 \xC2\x85 \x7F"},  // allowed as they are
      {"\xFF", fffd},                                                        // a byte outside UTF-8
      {fffd, fffd},                                // a real U+FFFD stays one
      {std::string("a\0b", 3), "a" + fffd + "b"},  // controls outside XML
      {"\x01\x08\x0B\x0C\x0E\x1F", fffd + fffd + fffd + fffd + fffd + fffd},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},  // U+FFFE, U+FFFF
      {"\xE2\x82"
       "A",
       fffd + fffd + "A"},                              // truncated sequence: per byte
      {"\xC0\xAF", fffd + fffd},                        // over-long form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                 // €
  };
  // The input is printed in escaped form, as several rows hold bytes that a terminal cannot show.
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(Request{Auth{c.in, "", "", ""}, "", {}}),
              "<request><auth><user>" + c.want +
                  "</user><password></password><context></context></auth></request>")
        << testing::PrintToString(c.in);
  }
}

// --- reading ---

TEST(DecodeResponse, ReadsAWholeAnswer) {
  // The line breaks and indentation between the elements fall directly inside blocks, where the
  // reader drops text, so none of it may appear in the expected records.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<response>\n"
      "  <result>\n"
      "    <data>\n"
      "      <summary>2</summary>\n"
      "      <zone>\n"
      "        <name>example.com</name><origin>o</origin><system_ns>ns1.example.net</system_ns>\n"
      "        <soa><ttl>86400</ttl><refresh>43200</refresh><retry>7200</retry>"
      "<expire>1209600</expire><email>hm@example.com</email></soa>\n"
      "        <rr><name></name><type>MX</type><value>mail</value><ttl>3600</ttl><pref>10</pref>"
      "</rr>\n"
      "        <rr><name>www</name><type>A</type><value>192.0.2.1</value></rr>\n"
      "      </zone>\n"
      "      <zone><name>example.org</name></zone>\n"
      "    </data>\n"
      "    <status><code>S0205</code><type>success</type><text>ok</text></status>\n"
      "    <msg><code>W1</code><type>warning</type><text>careful</text>"
      "<object><type>zone</type><value>example.com</value></object></msg>\n"
      "    <msg><code>I2</code><type>info</type><text>fyi</text></msg>\n"
      "  </result>\n"
      "  <stid>20240101-stid</stid>\n"
      "</response>\n";
  // The reference into the list stays valid because no further result is added after it.
  Response want;
  want.Stid = "20240101-stid";
  Result& r = want.Result.emplace_back();
  // The second record has neither ttl nor pref and reads as 0 for both. The second zone has no soa
  // element, so its soa is absent rather than a block of zeros.
  r.Data = Data{2,
                {Zone{"example.com",
                      "o",
                      "ns1.example.net",
                      SOA{86400, 43200, 7200, 1209600, "hm@example.com"},
                      {Record{"", "MX", "mail", 3600, 10}, Record{"www", "A", "192.0.2.1", 0, 0}}},
                 Zone{"example.org", "", "", {}, {}}}};
  r.Status = Status{"S0205", "success", "ok"};
  r.Msg = {Msg{"W1", "warning", "careful", Object{"zone", "example.com"}},
           Msg{"I2", "info", "fyi", {}}};
  EXPECT_EQ(decoded(body), want);
}

// Each fragment is placed inside a single rr element, and the expected Record lists name, type,
// value, ttl and pref in that order.
TEST(DecodeResponse, TextAndIntegerFields) {
  struct Case {
    const char* inner;
    Record want;
  };
  // An integer element gathers its direct text and parses it at the end tag: in "1<x>junk</x>2"
  // the inner element is skipped and the parser sees "12". Content that is empty, even around a
  // comment, gives 0, so a second, empty ttl resets an earlier 5. A plus sign is accepted although
  // std::from_chars rejects one, because the reader strips it first. Inside the unknown element
  // the ttl "bad" is not parsed, hence no failure.
  const Case cases[] = {
      {"<ttl> 3600 </ttl>", Record{"", "", "", 3600, 0}},
      {"<ttl></ttl><pref/>", Record{}},
      {"<ttl>+42</ttl><pref>-7</pref>", Record{"", "", "", 42, -7}},
      {"<ttl>\n\t 9\r\n</ttl>", Record{"", "", "", 9, 0}},
      {"<ttl>&#32;5&#xA0;</ttl>", Record{"", "", "", 5, 0}},  // no-break space trimmed too
      {"<ttl>9223372036854775807</ttl><pref>-9223372036854775808</pref>",
       Record{"", "", "", INT64_MAX, INT64_MIN}},
      {"<ttl><!-- nothing --></ttl>", Record{}},
      {"<ttl>1<x>junk</x>2</ttl>", Record{"", "", "", 12, 0}},
      // nothing trimmed from text; line breaks normalised as XML does, &#13; kept
      {"<value>\n    v 1\t\n  </value>", Record{"", "", "\n    v 1\t\n  ", 0, 0}},
      {"<value>a\r\nb\rc&#13;</value>", Record{"", "", "a\nb\nc\r", 0, 0}},
      // entities, character references and CDATA joined in document order
      {"<value>a&amp;b<![CDATA[<c>&amp;]]>&#65;&#x42;&lt;&gt;&apos;&quot;</value>",
       Record{"", "", "a&b<c>&amp;AB<>'\"", 0, 0}},
      // nested elements skipped, comments and processing instructions dropped
      {"<value>a<b>x<c>y</c></b>c<!-- d -->e<?pi x?>f</value>", Record{"", "", "acef", 0, 0}},
      // prefixes and attributes disregarded
      {"<k:name xmlns:k='urn:k' a=\"1\">www</k:name><type t='x'>A</type>",
       Record{"www", "A", "", 0, 0}},
      // a repeated element replaces the earlier value
      {"<name>a</name><ttl>5</ttl><name>b</name><ttl></ttl>", Record{"b", "", "", 0, 0}},
      // unknown elements at any depth, and text directly inside a block, are skipped
      {"x<unknown><name>no</name><rr><ttl>bad</ttl></rr></unknown>y<name>yes</name>z",
       Record{"yes", "", "", 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(readRecord(c.inner), c.want) << c.inner;
}

// Shows how repeated elements behave: lists grow, while a repeated single block is continued in
// place.
TEST(DecodeResponse, BlocksAndLists) {
  // Two results in order; a later data block continues the first; empty data present; a result
  // without status has an empty one; an empty soa is present.
  const Response r = decoded(
      "<response>text<result><data><summary>1</summary><zone><name>a</name></zone></data>"
      "<data><summary>2</summary><zone><name>b</name><soa/></zone></data></result>"
      "<result><data/><status><type>x</type></status><status><code>C</code></status></result>"
      "<extra><result/></extra></response>");
  // The result inside the unknown element "extra" must not count, so there are two and not three.
  // The fatal checks guard the indexing below them.
  ASSERT_EQ(r.Result.size(), 2u);
  ASSERT_TRUE(r.Result[0].Data);
  // The second data block reuses the record of the first: its summary replaces 1 with 2, and its
  // zone joins the list that was already filled when the first block closed.
  EXPECT_EQ(r.Result[0].Data->Summary, 2);
  ASSERT_EQ(r.Result[0].Data->Zone.size(), 2u);
  EXPECT_EQ(r.Result[0].Data->Zone[0].Name, "a");
  // Comparing an optional with a value holds only when the optional has one, so the next check
  // proves that an empty soa element counts as present, unlike the missing one here.
  EXPECT_FALSE(r.Result[0].Data->Zone[0].SOA);
  EXPECT_EQ(r.Result[0].Data->Zone[1].SOA, SOA{});
  EXPECT_EQ(r.Result[0].Status, Status{});
  EXPECT_EQ(r.Result[1].Data, Data{});
  // The first status element sets the type and the second the code, and both survive in the one
  // record.
  EXPECT_EQ(r.Result[1].Status, (Status{"C", "x", ""}));

  EXPECT_EQ(decoded("<response><stid>s</stid></response>"), (Response{{}, "s"}));
}

// Text ahead of the root is handled by skipProlog before expat sees a byte, so things that expat
// itself would refuse there, such as stray text or a CDATA section, are accepted.
TEST(DecodeResponse, WhatStandsAroundTheRoot) {
  const std::string root = "<response><stid>s</stid></response>";
  // The byte-order mark passes as ordinary text, being a character XML allows. In the document
  // type with an internal subset, the scan counts nested "<" and ">" and jumps over comments and
  // quoted literals; the "]>" inside the comment and inside the entity's value must therefore not
  // end it, only the one on its last line.
  const char* prologs[] = {
      "",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
      "<?xml version='1.0' encoding='utf-8' standalone='yes'?>",
      "<?xml version=\"1.0\" encoding=\"uTf-8\"?>",
      "<?xml version=\"1.0\"?>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>",  // byte-order mark
      "<!-- a -- comment --><?other x?>\n\n  stray text &amp; more\n",
      "<![CDATA[<response>]]>",
      ("<!DOCTYPE response [\n<!ELEMENT response ANY>\n<!-- ]> -->\n"
       "<!ENTITY e \"unused ]> 'x'\">\n]>"),
      "<!DOCTYPE response SYSTEM \"http://127.0.0.1/x.dtd\">",
  };
  // Decoding in pieces also cuts inside these prologs, where the scan has to wait for more input
  // instead of settling on a wrong kind of markup.
  for (const char* prolog : prologs) {
    EXPECT_EQ(decoded(prolog + root), (Response{{}, "s"})) << prolog;
  }
  // Nothing after the root's end is read: a body cut anywhere after it still decodes.
  const char* tails[] = {"\n",      "<html>", "\xFF\xFE", "</response></x>", "<stid>t</stid>",
                         "\xE2\x82"};
  for (const char* tail : tails) EXPECT_EQ(decoded(root + tail), (Response{{}, "s"})) << tail;
  // The root may carry a prefix and attributes.
  EXPECT_EQ(decoded("<g:response xmlns:g='urn:g' id='1'><g:stid>s</g:stid></g:response>"),
            (Response{{}, "s"}));
}

// The wording is part of what callers get, so whole texts are compared, the line number included.
TEST(DecodeResponse, FailureTexts) {
  struct Case {
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      // no element at all
      {"", "EOF"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- nothing -->\n \t\r\n", "EOF"},
      {"Service Unavailable", "EOF"},
      // the wrong root
      {"<html><body>x</body></html>", "expected element type <response> but have <html>"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">\n<h:html/>",
       "expected element type <response> but have <html>"},
      // cut off
      {"<response>\n<result>\n<status>", "XML syntax error on line 3: unexpected EOF"},
      {"<response><stid>s", "XML syntax error on line 1: unexpected EOF"},
      {"<response><stid", "XML syntax error on line 1: unexpected EOF"},
      {"<response><stid>\xE2\x82", "XML syntax error on line 1: unexpected EOF"},
      {"<response><![CDATA[x", "XML syntax error on line 1: unexpected EOF"},
      {"<!-- open\n", "XML syntax error on line 2: unexpected EOF"},
      {"<!DOCTYPE response [\n", "XML syntax error on line 2: unexpected EOF"},
      {"<?xml version=\"1.0\"", "XML syntax error on line 1: unexpected EOF"},
      {"<", "XML syntax error on line 1: unexpected EOF"},
      // end tags
      {"<response>\n<result></status></response>",
       "XML syntax error on line 2: element <result> closed by </status>"},
      {"<response><x><y></x></response>", "XML syntax error on line 1: element <y> closed by </x>"},
      {"<response><a:x></b:x></response>",
       "XML syntax error on line 1: element <a:x> closed by </b:x>"},
      {"\n</response>", "XML syntax error on line 2: unexpected end element </response>"},
      // characters
      {"<response>\n<stid>a\xFF</stid></response>", "XML syntax error on line 2: invalid UTF-8"},
      {"<response><stid>\xED\xA0\x80</stid></response>",
       "XML syntax error on line 1: invalid UTF-8"},
      {"<response><x a='\xC0\xAF'/></response>", "XML syntax error on line 1: invalid UTF-8"},
      {"\xFF<response/>", "XML syntax error on line 1: invalid UTF-8"},
      {"<response><stid>\x01</stid></response>",
       "XML syntax error on line 1: illegal character code U+0001"},
      {"<response><stid>\xEF\xBF\xBF</stid></response>",
       "XML syntax error on line 1: illegal character code U+FFFF"},
      {"<response><stid>&#1;</stid></response>",
       "XML syntax error on line 1: illegal character code U+0001"},
      {"<response><stid>&#xFFFE;</stid></response>",
       "XML syntax error on line 1: illegal character code U+FFFE"},
      {"\x1F\x8B\x08\x00", "XML syntax error on line 1: illegal character code U+001F"},
      {std::string("<response>\0</response>", 22),
       "XML syntax error on line 1: illegal character code U+0000"},
      // entities
      {"<response><stid>&nbsp;</stid></response>",
       "XML syntax error on line 1: undefined entity &nbsp;"},
      // declaration
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><response/>",
       "xml: unsupported encoding \"ISO-8859-1\"; only UTF-8 is supported"},
      {"<?xml version=\"1.0\" encoding=\"utf8\"?><response/>",
       "xml: unsupported encoding \"utf8\"; only UTF-8 is supported"},
      {"<?xml version=\"1.1\"?><response/>",
       "xml: unsupported version \"1.1\"; only version 1.0 is supported"},
      // integers
      {"<response>\n<result><data><summary>  </summary></data></result></response>",
       "element <summary> on line 2: \"  \" is not a number"},
      {"<response><result><data><zone><rr><ttl>3600s</ttl></rr></zone></data></result></response>",
       "element <ttl> on line 1: \"3600s\" is not a number"},
      {"<response><result><data><summary>+-1</summary></data></result></response>",
       "element <summary> on line 1: \"+-1\" is not a number"},
      {"<response><result><data><summary>9223372036854775808</summary></data></result></response>",
       "element <summary> on line 1: \"9223372036854775808\" is out of range"},
      {"<response><result><data><summary>-99999999999999999999</summary></data></result>"
       "</response>",
       "element <summary> on line 1: \"-99999999999999999999\" is out of range"},
      // an integer whose start lies further back than failures can quote
      {"<response>\n<result><data><summary>" + repeat(" \n", 40000) + "x</summary></data></result>",
       "element <summary> on line 2: \"" + repeat(" \\n", 40000) + "x\" is not a number"},
      {"<response>\n<result>" + repeat("<x>\n</x>", 20000) + "<bad x=\"\"\"/>",
       "XML syntax error on line 20002: not well-formed (invalid token)"},
      // not well-formed inside an element that is otherwise skipped
      {"<response><x a='1' a='2'/></response>", "XML syntax error on line 1: duplicate attribute"},
  };
  // For rows of 20000 bytes or more, the very small pieces are left out by decodedEveryWay.
  for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.want) << testing::PrintToString(c.body);
}

// Requests and responses share one decoder template, and the root name in the mapping is what
// tells them apart.
TEST(DecodeRequest, ChecksItsOwnRoot) {
  auto r = decodeRequest("<response/>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "expected element type <request> but have <response>");
}

// Document types are skipped ahead of the parser, so expat knows none of the entities they declare
// and any reference to one is undefined.
TEST(Decode, EntitiesFromADocumentTypeNeverExpand) {
  std::string laughs = "<!DOCTYPE response [<!ENTITY lol \"lol\">";
  // Each entity refers ten times to the one before it, and the first to "lol". Fully expanded,
  // lol9 would hold 10^9 copies of "lol", about 3 GB, so a reader that expanded it could hardly
  // finish this test.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k)
      laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]>\n";
  EXPECT_EQ(failure(laughs + "<response><stid>&lol9;</stid></response>"),
            "XML syntax error on line 2: undefined entity &lol9;");
  // In an attribute value the text does not name the entity, unlike the same reference in content.
  EXPECT_EQ(failure(laughs + "<response a='&lol9;'/>"),
            "XML syntax error on line 2: undefined entity");
  EXPECT_EQ(
      failure("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><response>&x;</response>"),
      "XML syntax error on line 1: undefined entity &x;");
  // The parameter entity is referred to inside the subset itself, which is skipped as plain
  // characters, so this document decodes to an empty response.
  EXPECT_EQ(failure("<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1/\"> %p;]><response/>"),
            "<decoded>");
}

TEST(Decode, NestingDeeperThan32LevelsFails) {
  // Builds a chain of the given depth in which every element is closed again. The caller adds the
  // levels around it: 31 inside the root make 32, the most that is allowed.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<x>";
    for (int i = 0; i < depth; ++i) close += "</x>";
    return open + close;
  };
  // 32 levels with the root, whether skipped or inside a text field
  EXPECT_EQ(decoded("<response>" + nested(31) + "<stid>s" + nested(30) + "</stid></response>"),
            (Response{{}, "s"}));
  // One level more than the limit in both cases: 1 + 32 directly under the root, and 1 + 1 + 31
  // inside a text field. Skipped elements count towards the depth like any others.
  EXPECT_EQ(failure("<response>\n" + nested(32) + "</response>"),
            "XML syntax error on line 2: element <x> nested deeper than 32 levels");
  EXPECT_EQ(failure("<response>\n<stid>s" + nested(31) + "</stid></response>"),
            "XML syntax error on line 2: element <x> nested deeper than 32 levels");
  // An answer of unclosed elements up to the size limit fails as soon as it is too deep.
  std::string flood = "<response>";
  while (flood.size() < 8u << 20) flood += "<a>";
  // The body has about 2.8 million open elements and no end tags. Getting the depth failure rather
  // than "unexpected EOF" shows that decoding stopped at the 33rd level and ignored the rest.
  EXPECT_EQ(failure(flood), "XML syntax error on line 1: element <a> nested deeper than 32 levels");
  // Requests, as the sandbox reads them, alike.
  auto request = decodeRequest("<request>" + nested(40) + "</request>");
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().text(),
            "XML syntax error on line 1: element <x> nested deeper than 32 levels");
}

// Enough records to pass through many chunks of the reader's pending list, which grow from 16 to
// 4096 entries, so their order across chunk borders is checked too.
TEST(Decode, LargeAnswer) {
  constexpr int kRecords = 60000;
  std::string body = "<response><result><data><zone><name>example.com</name>";
  for (int i = 0; i < kRecords; ++i) {
    // The ttl repeats the index, which makes a lost or swapped record visible; record 0 writes a
    // ttl of 0.
    body += "<rr><name>host" + std::to_string(i) + "</name><type>A</type><value>192.0.2." +
            std::to_string(i % 256) + "</value><ttl>" + std::to_string(i) + "</ttl></rr>";
  }
  const std::string whole = body + "</zone></data></result></response>";
  const Response r = decoded(whole);
  ASSERT_EQ(r.Result.size(), 1u);
  const auto& rrs = r.Result[0].Data->Zone[0].RRs;
  ASSERT_EQ(rrs.size(), size_t{kRecords});
  // A fatal check stops at the first wrong record instead of reporting up to 60000 of them.
  for (int i = 0; i < kRecords; ++i) {  // texts that straddle the reader's pieces come out whole
    ASSERT_EQ(rrs[i], (Record{"host" + std::to_string(i), "A", "192.0.2." + std::to_string(i % 256),
                              i, 0}));
  }
  // Cut before the root closes, as the 8 MiB cap of the exchange does.
  EXPECT_EQ(failure(std::string_view(whole).substr(0, whole.size() - 10)),
            "XML syntax error on line 1: unexpected EOF");
}

// A response must not come back partly filled: without the root's end tag the outcome is a
// failure, however much was read before.
TEST(Decode, BinaryAndTruncatedInputNeverDecodesHalfway) {
  // Every prefix of a small answer either decodes whole (the root closed) or fails.
  const std::string body =
      "<?xml version=\"1.0\"?>\n<response><result><status><type>success</type></status>"
      "<msg><text>caf\xC3\xA9 &amp; <![CDATA[x]]></text></msg></result><stid>1</stid></response>";
  EXPECT_EQ(decoded(body).Stid, "1");
  // The loop stops one byte short of the whole body, so even the prefix that lacks just the final
  // ">" has to fail.
  for (size_t n = 0; n < body.size(); ++n) {
    auto r = decodeResponse(std::string_view(body).substr(0, n));
    EXPECT_FALSE(r.ok()) << n;
  }
  std::string noise;
  // A fixed seed gives the same bytes on every run. The product wraps modulo 2^32, which is
  // defined for unsigned integers, and the top eight bits are taken as the next byte.
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<char>(x >> 24));
  }
  EXPECT_FALSE(decodeResponse(noise).ok());
  // With a valid root in front, the noise reaches expat instead of ending in the scan ahead of the
  // root.
  EXPECT_FALSE(decodeResponse("<response>" + noise).ok());
}

// --- both directions share one mapping ---

TEST(RoundTrip, RequestsAndResponses) {
  // Holds markup characters, all three white space controls, sequences of two, three and four
  // bytes, a "]]>" and a space at either end, so both escaping and the rule that text is not
  // trimmed are needed to get it back.
  const std::string tricky = " a\"b'c&d<e>f\tg\nh\ri \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ]]> ";
  // The second task has no blocks and the third has empty ones, and they must still differ after
  // the trip. The empty string among the keys has to return as an entry of its own.
  Request req{Auth{"user", tricky, "ctx", "tok"},
              "en",
              {Task{"0202001",
                    ZoneRef{"z", "ns", "vns"},
                    View{-1, INT64_MAX, 3},
                    Where{"k", "eq", tricky},
                    {"name", "", tricky},
                    Update{{Record{"", "TXT", tricky, 300, 0}, Record{"a", "MX", "m", -1, 5}},
                           {Record{"b", "A", "1", 0, 0}}}},
               Task{}, Task{"0205", ZoneRef{}, View{}, Where{}, {}, Update{}}}};
  auto reqXML = encodeRequest(req);
  ASSERT_TRUE(reqXML.ok());
  // The encoder's text has no declaration, so it is put in front here and the reader has to skip
  // it.
  auto reqBack = decodeRequest(std::string(kXMLDeclaration) + *reqXML);
  ASSERT_TRUE(reqBack.ok()) << reqBack.error().text();
  EXPECT_EQ(*reqBack, req);

  Response resp;
  resp.Stid = tricky;
  // Pairs of absent and empty blocks again: a result with an empty Data beside one with none, and
  // messages with and without an Object. Since both directions read the same table, two swapped
  // element names would pass this test; the literal texts in the other tests would catch them.
  resp.Result = {
      Result{
          Data{INT64_MIN,
               {Zone{"z", tricky, "ns", SOA{1, 2, 3, 4, tricky}, {Record{"", "A", "1", 0, 7}}},
                Zone{"y", "", "", SOA{}, {}}, Zone{}}},
          Status{"c", "success", tricky},
          {Msg{"E1", "error", tricky, Object{"zone", tricky}}, Msg{}, Msg{"", "", "", Object{}}}},
      Result{Data{}, Status{}, {}},
      Result{},
  };
  auto respXML = encodeResponse(resp);
  ASSERT_TRUE(respXML.ok());
  auto respBack = decodeResponse(*respXML);
  ASSERT_TRUE(respBack.ok()) << respBack.error().text();
  EXPECT_EQ(*respBack, resp);
}

// The soa block is present though all its fields are left out, and the summary appears although it
// is 0. The origin, the records and the message's object leave nothing in the text.
TEST(EncodeResponse, LeavesOptionalAnswerFieldsOut) {
  Response resp;
  resp.Result.push_back(Result{Data{0, {Zone{"z", "", "", SOA{}, {}}}}, Status{}, {Msg{}}});
  auto xml = encodeResponse(resp);
  ASSERT_TRUE(xml.ok());
  EXPECT_EQ(
      *xml,
      "<response><result><data><summary>0</summary><zone><name>z</name><system_ns></system_ns>"
      "<soa></soa></zone></data><status><code></code><type></type><text></text></status>"
      "<msg><code></code><type></type><text></text></msg></result><stid></stid></response>");
}

}  // namespace
}  // namespace korvath::api
