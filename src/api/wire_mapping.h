// How the records of wire.h map onto XML: one table per record, read by the writer and by the
// reader alike, so the two directions cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/wire.h"

namespace korvath::api::mapping {

// A rule for writing only: the reader's openChild compares element names and ignores it, so an
// element missing from a document just leaves its field at its initial value.
enum class When {
  Always,    // written even when empty or zero
  NonEmpty,  // left out when the text is empty or the integer is 0
};

// One row of a table. The type M steers the reader: bind picks a text, integer, optional, list or
// nested record frame from it, so a row needs no type tag of its own.
template <class R, class M>
struct Field {
  std::string_view element;
  M R::*member;
  When when;
};

// R and M are deduced from the member pointer, so a row states neither.
template <class R, class M>
constexpr Field<R, M> field(std::string_view element, M R::*member, When when = When::Always) {
  return {element, member, when};
}

constexpr When kOptional = When::NonEmpty;

// Mapping<R>::fields lists R's child elements in the order they go on the wire.
template <class R>
struct Mapping;

// clang-format off: one field a line, as in a table.

template <>
struct Mapping<Record> {
  // A ttl of 300 is written and so is -5, but 0 is left out. Since a missing ttl also reads as 0,
  // the value survives a round trip.
  static constexpr auto fields = std::tuple{
      field("name", &Record::Name),
      field("type", &Record::Type),
      field("value", &Record::Value),
      field("ttl", &Record::TTL, kOptional),
      field("pref", &Record::Pref, kOptional),
  };
};

template <>
struct Mapping<Auth> {
  static constexpr auto fields = std::tuple{
      field("user", &Auth::User),
      field("password", &Auth::Password),
      field("context", &Auth::Context),
      field("token", &Auth::Token, kOptional),
  };
};

template <>
struct Mapping<ZoneRef> {
  // An empty SystemNS still goes out as an empty system_ns element, while an empty VirtualNS
  // leaves no trace.
  static constexpr auto fields = std::tuple{
      field("name", &ZoneRef::Name),
      field("system_ns", &ZoneRef::SystemNS),
      field("virtual_name_server", &ZoneRef::VirtualNS, kOptional),
  };
};

template <>
struct Mapping<View> {
  static constexpr auto fields = std::tuple{
      field("offset", &View::Offset),
      field("limit", &View::Limit),
      field("children", &View::Children, kOptional),
  };
};

template <>
struct Mapping<Where> {
  static constexpr auto fields = std::tuple{
      field("key", &Where::Key),
      field("operator", &Where::Operator),
      field("value", &Where::Value),
  };
};

template <>
struct Mapping<Update> {
  // Both members are lists, and each entry becomes an element of its own under the row's name. Two
  // empty lists write nothing inside the enclosing block.
  static constexpr auto fields = std::tuple{
      field("rr_add", &Update::RRAdd),
      field("rr_rem", &Update::RRRem),
  };
};

template <>
struct Mapping<Task> {
  // Always does not force a block out: zone, view, where and default are left out when the task
  // does not hold them. An empty task is written with its code element alone.
  static constexpr auto fields = std::tuple{
      field("code", &Task::Code),   field("zone", &Task::Zone), field("view", &Task::View),
      field("where", &Task::Where), field("key", &Task::Key),   field("default", &Task::Default),
  };
};

template <>
struct Mapping<Request> {
  // StreamDecoder compares the outermost element, less its prefix, with this name. A record needs
  // a root only when it is decoded as a document of its own.
  static constexpr std::string_view root = "request";
  static constexpr auto fields = std::tuple{
      field("auth", &Request::Auth),
      field("language", &Request::Language, kOptional),
      field("task", &Request::Task),
  };
};

template <>
struct Mapping<SOA> {
  // With every row optional, an SOA of zeros and empty text is written as a bare soa element,
  // which still reads back as present.
  static constexpr auto fields = std::tuple{
      field("ttl", &SOA::TTL, kOptional),     field("refresh", &SOA::Refresh, kOptional),
      field("retry", &SOA::Retry, kOptional), field("expire", &SOA::Expire, kOptional),
      field("email", &SOA::Email, kOptional),
  };
};

template <>
struct Mapping<Zone> {
  static constexpr auto fields = std::tuple{
      field("name", &Zone::Name),
      field("origin", &Zone::Origin, kOptional),
      field("system_ns", &Zone::SystemNS),
      field("soa", &Zone::SOA),
      field("rr", &Zone::RRs),
  };
};

template <>
struct Mapping<Data> {
  static constexpr auto fields = std::tuple{
      field("summary", &Data::Summary),
      field("zone", &Data::Zone),
  };
};

template <>
struct Mapping<Status> {
  static constexpr auto fields = std::tuple{
      field("code", &Status::Code),
      field("type", &Status::Type),
      field("text", &Status::Text),
  };
};

template <>
struct Mapping<Object> {
  static constexpr auto fields = std::tuple{
      field("type", &Object::Type),
      field("value", &Object::Value),
  };
};

template <>
struct Mapping<Msg> {
  static constexpr auto fields = std::tuple{
      field("code", &Msg::Code),
      field("type", &Msg::Type),
      field("text", &Msg::Text),
      field("object", &Msg::Object),
  };
};

template <>
struct Mapping<Result> {
  static constexpr auto fields = std::tuple{
      field("data", &Result::Data),
      field("status", &Result::Status),
      field("msg", &Result::Msg),
  };
};

template <>
struct Mapping<Response> {
  static constexpr std::string_view root = "response";
  static constexpr auto fields = std::tuple{
      field("result", &Response::Result),
      field("stid", &Response::Stid),
  };
};
// clang-format on

template <class T>
inline constexpr bool kIsOptional = false;
// The reader creates the value at the first such element and reuses it at a later one, so repeated
// blocks merge.
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
// For a list, in contrast, each element adds a new entry.
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

}  // namespace korvath::api::mapping
