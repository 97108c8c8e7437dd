/*
 * Prints the account's settings as a table or as JSON, then what would stop a command as warnings
 * on standard error. newConfigCommand ties the runtime to runConfig, which parses the output
 * format, has describeSettings build a report, and hands its lines to writeOutput through one
 * callback per format. Format and report are both settled before the first byte is written, so an
 * unknown format or an unreadable settings file ends the run without a partial listing. Secrets
 * are already masked in the report, and the callbacks print values as they come.
 */
#include "cmd/config.h"

#include "cmd/credentials.h"
#include "cmd/output.h"
#include "text/json.h"
#include "text/quote.h"

namespace korvath::cmd {

namespace {

constexpr const char* kLong =
    R"(Show every setting of the account with the place it comes from: the
environment, the settings file, the --endpoint flag or the built-in default.
Passwords, tokens and two-factor secrets are shown as ********, and user
information in the endpoint as xxxxx.

The settings file is the first of: --env-file PATH; --profile NAME, the file
NAME.env in $XDG_CONFIG_HOME/korvath-dns (or ~/.config/korvath-dns); .env in
the working directory; default.env in that folder. The environment wins over
the file.

What would stop a command (a missing setting, an endpoint that is refused) is
printed as a warning. Nothing is sent to the gateway.)";

constexpr const char* kExample = R"(  korvath-dns config
  korvath-dns --profile work config --output json)";

}  // namespace

std::unique_ptr<cli::Command> newConfigCommand(const Runtime& runtime) {
  return std::make_unique<cli::Command>(cli::CommandDef{
      .use = "config",
      .short_ = "Show the settings and where each comes from",
      .long_ = kLong,
      .example = kExample,
      .args = cli::noArgs(),
      .action = withRuntime(runtime, runConfig),
  });
}

korvath::Expected<void> runConfig(const Runtime& runtime, cli::Command& cmd,
                                  const std::vector<std::string>&) {
  KORVATH_TRY(auto format, parseFormat(runtime.settings.output));
  // Fails when the settings file cannot be chosen, read or parsed. Missing or refused settings
  // come back as warnings inside the report, so the listing still appears.
  KORVATH_TRY(auto report, describeSettings(runtime.settings));
  const auto& lines = report.lines;
  // A failed write returns from here, before any warning is printed.
  KORVATH_TRY(writeOutput(cmd.out(), format,
                          {
                              .header = {"SETTING", "VALUE", "SOURCE"},
                              .size = lines.size(),
                              .absent = false,
                              .row =
                                  [&lines](size_t i, text::TableLine& line) {
                                    // An unset value and an empty one both leave the cell blank;
                                    // only the source column tells them apart.
                                    line.cell(lines[i].name)
                                        .cell(lines[i].value.value_or(""))
                                        .cell(lines[i].source.empty() ? "not set"
                                                                      : lines[i].source);
                                  },
                              .json =
                                  [&lines](size_t i, text::JsonWriter& w) {
                                    w.beginObject();
                                    w.key("Name");
                                    w.value(lines[i].name);
                                    w.key("Value");
                                    // JSON keeps the difference in the value itself: null when
                                    // unset, "" when set to the empty text.
                                    if (lines[i].value) {
                                      w.value(*lines[i].value);
                                    } else {
                                      w.null();
                                    }
                                    w.key("Source");
                                    if (lines[i].source.empty()) {
                                      w.null();
                                    } else {
                                      w.value(lines[i].source);
                                    }
                                    w.endObject();
                                  },
                          }));
  // Warnings can carry a path or a profile's file name, hence the escaping of control characters.
  // A failed write is ignored, since the listing is already out.
  for (const std::string& warning : report.warnings) {
    (void)cmd.err().write("warning: " + text::escapeControls(warning) + "\n");
  }
  return {};
}

}  // namespace korvath::cmd
