/*
 * Gives the platform the process arguments, then runs the program, which never returns.
 */
#include "driver/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  PlatformSetArguments(argc, argv);
  RunProgram();
}
