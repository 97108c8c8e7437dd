/*
 * Takes one zone through a round trip against ActionRig: it is exported, written to a temporary
 * file, applied unchanged, edited, tried as a dry run and then applied. Each step builds on the
 * one before: the exported text is the base of the edit, and the records read ahead of the dry run
 * are what both later comparisons start from. One rig serves the whole test, so the change made by
 * the last apply shows in its records.
 */
#include "cmd/zonefile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "api/wire.h"
#include "cmd/action_rig.h"
#include "cmd/root.h"

namespace korvath::cmd {
namespace {

// A master file in a temporary folder, removed with it.
class TempFile {
 public:
  TempFile() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       std::string("/korvath-zonefile-XXXXXX");
    // mkdtemp replaces the six X in place, so the template must be a writable string and holds the
    // folder's real name afterwards.
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    path_ = dir_ + "/example.com.zone";
  }
  // The file goes first, because rmdir removes only an empty folder.
  ~TempFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // A copy would remove the same folder a second time, and while the first object still uses it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // The stream is a temporary that closes at the end of the statement, so the text is on file
  // before a command reads it; a second write replaces the first.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

 private:
  std::string dir_, path_;
};

TEST(ZoneFileAction, ExportEditApply) {
  ActionRig rig;
  auto exported = rig.run({"records", "export", "example.com"});
  ASSERT_TRUE(exported.result.ok()) << exported.result.error().text();
  const std::string& text = exported.out;
  ASSERT_TRUE(text.starts_with("$ORIGIN example.com.\n")) << text;
  const std::string www = "www\t3600\tIN\tA\t192.0.2.10\n";
  for (const char* line : {"@\t3600\tIN\tMX\t10 mail.example.com.\n",
                           "@\t3600\tIN\tTXT\t\"v=spf1 mx -all\"\n", www.c_str()}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }

  // The export read back is the zone: nothing to change.
  TempFile file;
  file.write(text);
  // With --exit-code a file that matches must still end in success: status 2 is kept for a plan
  // that changes something.
  auto same = rig.run({"records", "apply", "example.com", file.path(), "--dry-run", "--exit-code"});
  ASSERT_TRUE(same.result.ok()) << same.result.error().text();
  EXPECT_EQ(same.out,
            "zone example.com: nothing to change\n"
            "dry run: nothing was sent to the gateway\n");

  // One address edited: the dry run shows the plan and exits 2, the apply makes it so.
  std::string edited = text;
  edited.replace(edited.find(www), www.size(), "www\t600\tIN\tA\t192.0.2.30\n");
  file.write(edited);
  const std::string plan =
      "zone example.com: set 1 A record(s) at www\n"
      "  - A 192.0.2.10 (ttl 3600)\n"
      "  + A 192.0.2.30 (ttl 600)\n"
      "1 record set(s) to change: 1 record(s) to remove, 1 to add\n";
  const std::vector<api::Record> before = rig.records();
  auto dry = rig.run({"records", "apply", "example.com", file.path(), "--dry-run", "--exit-code"});
  ASSERT_FALSE(dry.result.ok());
  // The status travels as a detail of the error, so a plain failure, which has no such detail,
  // stops the test here.
  const auto* status = dry.result.error().detail<ExitStatus>();
  ASSERT_NE(status, nullptr) << dry.result.error().text();
  EXPECT_EQ(status->status, 2);
  EXPECT_EQ(dry.out, plan + "dry run: nothing was sent to the gateway\n");
  EXPECT_EQ(rig.records(), before);

  auto applied = rig.run({"records", "apply", "example.com", file.path()});
  ASSERT_TRUE(applied.result.ok()) << applied.result.error().text();
  EXPECT_EQ(applied.out, plan + "applied to zone example.com: 1 record(s) removed, 1 added\n");
  // Vectors compare in order, so the new record is expected at the end and not in the place of the
  // old one.
  std::vector<api::Record> want = before;
  std::erase(want, api::Record{"www", "A", "192.0.2.10", 3600, 0});
  want.push_back({"www", "A", "192.0.2.30", 600, 0});
  EXPECT_EQ(rig.records(), want);
}

}  // namespace
}  // namespace korvath::cmd
