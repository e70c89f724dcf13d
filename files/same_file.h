// Whether two names of a run stand for the same file, so that an output is never opened over
// an input or another output of the same run.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_identity.h"

// True when both names are the same regular file: the same device and inode where both
// exist, so that links and other spellings count; where either does not exist yet, the same
// path once symbolic links are followed and "." and ".." resolved. A device, a FIFO or a
// socket is never the same file as anything: writing it destroys nothing.
bool same_file(std::string_view a, std::string_view b);

// "OUTPUT is the same file as INPUT" for the first of `others` that is the same file as
// `output`, the names as given; empty when none is.
std::string same_file_clash(std::string_view output, std::span<const std::string> others);

// True when the name stands for something that exists, following symbolic links.
bool file_exists(std::string_view name);

// The path that a name leads to once the symbolic links of its last part are followed,
// dangling ones included: where opening it with O_CREAT would make the file.
std::filesystem::path link_target(std::string_view name);

// The clash of an output with the first of `others` that is the same file: by identity where
// both are known, so that what was opened is compared and no name can hide it; by name
// (same_file) otherwise, as for a file still to be made. Empty when none is.
std::string same_file_clash(const RunFile& output, std::span<const RunFile> others);
