// The exit statuses of kelvor, as the README and the manual page list them.
#pragma once

inline constexpr int exit_success = 0;
inline constexpr int exit_default_files_not_found = 1;
inline constexpr int exit_files_not_found = 2;
// A mistyped option is refused with the status of a named file set that cannot be opened.
inline constexpr int exit_unrecognized_option = 2;
inline constexpr int exit_file_failure = 3;
inline constexpr int exit_out_of_memory = 4;
