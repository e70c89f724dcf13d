// Tests of the process set-up: closed descriptors, limits and signals.
#include "driver/process_setup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// The device a descriptor is open on, 0 when it is not open.
dev_t device_of(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_rdev : 0;
}

TEST(ProcessSetup, ClosedStandardDescriptorsGetDevNull) {
  struct stat null_device;
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  // The copies are taken while both descriptors are still open; without them the test runner's own
  // input and output could not be put back.
  int saved_in = dup(STDIN_FILENO);
  int saved_out = dup(STDOUT_FILENO);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  prepare_process();
  // Both devices are read before the descriptors are restored and compared only afterwards, so a
  // failed expectation is printed on the real standard output.
  dev_t in = device_of(STDIN_FILENO);
  dev_t out = device_of(STDOUT_FILENO);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  EXPECT_EQ(in, null_device.st_rdev);
  EXPECT_EQ(out, null_device.st_rdev);
}

TEST(ProcessSetup, WritesPastLimitsFailInsteadOfKilling) {
  prepare_process();
  for (int signal_number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction action;
    // With a null new action sigaction only queries, so the check leaves the handler as
    // prepare_process set it.
    ASSERT_EQ(sigaction(signal_number, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN) << signal_number;
  }
}

TEST(ProcessSetup, ThreadsGetSmallStacks) {
  prepare_process();
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_getattr_default_np(&attributes), 0);
  // Starting from 0, a size that could not be read fails the comparison with the 1 MiB of
  // thread_stack_size.
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(size, thread_stack_size);
}

}  // namespace
