#include "api/verify.h"

#include <atomic>
#include <csignal>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "api/client.h"
#include "api/record.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::api {
namespace {

// Whether `r` is the record `want` of an update.
bool matches(const Record& r, const Record& want) {
  return r.Name == want.Name && equalFold(r.Type, want.Type) && r.Value == want.Value &&
         (want.TTL == 0 || r.TTL == want.TTL) && (want.Pref == 0 || r.Pref == want.Pref);
}

bool holds(const std::vector<Record>& zone, const Record& want) {
  for (const Record& r : zone) {
    if (matches(r, want)) return true;
  }
  return false;
}

// An addition that puts back a removed record unchanged tells nothing either way.
bool unchangedByUpdate(const Record& r, const Update& update, bool addition) {
  for (const Record& other : addition ? update.RRRem : update.RRAdd) {
    if (addition ? matches(other, r) : matches(r, other)) return true;
  }
  return false;
}

// The first signal while an update is out is held; a second one ends the process as the signal
// would have.
std::atomic<int> heldSignal{0};

extern "C" void holdSignal(int sig) {
  int none = 0;
  if (heldSignal.compare_exchange_strong(none, sig)) return;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

class HeldSignals {
 public:
  explicit HeldSignals(bool on) : on_(on) {
    if (!on_) return;
    heldSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = &holdSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
    // A signal the process was told to ignore (a background job's SIGINT) stays ignored.
    if (oldInt_.sa_handler == SIG_IGN) sigaction(SIGINT, &oldInt_, nullptr);
    if (oldTerm_.sa_handler == SIG_IGN) sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  ~HeldSignals() {
    if (!on_) return;
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The signal that came while the update was out: "SIGINT", "SIGTERM", or empty.
  std::string pending() const {
    if (!on_) return "";
    switch (heldSignal.load()) {
      case SIGINT:
        return "SIGINT";
      case SIGTERM:
        return "SIGTERM";
      default:
        return "";
    }
  }

 private:
  bool on_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Whether a failed update may have been carried out all the same: it went out, and its answer
// is missing, cut, unreadable or a server error. A rejection or an answer of 4xx did not land.
bool inDoubt(const korvath::Error& e, bool sent) {
  if (!sent || e.detail<APIError>() != nullptr) return false;
  const auto* http = e.detail<HTTPStatusFailure>();
  return http == nullptr || http->status >= 500;
}

enum class Fate { Landed, NotLanded, Unknown };

struct Sent {
  Fate fate;
  korvath::Expected<void> result;
};

// What the zone read again says of an update: its outcome, or that it goes out once more.
struct Verdict {
  Sent sent;
  bool sendAgain = false;
  std::string note;  // a line for the user, or empty
};

// Judges `read`, the zone read again after the update `what` tells of (its answer lost when
// `lost`); the update may go out again when `mayResend`.
Verdict judge(korvath::Expected<api::Zone> read, const Update& update, const std::string& what,
              bool lost, bool mayResend) {
  if (!read) {
    return {.sent = {lost ? Fate::Unknown : Fate::Landed,
                     korvath::Error::wrap(what + ", and reading the zone to check it failed",
                                          std::move(read).error())},
            .sendAgain = false,
            .note = {}};
  }
  switch (landing(read->RRs, update)) {
    case Landing::Landed:
      return {.sent = {Fate::Landed, {}},
              .sendAgain = false,
              .note = what + "; verified: the zone holds the update"};
    case Landing::Untouched:
      if (mayResend) {
        return {.sent = {Fate::Unknown, {}},
                .sendAgain = true,
                .note = what + "; the zone is as it was, so the update goes out once more"};
      }
      return {.sent = {Fate::NotLanded,
                       korvath::Error(what + ", but the zone does not hold it: it is as it was")},
              .sendAgain = false,
              .note = {}};
    case Landing::Other:
      break;
  }
  return {.sent = {Fate::Unknown,
                   korvath::Error(what + ", and meanwhile the zone changed otherwise: found " +
                                  foundAt(read->RRs, update))},
          .sendAgain = false,
          .note = {}};
}

}  // namespace

Landing landing(const std::vector<Record>& zone, const Update& update) {
  bool landed = true;
  bool untouched = true;
  for (const Record& a : update.RRAdd) {
    if (unchangedByUpdate(a, update, true)) continue;
    const bool there = holds(zone, a);
    landed = landed && there;
    untouched = untouched && !there;
  }
  for (const Record& r : update.RRRem) {
    if (unchangedByUpdate(r, update, false)) continue;
    const bool there = holds(zone, r);
    landed = landed && !there;
    untouched = untouched && there;
  }
  if (landed) return Landing::Landed;
  if (untouched) return Landing::Untouched;
  return Landing::Other;
}

std::string foundAt(const std::vector<Record>& zone, const Update& update) {
  constexpr size_t kMostShown = 20;
  std::set<std::pair<std::string, std::string>> places;
  for (const auto* list : {&update.RRRem, &update.RRAdd}) {
    for (const Record& r : *list) places.emplace(r.Name, text::toUpper(r.Type));
  }
  std::string out;
  size_t shown = 0;
  for (const auto& [name, type] : places) {
    const std::string where =
        text::escapeControls(displayName(name)) + " " + text::escapeControls(type);
    bool any = false;
    for (const Record& r : zone) {
      if (r.Name != name || !equalFold(r.Type, type)) continue;
      any = true;
      if (shown++ == kMostShown) {
        out += ", ...";
        return out;
      }
      if (!out.empty()) out += ", ";
      out += where + ": " + text::escapeControls(presentValue(r)) + " (ttl " +
             std::to_string(r.TTL) + ")";
    }
    if (!any) out += std::string(out.empty() ? "" : ", ") + "none at " + where;
  }
  return out;
}

korvath::Expected<void> Client::sendUpdate(const korvath::Context& ctx, const Task& task) {
  if (!task.Zone || !task.Default) return korvath::Error("an update task needs a zone and changes");
  const HeldSignals held(verification_.holdSignals);
  const std::string& zone = task.Zone->Name;
  const Update& update = *task.Default;

  Sent sent{Fate::Unknown, {}};
  for (int sends = 1;; ++sends) {
    RunResult rr = run(ctx, task);
    const bool doubt = rr.error && inDoubt(*rr.error, rr.sent);
    if (rr.error && !doubt) {
      sent = {Fate::NotLanded, std::move(*rr.error)};
      break;
    }
    if (!rr.error && !verification_.always) {
      sent = {Fate::Landed, {}};
      break;
    }
    const std::string what = rr.error ? "the answer to the update of zone " + zone + " was lost (" +
                                            rr.error->text() + ")"
                                      : "the gateway took the update of zone " + zone;
    const bool again = rr.error.has_value() && sends == 1;
    auto verdict = judge(Zone(ctx, zone), update, what, rr.error.has_value(), again);
    if (!verdict.note.empty()) notify(NoticeKind::Outcome, verdict.note);
    if (!verdict.sendAgain) {
      sent = std::move(verdict.sent);
      break;
    }
  }
  if (const std::string sig = held.pending(); !sig.empty()) {
    const char* fate = sent.fate == Fate::Landed      ? "the update landed"
                       : sent.fate == Fate::NotLanded ? "the update did not land"
                                                      : "whether the update landed is unknown";
    notify(NoticeKind::Outcome, "interrupted by " + sig + ": waited for the gateway's answer; " +
                                    fate + " in zone " + zone);
  }
  return std::move(sent.result);
}

}  // namespace korvath::api
