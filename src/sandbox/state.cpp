/*
 * Turns the sandbox's zones into JSON text and back, and ties both directions to a file path.
 * Writing appends to one string; reading parses the whole text first, then walks the tree from
 * document to zone to record, with a Fields object at each JSON object to look up members and word
 * the errors. The first fault ends the walk through KORVATH_TRY, so a caller gets a complete list
 * or an error, never part of a list. What the writer leaves out and what the reader fills in by
 * default have to match, or a saved state would come back changed.
 */
#include "sandbox/state.h"

#include <initializer_list>

#include "base/atomic_file.h"
#include "base/system.h"
#include "sandbox/zone_store.h"
#include "text/json.h"
#include "text/json_reader.h"

namespace korvath::sandbox {

using text::JsonNode;
using text::jsonPosition;
using text::parseJson;

std::vector<api::Zone> seedZones() {
  api::Zone z;
  z.Name = "example.com";
  z.SystemNS = "ns1.example.net.";
  // The initialisers are positional: TTL, refresh, retry, expire and email here, and name, type,
  // value, TTL and preference for a record, so the apex MX has TTL 3600 and preference 10.
  z.SOA = api::SOA{86400, 43200, 7200, 1209600, "hostmaster@example.com"};
  // Addresses from 192.0.2.0/24, which is reserved for documentation.
  z.RRs = {
      {"", "A", "192.0.2.1", 3600, 0},           {"", "TXT", "v=spf1 mx -all", 3600, 0},
      {"", "MX", "mail.example.com.", 3600, 10}, {"www", "A", "192.0.2.10", 3600, 0},
      {"mail", "A", "192.0.2.25", 3600, 0},
  };
  return {z};
}

// --- writing ---

namespace {

void quote(std::string& out, std::string_view raw) {
  // Bytes that are not UTF-8 cannot be read back as text; the gateway never lets such bytes in.
  text::appendJsonString(out, raw);
}

void member(std::string& out, std::string_view key, std::string_view value) {
  quote(out, key);
  out += ": ";
  quote(out, value);
}

// Numbers stand unquoted, since the reader takes a JSON integer here and refuses a string such as
// "60".
void member(std::string& out, std::string_view key, int64_t value) {
  quote(out, key);
  out += ": ";
  out += std::to_string(value);
}

}  // namespace

// Zones and records keep their order, so equal lists give equal text. A zone's Origin has no key
// in the format and is not written.
std::string encodeState(const std::vector<api::Zone>& zones) {
  std::string out = "{\n  \"version\": " + std::to_string(kStateVersion) + ",\n  \"zones\": [";
  for (size_t i = 0; i < zones.size(); ++i) {
    const auto& z = zones[i];
    // The comma goes before each element but the first, so none is left trailing, which JSON
    // forbids.
    out += i == 0 ? "\n    {\n      " : ",\n    {\n      ";
    member(out, "name", z.Name);
    out += ",\n      ";
    member(out, "system_ns", z.SystemNS);
    // An absent SOA leaves out the key, while a present one is written with its zeros, so the two
    // stay distinct when read back.
    if (z.SOA) {
      out += ",\n      \"soa\": {";
      member(out, "ttl", z.SOA->TTL);
      out += ", ";
      member(out, "refresh", z.SOA->Refresh);
      out += ", ";
      member(out, "retry", z.SOA->Retry);
      out += ", ";
      member(out, "expire", z.SOA->Expire);
      out += ", ";
      member(out, "email", z.SOA->Email);
      out += "}";
    }
    out += ",\n      \"records\": [";
    for (size_t k = 0; k < z.RRs.size(); ++k) {
      const auto& r = z.RRs[k];
      out += k == 0 ? "\n        {" : ",\n        {";
      member(out, "name", r.Name);
      out += ", ";
      member(out, "type", r.Type);
      out += ", ";
      member(out, "value", r.Value);
      // Zero is what a record without the key reads back as, so it can be left out; a TTL of -5 is
      // written.
      if (r.TTL != 0) {
        out += ", ";
        member(out, "ttl", r.TTL);
      }
      if (r.Pref != 0) {
        out += ", ";
        member(out, "pref", r.Pref);
      }
      out += "}";
    }
    // With no records the bracket closes on the line that opened it, giving "records": [].
    out += z.RRs.empty() ? "]\n    }" : "\n      ]\n    }";
  }
  out += zones.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// --- reading ---

namespace {

// Reads the members of one JSON object into a record, naming the path to each value in errors.
class Fields {
 public:
  // Keeps a reference to the object, so the parsed document must outlive this; the path is a copy.
  Fields(const JsonNode& object, std::string path) : obj_(object), path_(std::move(path)) {}

  // Fails on a member that the format does not know.
  korvath::Expected<void> only(std::initializer_list<std::string_view> known) const {
    for (const auto& m : obj_.object) {
      bool ok = false;
      for (auto k : known) ok = ok || k == m.key;
      // The position is that of the member's value, not of its key: for {"version": 1, "zones":
      // [], "extra": 0} it is column 38, where the 0 stands.
      if (!ok) return Error(jsonPosition(m.value) + path_ + ": unknown key \"" + m.key + "\"");
    }
    return {};
  }

  // An absent optional key is a success that leaves `out` as the caller set it, which is how
  // defaults come about. A present key of the wrong kind is an error even when it is optional.
  korvath::Expected<void> text(std::string_view key, std::string& out, bool required) const {
    const JsonNode* v = obj_.find(key);
    if (v == nullptr) return missing(key, required);
    if (v->kind != JsonNode::Kind::String) return wrong(*v, key, "a string");
    out = v->string;
    return {};
  }

  // Works like text(), and does not check the range, so a negative TTL passes.
  korvath::Expected<void> integer(std::string_view key, int64_t& out, bool required) const {
    const JsonNode* v = obj_.find(key);
    if (v == nullptr) return missing(key, required);
    if (v->kind != JsonNode::Kind::Integer) return wrong(*v, key, "a whole number");
    out = v->integer;
    return {};
  }

  // The member `key`, checked to be of `kind`; nullptr when it is absent and not required.
  korvath::Expected<const JsonNode*> child(std::string_view key, JsonNode::Kind kind,
                                           std::string_view kindName, bool required) const {
    const JsonNode* v = obj_.find(key);
    // nullptr comes back just for an absent optional member. With `required` set the result is a
    // node or an error, which is why decodeState uses it untested.
    if (v == nullptr) {
      KORVATH_TRY(missing(key, required));
      return static_cast<const JsonNode*>(nullptr);
    }
    if (v->kind != kind) return wrong(*v, key, kindName);
    return v;
  }

  const std::string& path() const { return path_; }

 private:
  korvath::Expected<void> missing(std::string_view key, bool required) const {
    if (!required) return {};
    // An absent key has no position of its own, so the error points at the object that lacks it.
    return Error(jsonPosition(obj_) + path_ + ": missing key \"" + std::string(key) + "\"");
  }
  Error wrong(const JsonNode& v, std::string_view key, std::string_view kind) const {
    return Error(jsonPosition(v) + path_ + "." + std::string(key) + ": expected " +
                 std::string(kind));
  }

  const JsonNode& obj_;
  std::string path_;
};

korvath::Expected<api::Record> decodeRecord(const JsonNode& v, const std::string& path) {
  if (v.kind != JsonNode::Kind::Object)
    return Error(jsonPosition(v) + path + ": expected an object");
  Fields f(v, path);
  // Refusing unknown keys before reading the values means that a misspelt "tll" is reported and
  // not taken for a TTL of 0.
  KORVATH_TRY(f.only({"name", "type", "value", "ttl", "pref"}));
  api::Record r;
  KORVATH_TRY(f.text("name", r.Name, true));
  KORVATH_TRY(f.text("type", r.Type, true));
  KORVATH_TRY(f.text("value", r.Value, true));
  KORVATH_TRY(f.integer("ttl", r.TTL, false));
  KORVATH_TRY(f.integer("pref", r.Pref, false));
  // text() accepts an empty string as present, so the type needs this test; an empty name stays
  // allowed, as it means the apex.
  if (r.Type.empty()) return Error(jsonPosition(v) + path + ".type: must not be empty");
  return r;
}

// An object known to be one; `path` names it.
korvath::Expected<api::SOA> decodeSOA(const JsonNode& v, const std::string& path) {
  Fields s(v, path);
  // None of these members is required: "soa": {} gives a zone that has an SOA with default values.
  KORVATH_TRY(s.only({"ttl", "refresh", "retry", "expire", "email"}));
  api::SOA out;
  KORVATH_TRY(s.integer("ttl", out.TTL, false));
  KORVATH_TRY(s.integer("refresh", out.Refresh, false));
  KORVATH_TRY(s.integer("retry", out.Retry, false));
  KORVATH_TRY(s.integer("expire", out.Expire, false));
  KORVATH_TRY(s.text("email", out.Email, false));
  return out;
}

// An array known to be one; `path` names it.
korvath::Expected<std::vector<api::Record>> decodeRecords(const JsonNode& v,
                                                          const std::string& path) {
  std::vector<api::Record> out;
  out.reserve(v.array.size());
  for (size_t i = 0; i < v.array.size(); ++i) {
    // The index becomes part of the path, so an error can name zones[0].records[0].ttl.
    KORVATH_TRY(auto r, decodeRecord(v.array[i], path + "[" + std::to_string(i) + "]"));
    out.push_back(std::move(r));
  }
  return out;
}

korvath::Expected<api::Zone> decodeZone(const JsonNode& v, const std::string& path) {
  if (v.kind != JsonNode::Kind::Object)
    return Error(jsonPosition(v) + path + ": expected an object");
  Fields f(v, path);
  KORVATH_TRY(f.only({"name", "system_ns", "soa", "records"}));
  api::Zone z;
  KORVATH_TRY(f.text("name", z.Name, true));
  if (z.Name.empty()) return Error(jsonPosition(v) + path + ".name: must not be empty");
  KORVATH_TRY(f.text("system_ns", z.SystemNS, true));

  KORVATH_TRY(auto soa, f.child("soa", JsonNode::Kind::Object, "an object", false));
  // child() has already checked the kind, so decodeSOA does not; a null pointer leaves the zone
  // without an SOA.
  if (soa != nullptr) {
    KORVATH_TRY(z.SOA, decodeSOA(*soa, path + ".soa"));
  }
  KORVATH_TRY(auto records, f.child("records", JsonNode::Kind::Array, "an array", false));
  if (records != nullptr) {
    KORVATH_TRY(z.RRs, decodeRecords(*records, path + ".records"));
  }
  return z;
}

}  // namespace

korvath::Expected<std::vector<api::Zone>> decodeState(std::string_view text) {
  KORVATH_TRY(auto doc, parseJson(text));
  if (doc.kind != JsonNode::Kind::Object) return Error(jsonPosition(doc) + "expected an object");
  Fields top(doc, "state");
  KORVATH_TRY(top.only({"version", "zones"}));
  int64_t version = 0;
  KORVATH_TRY(top.integer("version", version, true));
  // Comes before the zones are looked at, so a file of another version is refused for its number
  // and not for some detail of a zone. find() has a result here because integer() has just read
  // the key.
  if (version != kStateVersion) {
    return Error(jsonPosition(*doc.find("version")) + "unsupported version " +
                 std::to_string(version) + "; this sandbox reads version " +
                 std::to_string(kStateVersion));
  }
  KORVATH_TRY(auto zones, top.child("zones", JsonNode::Kind::Array, "an array", true));

  std::vector<api::Zone> out;
  const auto& items = zones->array;
  for (size_t i = 0; i < items.size(); ++i) {
    KORVATH_TRY(auto z, decodeZone(items[i], "zones[" + std::to_string(i) + "]"));
    // Compares names as ZoneStore looks them up, so "a" and "A." are one zone; a lookup stops at
    // the first match and would never reach the second.
    for (const auto& seen : out) {
      if (sameDomain(seen.Name, z.Name)) {
        return Error(jsonPosition(items[i]) + "zones[" + std::to_string(i) + "]: zone \"" + z.Name +
                     "\" is listed twice");
      }
    }
    out.push_back(std::move(z));
  }
  return out;
}

korvath::Expected<LoadedState> loadState(const std::string& path) {
  // A FIFO or a device is refused before it is opened: it would block the start or never end.
  KORVATH_TRY(auto content, readRegularFile(path, "a state file"));
  // No content means that nothing was at the path. An empty file does have content and goes on to
  // decodeState, which refuses it.
  if (!content) return LoadedState{seedZones(), true};
  auto zones = decodeState(content->bytes);
  if (!zones) return Error::wrap("state file " + path, std::move(zones).error());
  return LoadedState{std::move(*zones), false};
}

korvath::Expected<void> saveState(const std::string& path, const std::vector<api::Zone>& zones) {
  return writeFileAtomic(path, encodeState(zones));
}

}  // namespace korvath::sandbox
