#include "cmd/root.h"

namespace korvath::cmd {

void Execute(int, char**) {}

}  // namespace korvath::cmd
