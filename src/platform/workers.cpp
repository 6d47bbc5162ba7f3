#include "platform/workers.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

sigset_t HeldSignals, MaskBefore;
int StopSignal = 0;

// Each running worker, with the read end of its captured standard error
// (-1 when it writes to the parent's).
std::map<int, int> Running;

std::string DrainPipe(int handle) {
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(handle, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(handle);
  return text;
}

WorkerEnd Ended(int id, int wait) {
  WorkerEnd end;
  end.id = id;
  end.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 0;
  end.signal = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
  auto worker = Running.find(id);
  if (worker != Running.end()) {
    if (worker->second >= 0)
      end.errors = DrainPipe(worker->second);
    Running.erase(worker);
  }
  return end;
}

void BecomeWorker(int errorPipe[2], bool captureErrors, int parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) // the parent died before the line above
    _exit(128 + SIGKILL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigprocmask(SIG_SETMASK, &MaskBefore, nullptr);
  if (!captureErrors)
    return;
  close(errorPipe[0]);
  dup2(errorPipe[1], STDERR_FILENO);
  close(errorPipe[1]);
}

} // namespace

void HoldStopSignals() {
  sigemptyset(&HeldSignals);
  for (int held : {SIGINT, SIGTERM, SIGCHLD})
    sigaddset(&HeldSignals, held);
  sigprocmask(SIG_BLOCK, &HeldSignals, &MaskBefore);
}

int StartWorker(bool captureErrors) {
  int errorPipe[2] = {-1, -1};
  if (captureErrors && pipe2(errorPipe, O_CLOEXEC) < 0)
    captureErrors = false; // the messages then go straight to the terminal
  // A worker never waits on its pipe: the parent reads it only at the end,
  // and a message that does not fit is lost rather than hanging the worker.
  if (captureErrors)
    fcntl(errorPipe[1], F_SETFL, O_NONBLOCK);
  int parent = getpid();
  int id = fork();
  if (id == 0) {
    BecomeWorker(errorPipe, captureErrors, parent);
    return 0;
  }
  if (captureErrors)
    close(errorPipe[1]);
  if (id > 0)
    Running[id] = errorPipe[0];
  else if (captureErrors)
    close(errorPipe[0]);
  return id;
}

WorkerEnd WaitForWorker(int timeoutMs) {
  double deadline = MonotonicSeconds() + timeoutMs / 1000.0;
  for (;;) {
    int wait;
    int id = waitpid(-1, &wait, WNOHANG);
    if (id > 0)
      return Ended(id, wait);
    if (StopSignal != 0 || id < 0)
      return {};
    double left = deadline - MonotonicSeconds();
    if (timeoutMs >= 0 && left <= 0)
      return {};
    struct timespec rest = {static_cast<time_t>(left),
                            static_cast<long>((left - (time_t)left) * 1e9)};
    int got = sigtimedwait(&HeldSignals, nullptr, timeoutMs < 0 ? nullptr : &rest);
    if (got == SIGINT || got == SIGTERM)
      StopSignal = got;
  }
}

int StopSignalReceived() { return StopSignal; }

void StopWorkers() {
  for (auto [id, pipe] : Running)
    kill(id, SIGTERM);
  int wait;
  while (waitpid(-1, &wait, 0) > 0 || errno == EINTR) {
  }
  for (auto [id, pipe] : Running)
    if (pipe >= 0)
      close(pipe);
  Running.clear();
}

void EndBySignal(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

unsigned AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

double MonotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
