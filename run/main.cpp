/*
 * Entry point: passes argc and argv to run_zanchk and returns its status.
 */
#include "run/startup.h"

int main(int argc, char** argv) { return run_zanchk(argc, argv); }
