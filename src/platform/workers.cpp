#include "platform/workers.h"

#include "platform/console.h"
#include "platform/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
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

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t HeldSignals, MaskBefore;
// The stop signals that the run was started with ignored (a background job
// of a shell without job control): they stay ignored in the batch too.
sigset_t IgnoredAtStart;
struct sigaction PipeBefore;
int SignalHandle = -1;
int StopSignal = 0;
bool ChildEnded = false; // SIGCHLD has come since the last reaping

// Shared by all workers: their messages, and, when captured, their
// standard error. A message is one write of at most PIPE_BUF bytes, so
// the messages of several workers never mix: its payload's length (4
// bytes), its kind (1), the worker's id (4), then the payload.
int MessagePipe[2] = {-1, -1};
int ErrorPipe[2] = {-1, -1};
constexpr std::size_t FRAME_HEAD = 2 * sizeof(std::uint32_t) + 1;
static_assert(FRAME_HEAD + MESSAGE_ROOM == PIPE_BUF);

// The parent's end of each running worker's task pipe.
std::map<int, int> Running;

// In a worker: its end of its task pipe, and its id.
int MyTasks = -1;
std::uint32_t MyId = 0;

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
  // SIGTERM is how the parent stops a worker.
  for (int stop : STOP_SIGNALS)
    if (!sigismember(&IgnoredAtStart, stop) || stop == SIGTERM)
      signal(stop, SIG_DFL);
  sigaction(SIGPIPE, &PipeBefore, nullptr);
  sigprocmask(SIG_SETMASK, &MaskBefore, nullptr);
  close(SignalHandle);
  close(tasks[1]);
  for (auto [worker, handle] : Running)
    close(handle);
  Running.clear();
  MyTasks = tasks[0];
  MyId = static_cast<std::uint32_t>(getpid());
  close(MessagePipe[0]);
  if (captureErrors) {
    dup2(ErrorPipe[1], STDERR_FILENO);
    close(ErrorPipe[0]);
  }
}

// read(2) of a pipe, retried when a signal interrupts it.
ssize_t ReadRetrying(int handle, char *chunk, std::size_t size) {
  ssize_t got;
  do
    got = read(handle, chunk, size);
  while (got < 0 && errno == EINTR);
  return got;
}

// Reads what is waiting in a non-blocking pipe; a read that does not fill
// the chunk has taken all there was, and so has one at the end.
std::string Drain(int handle) {
  std::string text;
  char chunk[16384];
  for (;;) {
    ssize_t got = ReadRetrying(handle, chunk, sizeof chunk);
    if (got <= 0)
      return text;
    text.append(chunk, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof chunk)
      return text;
  }
}

// The whole messages that have come, in order; the start of one still
// coming is kept for later.
void CollectMessages(std::vector<WorkerEvent> &events) {
  static std::string held;
  held += Drain(MessagePipe[0]);
  std::size_t at = 0;
  while (held.size() - at >= FRAME_HEAD) {
    std::uint32_t length, worker;
    std::memcpy(&length, held.data() + at, sizeof length);
    std::memcpy(&worker, held.data() + at + sizeof length + 1, sizeof worker);
    if (held.size() - at - FRAME_HEAD < length)
      break;
    WorkerEvent event;
    event.worker = static_cast<int>(worker);
    event.message = static_cast<WorkerMessage>(held[at + sizeof length]);
    event.text = held.substr(at + FRAME_HEAD, length);
    events.push_back(std::move(event));
    at += FRAME_HEAD + length;
  }
  held.erase(0, at);
}

void CollectErrors(std::vector<WorkerEvent> &events) {
  std::string errors = Drain(ErrorPipe[0]);
  if (errors.empty())
    return;
  WorkerEvent event;
  event.kind = WorkerEvent::ERRORS;
  event.text = errors;
  events.push_back(event);
}

void TellEnded(int worker, int wait, std::vector<WorkerEvent> &events) {
  auto running = Running.find(worker);
  if (running == Running.end())
    return;
  close(running->second);
  Running.erase(running);
  WorkerEvent event;
  event.kind = WorkerEvent::WORKER_ENDED;
  event.worker = worker;
  event.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 0;
  event.signal = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
  events.push_back(event);
}

// A worker that has ended has written all it will: the pipe is read again
// once they are reaped, so that their messages come before their ends.
void CollectEnded(std::vector<WorkerEvent> &events) {
  std::vector<std::pair<int, int>> ended;
  int wait;
  for (int id; (id = waitpid(-1, &wait, WNOHANG)) > 0;)
    ended.emplace_back(id, wait);
  if (ended.empty())
    return;
  CollectMessages(events);
  for (auto [id, status] : ended)
    TellEnded(id, status, events);
}

// Notes a stop signal and a worker's end (SIGCHLD).
void TakeSignals() {
  signalfd_siginfo info[8];
  ssize_t got = read(SignalHandle, info, sizeof info);
  for (ssize_t i = 0; got > 0 && i < got / static_cast<ssize_t>(sizeof *info);
       ++i) {
    for (int stop : STOP_SIGNALS)
      if (info[i].ssi_signo == static_cast<unsigned>(stop))
        StopSignal = stop;
    ChildEnded |= info[i].ssi_signo == SIGCHLD;
  }
}

} // namespace

void HoldStopSignals() {
  if (SignalHandle >= 0)
    return;
  sigemptyset(&HeldSignals);
  sigemptyset(&IgnoredAtStart);
  for (int stop : STOP_SIGNALS) {
    struct sigaction now;
    sigaction(stop, nullptr, &now);
    sigaddset(now.sa_handler == SIG_IGN ? &IgnoredAtStart : &HeldSignals, stop);
  }
  sigaddset(&HeldSignals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &HeldSignals, &MaskBefore);
  SignalHandle = signalfd(-1, &HeldSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  // A worker that has just ended leaves its task pipe without a reader: a
  // task given to it fails with EPIPE, and its end comes as an event.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &PipeBefore);
}

// The pipes are made with the first worker, and the error pipe only when
// errors are captured: where descriptors are few, each counts.
int StartWorker(bool captureErrors) {
  MakePipe(MessagePipe);
  if (captureErrors)
    MakePipe(ErrorPipe);
  int tasks[2];
  if (MessagePipe[0] < 0 || (captureErrors && ErrorPipe[0] < 0) ||
      pipe2(tasks, O_CLOEXEC) < 0)
    return -errno;
  int parent = getpid();
  FlushConsole(); // written once, by the parent, not again by the worker
  StopWritingBehind();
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
    Running[id] = tasks[1];
  return id < 0 ? -errnum : id;
}

namespace {

// A task on the pipe: its number, the payload's length, the payload.
constexpr std::size_t TASK_HEAD = sizeof(std::size_t) + sizeof(std::uint32_t);

// What a worker has read of its tasks and not yet taken.
std::string TasksRead;
std::size_t TasksTaken = 0; // bytes of TasksRead taken

// The length of the whole task at the offset of TasksRead, or 0.
std::size_t WholeTaskAt(std::size_t at) {
  if (TasksRead.size() - at < TASK_HEAD)
    return 0;
  std::uint32_t length;
  std::memcpy(&length, TasksRead.data() + at + sizeof(std::size_t),
              sizeof length);
  return TasksRead.size() - at - TASK_HEAD >= length ? TASK_HEAD + length : 0;
}

} // namespace

// Tasks come several to a write; a worker reads what waits.
bool NextTask(GivenTask &task) {
  while (WholeTaskAt(TasksTaken) == 0) {
    TasksRead.erase(0, TasksTaken);
    TasksTaken = 0;
    char chunk[16384];
    ssize_t got = ReadRetrying(MyTasks, chunk, sizeof chunk);
    if (got <= 0)
      return false;
    TasksRead.append(chunk, static_cast<std::size_t>(got));
  }
  std::size_t whole = WholeTaskAt(TasksTaken);
  std::memcpy(&task.number, TasksRead.data() + TasksTaken, sizeof task.number);
  task.payload.assign(TasksRead, TasksTaken + TASK_HEAD, whole - TASK_HEAD);
  TasksTaken += whole;
  return true;
}

std::size_t TasksWaiting() {
  std::size_t count = 0;
  for (std::size_t at = TasksTaken, whole; (whole = WholeTaskAt(at)) != 0;
       at += whole)
    ++count;
  return count;
}

namespace {

// A message in static room, one write: nothing is allocated, so that the
// failure path may use it too. The prefix goes whole, then the parts, cut
// to fit MESSAGE_ROOM.
bool Send(WorkerMessage kind, std::string_view first, std::string_view second,
          bool joined, std::string_view prefix = "") {
  static char framed[PIPE_BUF];
  std::size_t room = MESSAGE_ROOM - prefix.size() - (joined ? 1 : 0);
  std::size_t head = std::min(first.size(), joined ? room / 2 : room);
  std::size_t tail = std::min(second.size(), room - head);
  std::uint32_t length =
      static_cast<std::uint32_t>(prefix.size() + head + joined + tail);
  std::memcpy(framed, &length, sizeof length);
  framed[sizeof length] = static_cast<char>(kind);
  std::memcpy(framed + sizeof length + 1, &MyId, sizeof MyId);
  char *payload = framed + FRAME_HEAD;
  std::memcpy(payload, prefix.data(), prefix.size());
  payload += prefix.size();
  std::memcpy(payload, first.data(), head);
  if (joined)
    payload[head] = '\0';
  std::memcpy(payload + head + joined, second.data(), tail);
  return WriteWhole(MessagePipe[1], framed, FRAME_HEAD + length);
}

// In a worker: records waiting to be told in one message of their kind.
char Untold[MESSAGE_ROOM];
std::size_t UntoldSize = 0;
WorkerMessage UntoldKind = WorkerMessage::RESULT;
std::size_t InWork = 0;

bool SendUntold() {
  bool sent =
      UntoldSize == 0 || Send(UntoldKind, {Untold, UntoldSize}, "", false);
  UntoldSize = 0;
  return sent;
}

} // namespace

void TellParent(WorkerMessage kind, std::string_view payload) {
  if (!SendUntold() || !Send(kind, payload, "", false))
    _exit(1); // the parent can no longer hear of it
}

void TellParentLater(WorkerMessage kind, std::string_view record) {
  if (UntoldSize != 0 &&
      (kind != UntoldKind || UntoldSize + record.size() > MESSAGE_ROOM))
    TellParentNow();
  if (record.size() > MESSAGE_ROOM)
    return TellParent(kind, record);
  UntoldKind = kind;
  std::memcpy(Untold + UntoldSize, record.data(), record.size());
  UntoldSize += record.size();
}

void TellParentNow() {
  if (!SendUntold())
    _exit(1);
}

void NowWorkingOn(std::size_t task) { InWork = task; }

bool TellParentOfFailure(std::string_view shown, std::string_view problem) {
  static_assert(sizeof InWork == sizeof(std::size_t)); // FAILURE_NAME_ROOM
  if (MyTasks < 0)
    return false;
  SendUntold();
  Send(WorkerMessage::FAILURE, shown, problem, true,
       {reinterpret_cast<const char *>(&InWork), sizeof InWork});
  return true;
}

void GiveTasks(int worker, std::span<const GivenTask> tasks) {
  std::string framed;
  for (const GivenTask &task : tasks) {
    auto length = static_cast<std::uint32_t>(task.payload.size());
    framed.append(reinterpret_cast<const char *>(&task.number),
                  sizeof task.number);
    framed.append(reinterpret_cast<const char *>(&length), sizeof length);
    framed += task.payload;
  }
  WriteWhole(Running[worker], framed.data(), framed.size()); // see above
}

void EndWorker(int worker) {
  auto running = Running.find(worker);
  if (running != Running.end() && running->second >= 0) {
    close(running->second);
    running->second = -1;
  }
}

void EndWorkers() {
  for (auto &[worker, handle] : Running)
    EndWorker(worker);
}

bool AnyWorkerLeft() { return !Running.empty(); }

std::vector<WorkerEvent> WaitForWorkers(int timeoutMs) {
  pollfd ready[] = {{SignalHandle, POLLIN, 0},
                    {MessagePipe[0], POLLIN, 0},
                    {ErrorPipe[0], POLLIN, 0}}; // -1 when not made: ignored
  std::vector<WorkerEvent> events;
  // A signal already taken, as a record waited for room, comes no more.
  bool taken = ChildEnded || StopSignal != 0;
  if (poll(ready, 3, taken ? 0 : timeoutMs) < 0)
    return events;
  if (ready[0].revents & POLLIN)
    TakeSignals();
  if (StopSignal != 0)
    return events;
  if (ready[2].revents & POLLIN)
    CollectErrors(events);
  if (ready[1].revents & POLLIN)
    CollectMessages(events);
  if (ChildEnded) {
    ChildEnded = false;
    CollectEnded(events);
  }
  return events;
}

int StopSignalReceived() { return StopSignal; }

bool WaitForRoom(int handle) {
  pollfd ready[] = {{handle, POLLOUT, 0}, {SignalHandle, POLLIN, 0}};
  while (StopSignal == 0) {
    if (poll(ready, 2, -1) < 0 && errno != EINTR)
      return true; // the write itself will tell what is wrong
    if (ready[1].revents & POLLIN)
      TakeSignals();
    if (ready[0].revents != 0 && StopSignal == 0)
      return true;
  }
  return false;
}

// A worker that holds its signals while it places outputs ends once it has
// told of them: what the workers tell is read while they end, so that none
// waits for room in a full pipe.
std::vector<WorkerEvent> StopWorkers() {
  for (auto &[worker, handle] : Running)
    kill(worker, SIGTERM);
  EndWorkers();
  std::vector<std::pair<int, int>> ended;
  std::vector<WorkerEvent> events;
  for (int wait, id;
       (id = waitpid(-1, &wait, WNOHANG)) >= 0 || errno == EINTR;) {
    if (id > 0) {
      ended.emplace_back(id, wait);
      continue;
    }
    pollfd ready[] = {{SignalHandle, POLLIN, 0}, // a worker's end
                      {MessagePipe[0], POLLIN, 0},
                      {ErrorPipe[0], POLLIN, 0}};
    if (id == 0 && poll(ready, 3, -1) > 0) {
      if (ready[0].revents & POLLIN)
        TakeSignals();
      if (ready[2].revents & POLLIN)
        CollectErrors(events);
      if (ready[1].revents & POLLIN)
        CollectMessages(events);
    }
  }
  CollectMessages(events);
  for (auto [id, status] : ended)
    TellEnded(id, status, events);
  return events;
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
