// bexpack: builds Bex archives and self-extracting installers.
#include <cstdio>
#include <cstring>
#include "bex_version.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printf("bexpack %s\n", BEX_VERSION_TEXT);
    return 0;
  }
  fprintf(stderr, "usage: bexpack --version\n");
  return 2;
}
