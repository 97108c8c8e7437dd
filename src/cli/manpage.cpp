#include "cli/manpage.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/help.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string_view trimEnd(std::string_view s) {
  size_t n = s.find_last_not_of(" \t\n\v\f\r");
  return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= s.size();) {
    size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) nl = s.size();
    lines.push_back(trimEnd(s.substr(at, nl - at)));
    at = nl + 1;
  }
  return lines;
}

// Text as roff shows it literally: the escape character, hyphens (which roff may turn into
// dashes or hyphenation points; options must stay minus signs to be typed) and anything beyond
// ASCII become escapes. `inArgument` escapes the double quote too, for a quoted macro argument.
std::string escape(std::string_view s, bool inArgument = false) {
  std::string out;
  out.reserve(s.size());
  size_t len = 0;
  for (size_t i = 0; i < s.size(); i += len) {
    char32_t c = text::decodeRune(s, i, len);
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '"' && inArgument) {
      out += "\\(dq";
    } else if (c == '\t') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7f) {
      // Control characters have no place on a page.
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "\\[u%04X]", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

// A text line: one that starts with a control character would be read as a request.
std::string textLine(std::string_view s) {
  std::string line = escape(s);
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line + "\n";
}

// Prose as text lines of at most 80 bytes where the words allow it: roff fills them anyway, and
// the source stays readable.
std::string proseLines(std::string_view s) {
  constexpr size_t kWidth = 80;
  std::string out;
  while (!s.empty()) {
    size_t cut = s.size();
    if (escape(s).size() > kWidth) {
      // The last blank that keeps the escaped line within the width, else the first one.
      size_t fits = std::string_view::npos;
      for (size_t at = s.find(' '); at != std::string_view::npos; at = s.find(' ', at + 1)) {
        if (fits != std::string_view::npos && escape(s.substr(0, at)).size() > kWidth) break;
        fits = at;
      }
      if (fits != std::string_view::npos && fits > 0) cut = fits;
    }
    out += textLine(s.substr(0, cut));
    s.remove_prefix(cut);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  }
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out.append(escape(s, true)).append("\"");
  return out;
}

// A date stays as written, so that readers of the page can parse it: "2026-01-31". It needs no
// escapes, and whatever would is left out.
std::string quotedDate(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == ',' || c == ' ';
    if (plain) out += c;
  }
  return out + "\"";
}

// The form of help texts (see the header): prose lines are filled, indented blocks are shown as
// they are, a little indented. `paragraph` starts every paragraph after the first: .PP, or .IP
// inside a list item, which keeps the item's indentation.
std::string body(std::string_view text, std::string_view paragraph) {
  const std::vector<std::string_view> lines = splitLines(trimEnd(text));
  std::string out;
  bool first = true;
  for (size_t i = 0; i < lines.size();) {
    if (isBlank(lines[i])) {
      ++i;
      continue;
    }
    if (!first) out.append(paragraph).append("\n");
    first = false;
    if (lines[i][0] != ' ' && lines[i][0] != '\t') {
      for (; i < lines.size() && !isBlank(lines[i]) && lines[i][0] != ' ' && lines[i][0] != '\t';
           ++i) {
        out += proseLines(lines[i]);
      }
      continue;
    }
    // An indented block runs over blank lines up to the next line of prose.
    size_t end = i;
    size_t indent = std::string_view::npos;
    for (size_t j = i;
         j < lines.size() && (isBlank(lines[j]) || lines[j][0] == ' ' || lines[j][0] == '\t');
         ++j) {
      if (isBlank(lines[j])) continue;
      end = j + 1;
      indent = std::min(indent, lines[j].find_first_not_of(" \t"));
    }
    out += ".RS 4\n.EX\n";
    for (; i < end; ++i) {
      if (isBlank(lines[i])) {
        out += "\n";
      } else {
        out += textLine(lines[i].substr(indent));
      }
    }
    out += ".EE\n.RE\n";
  }
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> all;
  for (size_t at = 0; at < line.size();) {
    size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) all.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return all;
}

// A word of arguments: <name> and [name] show the name in italics, the brackets of [name] as they
// are; anything else as typed.
std::string argumentWord(std::string_view word) {
  std::string out;
  while (!word.empty()) {
    const size_t open = word.find_first_of("<[");
    const char close = open == std::string_view::npos ? '\0' : word[open] == '<' ? '>' : ']';
    const size_t shut = close == '\0' ? std::string_view::npos : word.find(close, open + 1);
    if (shut == std::string_view::npos) {
      out += escape(word);
      break;
    }
    out += escape(word.substr(0, open));
    if (close == ']') out += '[';
    out.append("\\fI").append(escape(word.substr(open + 1, shut - open - 1))).append("\\fR");
    if (close == ']') out += ']';
    word.remove_prefix(shut + 1);
  }
  return out;
}

// A use or synopsis line: the leading words (the program and its command) in bold, then the
// arguments.
std::string synopsisLine(std::string_view line) {
  const std::vector<std::string_view> all = words(line);
  size_t leading = 0;
  while (leading < all.size() && all[leading].find_first_of("<[") == std::string_view::npos) {
    ++leading;
  }
  std::string out;
  for (size_t i = 0; i < leading; ++i) out.append(i == 0 ? "\\fB" : " ").append(escape(all[i]));
  if (leading > 0) out += "\\fR";
  for (size_t i = leading; i < all.size(); ++i) {
    out.append(out.empty() ? "" : " ").append(argumentWord(all[i]));
  }
  return out;
}

std::string items(const std::vector<ManItem>& list) {
  std::string out;
  for (const ManItem& item : list) {
    out.append(".TP\n\\fB").append(escape(item.tag)).append("\\fR");
    if (!item.arg.empty()) out.append(" \\fI").append(escape(item.arg)).append("\\fR");
    out += "\n";
    out += body(item.text, ".IP");
  }
  return out;
}

std::string section(const ManSection& s, std::string_view macro) {
  std::string out;
  out.append(macro).append(" ").append(quoted(s.title)).append("\n");
  out += body(s.text, ".PP");
  if (!s.items.empty()) out += items(s.items);
  if (!trimEnd(s.after).empty()) {
    if (!s.items.empty() || !trimEnd(s.text).empty()) out += ".PP\n";
    out += body(s.after, ".PP");
  }
  for (const ManSection& sub : s.subsections) out += section(sub, ".SS");
  return out;
}

std::string upper(std::string_view s) {
  std::string u(s);
  std::transform(u.begin(), u.end(), u.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return u;
}

// The flags as list items, in order of name like the help pages.
std::vector<ManItem> flagItems(std::vector<const Flag*> flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<ManItem> list;
  for (const Flag* f : flags) {
    std::string text = f->usage();
    if (std::string def = f->defaultText(); !def.empty())
      text.append(" (default: ").append(def) += ")";
    list.push_back({.tag = f->display(), .arg = std::string(f->valueName()), .text = text});
  }
  return list;
}

bool runs(const Command& cmd) { return cmd.def().action != nullptr; }

bool shown(const Command& cmd) { return cmd.isVisible() || cmd.isHelpCommand(); }

// Every shown command below `cmd`, in the order of the tree, parents before their children.
void collect(const Command& cmd, std::vector<const Command*>& out) {
  for (const auto& sub : cmd.commands()) {
    if (!shown(*sub)) continue;
    out.push_back(sub.get());
    collect(*sub, out);
  }
}

ManSection commandSection(const Command& cmd) {
  const CommandDef& def = cmd.def();
  ManSection s{.title = cmd.path()};
  if (runs(cmd)) s.text = "  " + useLine(cmd) + "\n\n";
  s.text += def.long_.empty() ? def.short_ : def.long_;
  std::vector<const Flag*> flags;
  flags.reserve(def.flags.size() + def.persistentFlags.size());
  for (const Flag& f : def.flags) flags.push_back(&f);
  for (const Flag& f : def.persistentFlags) flags.push_back(&f);
  s.items = flagItems(std::move(flags));
  if (!def.example.empty()) s.after = "Examples:\n\n" + def.example;
  return s;
}

}  // namespace

std::string renderManPage(const ManPage& page) {
  std::string out = ".\\\" Generated from the program's own command line; edit that, not this.\n";
  out.append(".TH ")
      .append(quoted(upper(page.name)))
      .append(" ")
      .append(page.section)
      .append(" ")
      .append(quotedDate(page.date))
      .append(" ")
      .append(quoted(page.source))
      .append(" ")
      .append(quoted(page.manual))
      .append("\n");
  out.append(".SH NAME\n").append(escape(page.name)).append(" \\- ");
  out.append(escape(page.summary)).append("\n");
  if (!page.synopsis.empty()) {
    out += ".SH SYNOPSIS\n";
    for (size_t i = 0; i < page.synopsis.size(); ++i) {
      if (i > 0) out += ".br\n";
      out.append(synopsisLine(page.synopsis[i])).append("\n");
    }
  }
  for (const ManSection& s : page.sections) out += section(s, ".SH");
  if (!page.seeAlso.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    for (size_t i = 0; i < page.seeAlso.size(); ++i) {
      std::string_view ref = page.seeAlso[i];
      size_t paren = ref.find('(');
      out.append(".BR ").append(escape(ref.substr(0, paren)));
      if (paren != std::string_view::npos) out.append(" ").append(escape(ref.substr(paren)));
      out.append(i + 1 < page.seeAlso.size() ? " ,\n" : "\n");
    }
  }
  return out;
}

ManPage manPageOf(const Command& root, const ManPageInfo& info) {
  const CommandDef& def = root.def();
  ManPage page{
      .name = std::string(root.name()),
      .section = info.section,
      .date = info.date,
      .source = info.source,
      .manual = info.manual,
      .summary = def.short_,
  };
  std::vector<const Command*> commands;
  collect(root, commands);
  if (runs(root)) page.synopsis.push_back(useLine(root));
  if (!commands.empty()) page.synopsis.push_back(root.path() + " <command> [flags]");
  for (const Command* cmd : commands) {
    if (runs(*cmd)) page.synopsis.push_back(useLine(*cmd));
  }

  page.sections.push_back(
      {.title = "DESCRIPTION", .text = def.long_.empty() ? def.short_ : def.long_});
  ManSection options{.title = "OPTIONS", .items = flagItems(root.ownFlags())};
  if (!commands.empty()) {
    options.text = "These flags are accepted by every command.";
  }
  page.sections.push_back(std::move(options));
  if (!commands.empty()) {
    ManSection list{.title = "COMMANDS"};
    for (const Command* cmd : commands) list.subsections.push_back(commandSection(*cmd));
    page.sections.push_back(std::move(list));
  }
  page.sections.insert(page.sections.end(), info.sections.begin(), info.sections.end());
  if (!def.example.empty()) page.sections.push_back({.title = "EXAMPLES", .text = def.example});
  page.seeAlso = info.seeAlso;
  return page;
}

}  // namespace korvath::cli
