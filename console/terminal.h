// Shows a Console on the user's real terminal: the controlling terminal (/dev/tty), never
// standard output. The Console is the back buffer; the terminal keeps a front buffer of what
// it has drawn and sends only the cells that changed.
#pragma once

#include "console/console.h"

struct Terminal;

// Opens the controlling terminal for drawing. Returns nullptr, and draws nothing then or
// later, when there is no controlling terminal or it cannot place its cursor (TERM unset or
// "dumb"). While a terminal is open, SIGINT, SIGTERM, SIGHUP and SIGQUIT restore the
// terminal (cursor shown, attributes reset, cursor below the screen) before the program
// dies of the signal.
Terminal* terminal_open();

// Called after every change of the console. Cheap: it draws at most a few dozen times a
// second and never waits for a slow terminal.
void terminal_update(Terminal& terminal, const Console& console);

// Draws the console's last state, waiting a bounded time for a slow terminal, shows the
// cursor on the line below the screen and releases the terminal.
void terminal_close(Terminal* terminal, const Console& console);
