#include "platform/workers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a worker tells of a task: one write, never split.
struct DoneMessage {
  int worker;
  TaskStage stage;
  std::size_t task;
};

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t HeldSignals, MaskBefore;
// The stop signals that the run was started with ignored (a background job
// of a shell without job control): they stay ignored in the batch too.
sigset_t IgnoredAtStart;
struct sigaction PipeBefore;
int SignalHandle = -1;
int StopSignal = 0;

// Shared by all workers: their finished tasks, and, when captured, their
// standard error. Each message is one write of less than PIPE_BUF bytes,
// so messages from several workers never mix.
int DonePipe[2] = {-1, -1};
int ErrorPipe[2] = {-1, -1};

// The parent's end of each running worker's task pipe.
std::map<int, int> TaskPipes;

// In a worker: its end of its task pipe.
int MyTasks = -1;

bool WriteWhole(int handle, const void *bytes, std::size_t size) {
  const char *at = static_cast<const char *>(bytes);
  while (size > 0) {
    ssize_t put = write(handle, at, size);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

void MakePipe(int ends[2]) {
  if (ends[0] < 0 && pipe2(ends, O_CLOEXEC) == 0)
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
}

void BecomeWorker(int tasks[2], bool captureErrors, int parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) // the parent died before the line above
    _exit(128 + SIGKILL);
  for (int stop : STOP_SIGNALS)
    if (!sigismember(&IgnoredAtStart, stop))
      signal(stop, SIG_DFL);
  sigaction(SIGPIPE, &PipeBefore, nullptr);
  sigprocmask(SIG_SETMASK, &MaskBefore, nullptr);
  close(SignalHandle);
  close(tasks[1]);
  for (auto [worker, handle] : TaskPipes)
    close(handle);
  TaskPipes.clear();
  MyTasks = tasks[0];
  close(DonePipe[0]);
  if (captureErrors) {
    dup2(ErrorPipe[1], STDERR_FILENO);
    close(ErrorPipe[0]);
  }
}

// Reads what is waiting in a non-blocking pipe; a read that does not fill
// the chunk has taken all there was.
std::string Drain(int handle) {
  std::string text;
  char chunk[16384];
  for (;;) {
    ssize_t got = read(handle, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return text;
    text.append(chunk, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof chunk)
      return text;
  }
}

void CollectDone(std::vector<WorkerEvent> &events) {
  static std::string partial;
  partial += Drain(DonePipe[0]);
  std::size_t whole = partial.size() / sizeof(DoneMessage);
  for (std::size_t i = 0; i < whole; ++i) {
    DoneMessage done;
    partial.copy(reinterpret_cast<char *>(&done), sizeof done, i * sizeof done);
    WorkerEvent event;
    event.kind = done.stage == TaskStage::WRITTEN ? WorkerEvent::TASK_WRITTEN
                                                  : WorkerEvent::TASK_CONVERTED;
    event.worker = done.worker;
    event.task = done.task;
    events.push_back(event);
  }
  partial.erase(0, whole * sizeof(DoneMessage));
}

void CollectErrors(std::vector<WorkerEvent> &events) {
  std::string errors = Drain(ErrorPipe[0]);
  if (errors.empty())
    return;
  WorkerEvent event;
  event.kind = WorkerEvent::ERRORS;
  event.errors = errors;
  events.push_back(event);
}

// A worker reports its last task before it ends, so what it reported is in
// the pipe by the time it is reaped: read again after reaping.
void CollectEnded(std::vector<WorkerEvent> &events) {
  std::vector<WorkerEvent> ended;
  int wait;
  for (int id; (id = waitpid(-1, &wait, WNOHANG)) > 0;) {
    WorkerEvent event;
    event.kind = WorkerEvent::WORKER_ENDED;
    event.worker = id;
    event.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 0;
    event.signal = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
    auto pipe = TaskPipes.find(id);
    if (pipe != TaskPipes.end()) {
      close(pipe->second);
      TaskPipes.erase(pipe);
    }
    ended.push_back(event);
  }
  if (ended.empty())
    return;
  CollectErrors(events);
  CollectDone(events);
  events.insert(events.end(), ended.begin(), ended.end());
}

// Answers whether a worker ended (SIGCHLD); notes a stop signal.
bool TakeSignals() {
  signalfd_siginfo info[8];
  ssize_t got = read(SignalHandle, info, sizeof info);
  bool ended = false;
  for (ssize_t i = 0; got > 0 && i < got / static_cast<ssize_t>(sizeof *info);
       ++i) {
    for (int stop : STOP_SIGNALS)
      if (info[i].ssi_signo == static_cast<unsigned>(stop))
        StopSignal = stop;
    ended |= info[i].ssi_signo == SIGCHLD;
  }
  return ended;
}

} // namespace

void HoldStopSignals() {
  sigemptyset(&HeldSignals);
  sigemptyset(&IgnoredAtStart);
  for (int stop : STOP_SIGNALS) {
    struct sigaction now;
    sigaction(stop, nullptr, &now);
    sigaddset(now.sa_handler == SIG_IGN ? &IgnoredAtStart : &HeldSignals,
              stop);
  }
  sigaddset(&HeldSignals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &HeldSignals, &MaskBefore);
  SignalHandle = signalfd(-1, &HeldSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  // A worker that has just ended leaves its task pipe without a reader: a
  // task given to it fails with EPIPE, and its end comes as an event.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &PipeBefore);
  MakePipe(DonePipe);
}

// The error pipe is made only when errors are captured: where descriptors
// are few, each counts.
int StartWorker(bool captureErrors) {
  if (captureErrors)
    MakePipe(ErrorPipe);
  int tasks[2];
  if (DonePipe[0] < 0 || (captureErrors && ErrorPipe[0] < 0) ||
      pipe2(tasks, O_CLOEXEC) < 0)
    return -errno;
  int parent = getpid();
  int id = fork();
  if (id == 0) {
    BecomeWorker(tasks, captureErrors, parent);
    return 0;
  }
  int errnum = errno;
  close(tasks[0]);
  if (id < 0)
    close(tasks[1]);
  else
    TaskPipes[id] = tasks[1];
  return id < 0 ? -errnum : id;
}

// Task numbers come several to a write; a worker reads what waits.
bool NextTask(std::size_t &task) {
  static std::size_t waiting[64];
  static std::size_t bytes = 0, next = 0; // bytes read; next number taken
  auto *buffer = reinterpret_cast<char *>(waiting);
  if ((next + 1) * sizeof task > bytes) { // none whole is left
    std::size_t part = bytes - next * sizeof task;
    std::memmove(buffer, buffer + next * sizeof task, part);
    bytes = part;
    next = 0;
  }
  while (bytes < sizeof task) {
    ssize_t got = read(MyTasks, buffer + bytes, sizeof waiting - bytes);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    bytes += static_cast<std::size_t>(got);
  }
  task = waiting[next++];
  return true;
}

void ReportTasks(std::span<const std::size_t> tasks, TaskStage stage) {
  std::vector<DoneMessage> done;
  for (std::size_t task : tasks)
    done.push_back({getpid(), stage, task});
  if (!WriteWhole(DonePipe[1], done.data(), done.size() * sizeof done[0]))
    _exit(1); // the parent can no longer hear of them
}

void GiveTasks(int worker, std::span<const std::size_t> tasks) {
  WriteWhole(TaskPipes[worker], tasks.data(), tasks.size_bytes()); // see above
}

void EndWorkers() {
  for (auto [worker, handle] : TaskPipes)
    close(handle);
  TaskPipes.clear();
}

std::vector<WorkerEvent> WaitForWorkers(int timeoutMs) {
  pollfd ready[] = {{SignalHandle, POLLIN, 0},
                    {DonePipe[0], POLLIN, 0},
                    {ErrorPipe[0], POLLIN, 0}}; // -1 when not made: ignored
  std::vector<WorkerEvent> events;
  if (poll(ready, 3, timeoutMs) <= 0)
    return events;
  bool ended = (ready[0].revents & POLLIN) && TakeSignals();
  if (StopSignal != 0)
    return events;
  if (ready[2].revents & POLLIN)
    CollectErrors(events);
  if (ready[1].revents & POLLIN)
    CollectDone(events);
  if (ended)
    CollectEnded(events);
  return events;
}

int StopSignalReceived() { return StopSignal; }

void StopWorkers() {
  for (auto [worker, handle] : TaskPipes)
    kill(worker, SIGTERM);
  EndWorkers();
  int wait;
  while (waitpid(-1, &wait, 0) > 0 || errno == EINTR) {
  }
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
