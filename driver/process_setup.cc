// The process made safe to run before any file is opened.
#include "driver/process_setup.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Enough to format the messages and draw the last frame after the run has failed to get
// memory.
constexpr std::size_t reserve_size = 256 * 1024;

void* memory_reserve = nullptr;

void open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number: fd itself, as the ones below it are open.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Every thread's arena reserves 64 MiB of address space in 64 MiB-aligned blocks: with one
// arena for all, the process's virtual memory stays close to what it uses. The threads share
// little allocation, so it costs no measurable time.
void bound_memory() {
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, thread_stack_size) == 0) {
      pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
  }
}

}  // namespace

void prepare_process() {
  open_closed_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  bound_memory();
  if (memory_reserve == nullptr) {
    memory_reserve = std::malloc(reserve_size);
  }
}

void release_memory_reserve() {
  std::free(memory_reserve);
  memory_reserve = nullptr;
}
