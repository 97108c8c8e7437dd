/*
 * Turns a shell script template into the script for one program by replacing marks such as
 * @PROGRAM@. fillScript() derives the replacements and runs substitute() twice: first over the
 * protocol text that the scripts share, then over the script, with the finished protocol text as
 * one more replacement.
 */
#include "cli/scripts.h"

#include <span>
#include <utility>

#include "cli/completion.h"

namespace korvath::cli::detail {

namespace {

// How every script and the program talk, told at the top of each script.
constexpr std::string_view kProtocol =
    R"(# Every completion runs "@PROGRAM@ @REQUEST@" with the words before the cursor and the word
# under it. The program answers with one candidate per line, "value" or "value<TAB>description",
# and a last line ":<directive>" whose bits mean: 1 offer nothing; 2 no blank after the word;
# 4 no file names when there is no candidate; 8 the candidates are extensions that file names
# must end in; 16 only directories, inside the one candidate if there is one; 32 keep the
# candidates' order. Without a candidate and without bit 4, file names are offered.)";

using Fill = std::pair<std::string_view, std::string_view>;

// `text` with every mark of `fills` replaced by its text, in one pass: filled text is not read
// again.
std::string substitute(std::string_view text, std::span<const Fill> fills) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t at = 0; at < text.size();) {
    bool filled = false;
    if (text[at] == '@') {
      for (const auto& [mark, with] : fills) {
        if (text.substr(at).starts_with(mark)) {
          out.append(with);
          at += mark.size();
          filled = true;
          break;
        }
      }
    }
    // An "@" that begins no mark is copied as it is, which the bash template relies on for text
    // such as "${words[@]}".
    if (!filled) out.push_back(text[at++]);
  }
  return out;
}

}  // namespace

std::string fillScript(std::string_view script, std::string_view program, bool descriptions) {
  std::string ident(program);
  // Works byte by byte: "my-tool" becomes "my_tool", and a two-byte letter becomes two
  // underscores.
  for (char& c : ident) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  const Fill names[] = {
      {"@PROGRAM@", program},
      {"@IDENT@", ident},
      {"@REQUEST@", descriptions ? kCompleteCommand : kCompleteNoDescCommand},
  };
  // The protocol text contains marks itself. It has to be filled first, since substitute() does
  // not look again at text it has put in.
  const std::string protocol = substitute(kProtocol, names);
  // These views refer to `ident` and `protocol`, which live until the call below has returned.
  const Fill fills[] = {names[0], names[1], names[2], {"@PROTOCOL@", protocol}};
  return substitute(script, fills);
}

}  // namespace korvath::cli::detail
