#include "cli/scripts.h"

#include <utility>

#include "cli/completion.h"

namespace korvath::cli::detail {

std::string fillScript(std::string_view script, std::string_view program, bool descriptions) {
  std::string ident(program);
  for (char& c : ident) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"@PROGRAM@", program},
      {"@IDENT@", ident},
      {"@REQUEST@", descriptions ? kCompleteCommand : kCompleteNoDescCommand},
  };
  std::string out;
  out.reserve(script.size() + script.size() / 8);
  for (size_t at = 0; at < script.size();) {
    bool filled = false;
    if (script[at] == '@') {
      for (const auto& [mark, text] : fills) {
        if (script.substr(at).starts_with(mark)) {
          out.append(text);
          at += mark.size();
          filled = true;
          break;
        }
      }
    }
    if (!filled) out.push_back(script[at++]);
  }
  return out;
}

}  // namespace korvath::cli::detail
