#include <malloc.h>

#include "cmd/root.h"

int main(int argc, char** argv) {
  // Blocks of 128 KiB and more get pages of their own, which go back to the system when freed.
  // The C library would otherwise raise that bound to the largest block freed so far (a file's
  // text, a page of records), after which those blocks are carved from the heap and its peak
  // stays: a zone file's apply would hold some megabytes more for nothing.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  korvath::cmd::Execute(argc, argv);
  return 0;
}
