// Failures that carry the system's own words for what went wrong.
#include "kelvor_dict/failure.h"

#include <cstring>

void fail_with_errno(int status, const std::string& file, int error) {
  throw Failure{status, file + ": " + std::strerror(error)};
}
