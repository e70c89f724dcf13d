// The seams a test may put stand-ins into (the system calls of files/, the calls of the
// terminal), each through a guard that puts the real calls back when it goes out of scope: an
// assertion that fails while a stand-in is in place cannot leave it there for the next test.
#pragma once

#include "console/terminal.h"
#include "files/system_calls.h"

// `seam` holds `with` for as long as the guard lives, and then what it held before.
template <typename Calls, Calls& seam>
struct ScopedCalls {
  Calls saved = seam;

  explicit ScopedCalls(const Calls& with) { seam = with; }
  ~ScopedCalls() { seam = saved; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;
};

// Start from the calls in place (`SystemCalls calls = system_calls;`), replace those the test
// stands in for, and put them in place with one of these.
using ScopedSystemCalls = ScopedCalls<SystemCalls, system_calls>;
using ScopedTerminalCalls = ScopedCalls<TerminalCalls, terminal_calls>;
