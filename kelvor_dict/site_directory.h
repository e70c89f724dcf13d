// Where the web site goes: a directory built under a temporary name beside the target and put
// in its place only when complete, so that a failed or interrupted run leaves the previous
// site whole. Failures to write are status 3. While the temporary directory exists, SIGINT,
// SIGTERM, SIGHUP and SIGQUIT stop the writing at the next file; the directory is removed and
// the program then ends by the signal.
#pragma once

#include <string>
#include <string_view>

struct SiteDirectory {
  std::string target;     // as given
  std::string temporary;  // the directory being written; after the swap, the old site
  int fd = -1;            // the temporary directory, for the files written into it
  SiteDirectory() = default;
  SiteDirectory(const SiteDirectory&) = delete;
  SiteDirectory& operator=(const SiteDirectory&) = delete;
  ~SiteDirectory();  // a directory never committed is removed with all it holds
};

// The file in every site kelvor-dict writes: a directory that holds files but not this one is
// not replaced, so that `-o` naming the wrong directory costs nothing.
constexpr std::string_view site_mark = ".kelvor-dict-site";

// Refuses (status 2) a target that is not a directory, or a directory that holds files and is
// not a site kelvor-dict wrote; then makes the temporary directory beside it.
void begin_site(SiteDirectory& site, const std::string& target);

// Makes a directory inside the site (a relative name).
void make_site_directory(const SiteDirectory& site, const std::string& name);

// Writes one file of the site (a relative name); safe from several threads at once.
void write_site_file(const SiteDirectory& site, const std::string& name, std::string_view bytes);

// Flushes the site to disk, puts it in the target's place and removes the old one.
void commit_site(SiteDirectory& site);
