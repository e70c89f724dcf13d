// Whether two names of a run stand for the same file, so that an output is never opened over
// an input or another output of the same run.
#pragma once

#include <span>
#include <string>
#include <string_view>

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
