// The error of a task that the gateway rejected, and the reading of a result's status.
#pragma once

#include <string>
#include <string_view>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::api {

// A task the gateway answered with a status other than success. It travels as the detail of a
// korvath::Error (see asError), so callers can find it with error.detail<APIError>().
struct APIError : korvath::ErrorDetail {
  std::string Code;    // the chosen message's code, or the status code, or empty
  std::string Text;    // the chosen message's text, or the status text, or a fixed fallback
  std::string Object;  // "type value" of the chosen message's object; empty when it has none
  std::string Stid;    // the answer's transaction id; never part of the text

  // The text the user sees: "code: text", or the text alone, then " (object: ...)" if any.
  std::string Error() const;
};

// A korvath::Error whose text is e.Error() and whose detail is e.
korvath::Error asError(APIError e);

// True only for the status types "success" and "SUCCESS".
bool statusOK(std::string_view type);

// The APIError of a failed result of the answer whose stid is `stid`.
APIError fromResult(std::string_view stid, const Result& result);

}  // namespace korvath::api
