#pragma once

namespace wexa {

// Builds the program and runs it until it exits; answers the exit code.
int run_wexa(int argc, char** argv);

}  // namespace wexa
