/*
 * Hands the command line to app_main and returns its result as the exit code.
 */
#include "startup/startup.hpp"

int main(int argc, char** argv) { return quillvane::startup::app_main(argc, argv); }
