// refresh: brings the Git working copy it lies in up to date from "origin".
#include <cstdio>

#include "gitclient/gitclient.h"

int main() {
  std::fputs("not built yet\n", stderr);
  return 1;
}
