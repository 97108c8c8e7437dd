#include "cmd/root.h"

int main(int argc, char** argv) {
  korvath::cmd::Execute(argc, argv);
  return 0;
}
