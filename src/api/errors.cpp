/*
 * Turns a failed result into one displayable error. fromResult picks a message and fills the
 * fields, Error() renders them, and asError packs the rendered text and the fields together. The
 * fields keep the raw text, since escaping happens only on rendering.
 */
#include "api/errors.h"

#include <memory>
#include <utility>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {

std::string APIError::Error() const {
  std::string s;
  // The gateway's own words, shown with their controls escaped: they end up on a terminal.
  if (!Code.empty()) s.append(text::escapeControls(Code)).append(": ");
  s.append(text::escapeControls(Text));
  if (!Object.empty()) s.append(" (object: ").append(text::escapeControls(Object)).append(")");
  return s;
}

korvath::Error asError(APIError e) {
  // Rendered before the move below, which may leave the strings of e empty.
  std::string text = e.Error();
  return korvath::Error(std::move(text), std::make_shared<const APIError>(std::move(e)));
}

bool statusOK(std::string_view type) { return type == "success" || type == "SUCCESS"; }

APIError fromResult(std::string_view stid, const Result& result) {
  APIError e;
  e.Stid = std::string(stid);

  // The first error-like message wins; failing that, the first message of all.
  const Msg* chosen = nullptr;
  for (const Msg& m : result.Msg) {
    // The type matches in any letter case, but the code needs a capital E: "E5" qualifies, "e5"
    // does not.
    if (text::equalFold(m.Type, "error") || m.Code.starts_with('E')) {
      chosen = &m;
      break;
    }
  }
  if (chosen == nullptr && !result.Msg.empty()) chosen = &result.Msg.front();

  // Code and text are taken as a pair, so a message's code never stands beside the status's text.
  if (chosen != nullptr && !chosen->Text.empty()) {
    e.Code = chosen->Code;
    e.Text = chosen->Text;
  } else if (!result.Status.Text.empty()) {
    e.Code = result.Status.Code;
    e.Text = result.Status.Text;
  } else {
    e.Text = "the gateway reported a failure without a message";
  }
  if (chosen != nullptr && chosen->Object) {
    e.Object = chosen->Object->Type + " " + chosen->Object->Value;
  }
  return e;
}

}  // namespace korvath::api
