#include "cmd/records.h"

namespace korvath::cmd {

namespace {

constexpr const char* kRecordsLong =
    R"(Read and change the records of a zone.

A record is addressed by its name relative to the zone: "@" is the zone apex,
"www" is www.example.com. A name and type can hold several values.

Setting a record replaces every value that name and type currently has, so
there is nothing to delete first. Writes are public the moment they land, so
run them with --dry-run first.)";

constexpr const char* kRecordsExample = R"(  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT)";

constexpr const char* kListLong =
    R"(Show the records of a zone. Use --type to narrow the output to one record
type, for example TXT, A or AAAA.

This is read-only.)";

constexpr const char* kListExample = R"(  korvath-dns records list example.com
  korvath-dns records list example.com --type TXT
  korvath-dns records list example.com --output json)";

constexpr const char* kSetLong = R"(Replace every value of one record name and type.

Pass --value more than once to set several values at the same name. Anything
currently there is removed in the same task, so a rejected change leaves the
zone untouched.

--ttl defaults to the TTL the record already has. Use @ for the zone apex.)";

constexpr const char* kSetExample = R"(  # preview first, then apply
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10 --dry-run
  korvath-dns records set example.com --name @ --type A --value 192.0.2.10

  # several TXT values at once
  korvath-dns records set example.com --name @ --type TXT \
    --value 'v=spf1 -all' --value 'site-verification=4f2a9c71')";

constexpr const char* kDeleteLong = R"(Remove records at one name and type.

Without --value every record of that name and type goes. With one or more
--value only those are removed.)";

constexpr const char* kDeleteExample =
    R"(  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all' --dry-run
  korvath-dns records delete example.com --name @ --type TXT --value 'v=spf1 -all')";

constexpr const char* kNameUsage = R"(record name relative to the zone; "@" is the zone apex)";
constexpr const char* kTypeUsage = "record type, for example TXT, A or AAAA";

}  // namespace

std::unique_ptr<cli::Command> newRecordsCommand() {
  auto records = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "records",
      .short_ = "Read and change the records of a zone",
      .long_ = kRecordsLong,
      .example = kRecordsExample,
  });
  records->add(cli::CommandSpec{
      .use = "list <zone>",
      .short_ = "Show the records of a zone",
      .long_ = kListLong,
      .example = kListExample,
      .args = cli::exactArgs(1),
      .action = runRecordsList,
      .flags = {cli::Flag::text("type", "", "only show records of this type, for example TXT")},
  });
  records->add(cli::CommandSpec{
      .use = "set <zone>",
      .short_ = "Replace the records at one name and type",
      .long_ = kSetLong,
      .example = kSetExample,
      .args = cli::exactArgs(1),
      .action = runRecordsSet,
      .flags =
          {
              cli::Flag::text("name", "@", kNameUsage),
              cli::Flag::text("type", "", kTypeUsage),
              cli::Flag::textList("value", {},
                                  "record value; repeat for several values at the same name"),
              cli::Flag::integer("ttl", 0, "TTL in seconds; defaults to the current TTL"),
          },
  });
  records->add(cli::CommandSpec{
      .use = "delete <zone>",
      .short_ = "Remove records at one name and type",
      .long_ = kDeleteLong,
      .example = kDeleteExample,
      .args = cli::exactArgs(1),
      .action = runRecordsDelete,
      .flags =
          {
              cli::Flag::text("name", "@", kNameUsage),
              cli::Flag::text("type", "", kTypeUsage),
              cli::Flag::textList("value", {}, "only remove this value; repeat for several"),
          },
  });
  return records;
}

korvath::Result<void> runRecordsList(cli::Command&, const std::vector<std::string>&) {
  return korvath::Error("records list: not implemented yet");
}

korvath::Result<void> runRecordsSet(cli::Command&, const std::vector<std::string>&) {
  return korvath::Error("records set: not implemented yet");
}

korvath::Result<void> runRecordsDelete(cli::Command&, const std::vector<std::string>&) {
  return korvath::Error("records delete: not implemented yet");
}

}  // namespace korvath::cmd
