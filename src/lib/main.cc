#include <csignal>

#include "lib/startup.h"

int main(int argc, char** argv) {
  // A peer closing a connection mid-write must fail that fetch, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  return wexa::run_wexa(argc, argv);
}
