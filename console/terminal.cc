#include "console/terminal.h"

// Placeholder until the renderer lands: nothing is drawn.
Terminal* terminal_open() {
  return nullptr;
}
void terminal_update(Terminal&, const Console&) {}
void terminal_close(Terminal*, const Console&) {}
