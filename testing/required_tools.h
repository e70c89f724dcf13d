// The programs a test needs besides the one it tests (tmux, groff, mandoc, cmark-gfm, dot,
// sqlite3, ...). Outside CI a test whose program is not installed is skipped, saying which and
// in what Debian package it comes; under CI (CI set in the environment), where .ci/run
// installs every one of them, the test fails instead, so that a check never silently goes.
#pragma once

#include <string>

// True when `program` is found on PATH. Otherwise the running test is marked skipped (under CI:
// failed, fatally, so that a fixture's SetUp stops its test too) and the test is to return at
// once:  if (!require_tool("tmux")) { return; }
bool require_tool(const std::string& program);

// The same for anything else a test needs that CI provides: false when not `present`, the
// test then skipped or failed with `missing` as the reason.
bool require(bool present, const std::string& missing);
