// The records of the gateway's request and answer documents and their XML form.
// Every field is one child element; the order of the fields is the order on the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvath::api {

// Note: the answer record `Result` shadows korvath::Result inside this namespace; code here
// writes korvath::Expected<T> for a value-or-error.

// One resource record. Name is relative to the zone, empty for the apex; TTL and Pref are 0
// when not given (and then not written).
struct Record {
  std::string Name;
  std::string Type;
  std::string Value;
  int64_t TTL = 0;
  int64_t Pref = 0;
  bool operator==(const Record&) const = default;
};

// --- request side ---

struct Auth {
  std::string User;
  std::string Password;
  std::string Context;
  std::string Token;  // written only when not empty
  bool operator==(const Auth&) const = default;
};

struct ZoneRef {
  std::string Name;
  std::string SystemNS;   // written always
  std::string VirtualNS;  // written only when not empty
  bool operator==(const ZoneRef&) const = default;
};

struct View {
  int64_t Offset = 0;    // written always
  int64_t Limit = 0;     // written always
  int64_t Children = 0;  // written only when not zero
  bool operator==(const View&) const = default;
};

struct Where {
  std::string Key;
  std::string Operator;
  std::string Value;
  bool operator==(const Where&) const = default;
};

// The changes of a zone-update task, carried in the task's `default` element.
struct Update {
  std::vector<Record> RRAdd;  // rr_add
  std::vector<Record> RRRem;  // rr_rem
  bool operator==(const Update&) const = default;
};

struct Task {
  std::string Code;
  std::optional<ZoneRef> Zone;
  std::optional<api::View> View;
  std::optional<api::Where> Where;
  std::vector<std::string> Key;
  std::optional<Update> Default;
  bool operator==(const Task&) const = default;
};

struct Request {
  api::Auth Auth;
  std::string Language;  // written only when not empty
  std::vector<api::Task> Task;
  bool operator==(const Request&) const = default;
};

// --- answer side ---

struct SOA {
  int64_t TTL = 0;
  int64_t Refresh = 0;
  int64_t Retry = 0;
  int64_t Expire = 0;
  std::string Email;
  bool operator==(const SOA&) const = default;
};

struct Zone {
  std::string Name;
  std::string Origin;
  std::string SystemNS;  // system_ns
  std::optional<api::SOA> SOA;
  std::vector<Record> RRs;  // rr
  bool operator==(const Zone&) const = default;
};

struct Data {
  int64_t Summary = 0;
  std::vector<api::Zone> Zone;
  bool operator==(const Data&) const = default;
};

struct Status {
  std::string Code;
  std::string Type;
  std::string Text;
  bool operator==(const Status&) const = default;
};

struct Object {
  std::string Type;
  std::string Value;
  bool operator==(const Object&) const = default;
};

struct Msg {
  std::string Code;
  std::string Type;
  std::string Text;
  std::optional<api::Object> Object;
  bool operator==(const Msg&) const = default;
};

struct Result {
  std::optional<api::Data> Data;
  api::Status Status;
  std::vector<api::Msg> Msg;
  bool operator==(const Result&) const = default;
};

struct Response {
  std::vector<api::Result> Result;
  std::string Stid;
  bool operator==(const Response&) const = default;
};

// The XML declaration line that goes in front of every document on the wire (39 bytes).
inline constexpr std::string_view kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The `request` element of a request, on one line, without a declaration.
korvath::Expected<std::string> encodeRequest(const Request& request);
// An answer body to a Response; fails with the texts that users see after "parse response: ".
korvath::Expected<Response> decodeResponse(std::string_view body);

// decodeResponse for a body that arrives piece by piece: nothing of it is held but what the
// records take and the last bytes that a failure may quote. Same rules, same failures.
class ResponseDecoder {
 public:
  ResponseDecoder();
  ~ResponseDecoder();
  ResponseDecoder(const ResponseDecoder&) = delete;
  ResponseDecoder& operator=(const ResponseDecoder&) = delete;

  // Takes the next piece of the body. False once the body has failed: more of it changes nothing.
  // After the root's end, what follows is taken and ignored.
  bool feed(std::string_view piece);
  // The end of the body: the response, or why the body is not one. Call once.
  korvath::Expected<Response> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The other direction, for the sandbox gateway: same mapping, same rules.
korvath::Expected<std::string> encodeResponse(const Response& response);
korvath::Expected<Request> decodeRequest(std::string_view body);

}  // namespace korvath::api
