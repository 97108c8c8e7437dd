/*
 * Wraps the sandbox gateway's answer to the raw body in a 200 XML reply, ignoring the decoded
 * request.
 */
#include "support/sandbox_handler.h"

namespace korvath::testgw {

Reply SandboxHandler::serve(const Received& received, const korvath::Expected<api::Request>&) {
  return Reply::xml(gateway_.handle(received.body).body);
}

}  // namespace korvath::testgw
