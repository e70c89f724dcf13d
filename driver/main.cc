// The program's entry point.
#include "driver/run.h"

int main(int argc, char** argv) {
  return kelvor_main(argc, argv);
}
