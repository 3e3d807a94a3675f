#include "lib/startup.h"

int main(int argc, char** argv) { return wexa::run_wexa(argc, argv); }
