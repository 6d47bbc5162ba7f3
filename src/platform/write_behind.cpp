#include "platform/write_behind.h"

#include "platform/failure.h"
#include "platform/handle_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

// Writes to one file wait in one lane at a time, so they keep their order;
// a second lane takes another file's while the first is busy, so that the
// note files and the output are written side by side.
constexpr int LANES = 2;
// A lane's thread is this many buffers behind at most.
constexpr int SLOTS = 8;
// A sleeping thread is woken for this many writes, or to be waited for;
// the converting thread waiting for room is woken when as many are made:
// each wake costs the waker a system call and the processor an interrupt.
constexpr int WAKE_AT = SLOTS / 2;
constexpr std::size_t WRITER_STACK = 64 * 1024;

struct PendingWrite {
  int handle = -1;
  unsigned char *bytes = nullptr; // one of the buffers, the thread's now
  std::size_t size = 0;
  std::string name;
};

struct Lane {
  PendingWrite *ring = nullptr;
  pthread_cond_t workArrived = PTHREAD_COND_INITIALIZER; // its thread waits
  bool asleep = false;
  int first = 0;  // the oldest write waiting, or being made
  int queued = 0; // writes waiting, the one being made included
  // The converting thread waits for the lane to hold at most this many.
  int wakeAt = -1;
  bool running = false; // touched by the converting thread only
  pthread_t thread;
};

// Copied bytes go in parts of whole pages, as many as a buffer holds.
constexpr std::size_t COPIED_PART = BEHIND_BUFFER_BYTES / 4096 * 4096;

// Buffers made at most: each stream writing behind holds one, and each
// lane at most SLOTS.
constexpr int MOST_BUFFERS = 4 * SLOTS;

// What the threads use is made once and never destroyed: they may still
// be waiting when the process ends.
Lane Lanes[LANES];
std::string *FailedName = nullptr;
unsigned char *Spares[MOST_BUFFERS]; // the buffers free
int SpareCount = 0;
int MadeCount = 0;

pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t WorkDone = PTHREAD_COND_INITIALIZER; // the converting one
bool Stopping = false;
int FailedErrno = 0; // of the first write that failed; none is made after
bool FailureTold = false;

// The whole write, as WriteHandle makes it; answers errno, or 0.
int WriteAll(int handle, const unsigned char *bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(handle, bytes, size);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return put < 0 ? errno : ENOSPC;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

void *MakeWrites(void *arg) {
  Lane &lane = *static_cast<Lane *>(arg);
  pthread_mutex_lock(&Lock);
  for (;;) {
    while (lane.queued == 0 && !Stopping) {
      lane.asleep = true;
      pthread_cond_wait(&lane.workArrived, &Lock);
    }
    lane.asleep = false;
    if (lane.queued == 0)
      break;
    PendingWrite &next = lane.ring[lane.first];
    bool skip = FailedErrno != 0;
    pthread_mutex_unlock(&Lock);
    int errnum = skip ? 0 : WriteAll(next.handle, next.bytes, next.size);
    pthread_mutex_lock(&Lock);
    if (errnum != 0) {
      FailedErrno = errnum;
      *FailedName = next.name;
    }
    Spares[SpareCount++] = next.bytes;
    lane.first = (lane.first + 1) % SLOTS;
    --lane.queued;
    if (lane.queued <= lane.wakeAt)
      pthread_cond_signal(&WorkDone);
  }
  pthread_mutex_unlock(&Lock);
  return nullptr;
}

// With the lock held: wakes the lane's thread if it sleeps with writes
// waiting.
void WakeWriter(Lane &lane) {
  if (lane.asleep && lane.queued > 0) {
    lane.asleep = false;
    pthread_cond_signal(&lane.workArrived);
  }
}

// With the lock held: waits until the lane holds at most count writes;
// once one has failed, the rest are dropped at once.
void WaitForLane(Lane &lane, int count) {
  while (lane.queued > count) {
    lane.wakeAt = count;
    WakeWriter(lane);
    pthread_cond_wait(&WorkDone, &Lock);
  }
  lane.wakeAt = -1;
}

// With the signals blocked, so that they reach the converting thread.
bool StartWriter(Lane &lane) {
  if (lane.ring == nullptr)
    lane.ring = new PendingWrite[SLOTS];
  if (FailedName == nullptr)
    FailedName = new std::string;
  // It only calls write: a small stack leaves the address space to the
  // rest, where it is limited.
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, WRITER_STACK);
  sigset_t all, before;
  sigfillset(&all);
  sigdelset(&all, SIGXFSZ); // a write past the size limit acts as it would
  pthread_sigmask(SIG_SETMASK, &all, &before);
  lane.running = pthread_create(&lane.thread, &small, MakeWrites, &lane) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&small);
  return lane.running;
}

bool HoldsWriteTo(const Lane &lane, int handle) {
  for (int i = 0; i < lane.queued; ++i)
    if (lane.ring[(lane.first + i) % SLOTS].handle == handle)
      return true;
  return false;
}

// With the lock held: the lane that holds the handle's writes, or else
// the least busy one, started if need be; the first lane runs already.
Lane &LaneFor(int handle) {
  Lane *least = &Lanes[0];
  for (Lane &lane : Lanes) {
    if (HoldsWriteTo(lane, handle))
      return lane;
    if (lane.queued < least->queued)
      least = &lane;
  }
  if (!least->running && !StartWriter(*least))
    return Lanes[0];
  return *least;
}

// Called with the lock held, which it gives up: a failed write ends the
// run here, once; the failure's own clean-up may wait for the writes.
void UnlockTellingFailure() {
  if (FailedErrno == 0 || FailureTold) {
    pthread_mutex_unlock(&Lock);
    return;
  }
  FailureTold = true;
  int errnum = FailedErrno;
  std::string name = *FailedName;
  pthread_mutex_unlock(&Lock);
  FailFileOperation(errnum, "write", name);
}

// With the lock held: a free buffer, made when there is none, outside the
// lock, so that a failure to allocate can end the run.
unsigned char *SpareBuffer() {
  while (SpareCount == 0 && MadeCount == MOST_BUFFERS) {
    for (Lane &lane : Lanes) {
      lane.wakeAt = SLOTS;
      WakeWriter(lane);
    }
    pthread_cond_wait(&WorkDone, &Lock);
  }
  for (Lane &lane : Lanes)
    lane.wakeAt = -1;
  if (SpareCount > 0)
    return Spares[--SpareCount];
  ++MadeCount;
  pthread_mutex_unlock(&Lock);
  auto *made = new unsigned char[BEHIND_BUFFER_BYTES];
  pthread_mutex_lock(&Lock);
  return made;
}

// Takes the lock and answers the lane for the handle's next write once it
// has room, emptied by half when it was full: nullptr, the lock given up,
// once a write has failed.
Lane *LockLaneWithRoom(int handle) {
  pthread_mutex_lock(&Lock);
  Lane &lane = LaneFor(handle);
  if (lane.queued == SLOTS)
    WaitForLane(lane, SLOTS - WAKE_AT);
  if (FailedErrno == 0)
    return &lane;
  UnlockTellingFailure();
  return nullptr;
}

// With the lock held, given up: the thread touches no slot past the
// writes counted.
void QueueAndUnlock(Lane &lane, int handle, unsigned char *bytes,
                    std::size_t size, const std::string &name) {
  PendingWrite &slot = lane.ring[(lane.first + lane.queued) % SLOTS];
  slot.handle = handle;
  slot.bytes = bytes;
  slot.size = size;
  slot.name = name;
  ++lane.queued;
  if (lane.queued >= WAKE_AT)
    WakeWriter(lane);
  pthread_mutex_unlock(&Lock);
}

// The buffer's lines, last read by the thread on another processor, are
// fetched into this one's cache at once, not one store at a time.
unsigned char *ReadyForStores(unsigned char *buffer) {
  for (std::size_t at = 0; at < BEHIND_BUFFER_BYTES; at += 64)
    __builtin_prefetch(buffer + at, 1);
  return buffer;
}

} // namespace

void WriteBehind(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name) {
  if (!Lanes[0].running && !StartWriter(Lanes[0]))
    return WriteHandle(handle, bytes, size, name);
  while (size > 0) {
    Lane *lane = LockLaneWithRoom(handle);
    if (lane == nullptr)
      return;
    unsigned char *copy = SpareBuffer();
    pthread_mutex_unlock(&Lock);
    std::size_t part = size < COPIED_PART ? size : COPIED_PART;
    std::memcpy(copy, bytes, part);
    pthread_mutex_lock(&Lock);
    QueueAndUnlock(*lane, handle, copy, part, name);
    bytes += part;
    size -= part;
  }
}

unsigned char *TakeBehindBuffer() {
  pthread_mutex_lock(&Lock);
  unsigned char *buffer = SpareBuffer();
  pthread_mutex_unlock(&Lock);
  return buffer;
}

unsigned char *LendBehind(int handle, unsigned char *buffer, std::size_t size,
                          const std::string &name) {
  if (!Lanes[0].running && !StartWriter(Lanes[0])) {
    WriteHandle(handle, buffer, size, name);
    return buffer;
  }
  if (size == 0)
    return buffer;
  Lane *lane = LockLaneWithRoom(handle);
  if (lane == nullptr)
    return buffer;
  unsigned char *next = SpareBuffer();
  QueueAndUnlock(*lane, handle, buffer, size, name);
  return ReadyForStores(next);
}

void GiveBackBuffer(unsigned char *buffer) {
  pthread_mutex_lock(&Lock);
  Spares[SpareCount++] = buffer;
  pthread_mutex_unlock(&Lock);
}

void WaitForWrites() {
  if (!Lanes[0].running)
    return;
  pthread_mutex_lock(&Lock);
  for (Lane &lane : Lanes)
    WaitForLane(lane, 0);
  UnlockTellingFailure();
}

void StopWritingBehind() {
  if (!Lanes[0].running)
    return;
  pthread_mutex_lock(&Lock);
  Stopping = true;
  for (Lane &lane : Lanes)
    pthread_cond_signal(&lane.workArrived);
  pthread_mutex_unlock(&Lock);
  for (Lane &lane : Lanes)
    if (lane.running)
      pthread_join(lane.thread, nullptr);
  for (Lane &lane : Lanes)
    lane.running = false;
  Stopping = false;
  pthread_mutex_lock(&Lock);
  UnlockTellingFailure();
}
