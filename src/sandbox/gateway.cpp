/*
 * Turns one request body into an answer body and a log line. handle decodes the body, run checks
 * the login and the task count and then picks query or update, and the resulting Outcome feeds
 * both the log and the encoded answer. Refusals travel the same path as ordinary results, so a
 * malformed body gets a proper answer too. Queries read `store_` and updates replace it whole,
 * both under `mu_`; the id counter is atomic and needs no lock.
 */
#include "sandbox/gateway.h"

#include <chrono>
#include <cstdio>

namespace korvath::sandbox {

namespace {

api::Result refused(api::Msg msg) {
  api::Result r;
  r.Status = api::Status{msg.Code, "error", msg.Text};
  r.Msg.push_back(std::move(msg));
  return r;
}

api::Result succeeded() {
  api::Result r;
  r.Status = api::Status{"S0000", "success", "task completed"};
  return r;
}

// Control characters from a request must not break the log into lines of their own.
void appendPrintable(std::string& out, std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // Tested as unsigned, so bytes from 0x80 up, such as those of UTF-8 text, pass unchanged; a
    // newline becomes the four characters \x0a.
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
}

// Gives, for instance, "sbx65f0-1 task 0205 zone example.com: success". A refusal adds the code
// and text of its first message, and a note follows in brackets.
std::string logLine(const std::string& stid, const api::Task* task, const api::Result& result,
                    std::string_view note) {
  std::string line = stid;
  if (task != nullptr) {
    line += " task ";
    appendPrintable(line, task->Code);
    if (task->Zone) {
      line += " zone ";
      appendPrintable(line, task->Zone->Name);
    }
  }
  line += ": ";
  line += result.Status.Type;
  if (!result.Msg.empty()) {
    line += " ";
    appendPrintable(line, result.Msg.front().Code);
    line += " ";
    appendPrintable(line, result.Msg.front().Text);
  }
  if (!note.empty()) {
    line += " (";
    appendPrintable(line, note);
    line += ")";
  }
  return line;
}

std::string makeStidPrefix() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  char buf[32];
  std::snprintf(buf, sizeof buf, "sbx%llx",
                static_cast<unsigned long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  return buf;
}

}  // namespace

Gateway::Gateway(Login login, ZoneStore zones, Save save)
    : login_(std::move(login)),
      save_(std::move(save)),
      stidPrefix_(makeStidPrefix()),
      store_(std::move(zones)) {}

std::string Gateway::nextStid() {
  // fetch_add returns the count before the addition, so the first id ends in -1 and concurrent
  // calls get different numbers.
  return stidPrefix_ + "-" + std::to_string(stidCount_.fetch_add(1) + 1);
}

std::vector<api::Zone> Gateway::zones() const {
  std::lock_guard lock(mu_);
  return store_.zones();
}

Gateway::Answer Gateway::handle(std::string_view body) {
  api::Response response;
  response.Stid = nextStid();
  Outcome outcome;
  auto request = api::decodeRequest(body);
  if (request) {
    outcome = run(*request);
  } else {
    outcome.result = refused(
        errorMessage(kMalformedRequest, "malformed request: " + request.error().text(), "", ""));
  }
  const api::Task* task = request && !request->Task.empty() ? &request->Task.front() : nullptr;
  Answer answer;
  // Must come before the result is moved into the response below. `task` points into `request`,
  // which is still alive here.
  answer.log = logLine(response.Stid, task, outcome.result, outcome.note);
  response.Result.push_back(std::move(outcome.result));

  auto encoded = api::encodeResponse(response);
  if (!encoded) {
    // Not expected for these records; the client then sees a body it cannot read.
    answer.log += " (encode answer: " + encoded.error().text() + ")";
    return answer;
  }
  answer.body.reserve(api::kXMLDeclaration.size() + encoded->size());
  answer.body.append(api::kXMLDeclaration).append(*encoded);
  return answer;
}

Gateway::Outcome Gateway::run(const api::Request& request) {
  // Checked first, so a wrong login learns nothing about task codes or zones.
  if (!login_.accepts(request.Auth)) {
    return {
        refused(errorMessage(
            kLoginRejected, "login failed: the user, password, context or token is wrong", "", "")),
        ""};
  }
  if (request.Task.size() != 1) {
    return {refused(errorMessage(kOneTaskOnly, "a request must carry exactly one task", "", "")),
            ""};
  }
  const api::Task& task = request.Task.front();
  if (task.Code == kTaskZoneQuery) return query(task);
  if (task.Code == kTaskZoneUpdate) return update(task);
  return {refused(errorMessage(kUnknownTask, "unknown task code", "task", task.Code)), ""};
}

Gateway::Outcome Gateway::query(const api::Task& task) {
  api::Result result = succeeded();
  if (task.Zone) {
    // `zone` points into `store_`, so the lock stays held until the copy is in the result.
    std::lock_guard lock(mu_);
    const api::Zone* zone = store_.find(task.Zone->Name);
    if (zone == nullptr) {
      return {refused(errorMessage(kNoSuchZone, "no such zone exists", "zone", task.Zone->Name)),
              ""};
    }
    result.Data = api::Data{1, {*zone}};
    return {std::move(result), ""};
  }
  const api::View view = task.View.value_or(api::View{});
  if (view.Offset < 0 || view.Limit < 0) {
    return {refused(errorMessage(kBadTask, "view offset and limit must not be negative", "", "")),
            ""};
  }
  std::lock_guard lock(mu_);
  result.Data = store_.page(view.Offset, view.Limit);
  return {std::move(result), ""};
}

Gateway::Outcome Gateway::update(const api::Task& task) {
  if (!task.Zone) {
    return {refused(errorMessage(kBadTask, "a zone update must name its zone", "", "")), ""};
  }
  const api::Update changes = task.Default.value_or(api::Update{});
  std::lock_guard lock(mu_);
  // Changes go to a copy, so a refused or unsaved update is simply dropped with it. The lock
  // covers the copy, the save and the swap: otherwise two updates could start from the same zones
  // and the later one would erase the earlier. Queries wait for the save as well.
  ZoneStore next = store_;
  if (auto refusal = next.apply(task.Zone->Name, task.Zone->SystemNS, changes)) {
    return {refused(std::move(*refusal)), ""};
  }
  // There is nothing to save, but apply has already run, so its refusals still count for an empty
  // update.
  if (changes.RRAdd.empty() && changes.RRRem.empty()) return {succeeded(), ""};
  if (save_) {
    if (auto saved = save_(next.zones()); !saved) {
      // The cause goes into the note for the log, while the client gets the general text.
      return {
          refused(errorMessage(kNotSaved, "the sandbox could not save the change; nothing changed",
                               "zone", task.Zone->Name)),
          "save state: " + saved.error().text()};
    }
  }
  store_ = std::move(next);
  return {succeeded(), ""};
}

}  // namespace korvath::sandbox
