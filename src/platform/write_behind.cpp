#include "platform/write_behind.h"

#include "platform/failure.h"
#include "platform/file_system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

// The thread is this many buffers behind at most.
constexpr int SLOTS = 8;
// A sleeping thread is woken for this many writes, or to be waited for:
// each wake costs the converting thread a system call and the processor
// an interrupt.
constexpr int WAKE_AT = SLOTS / 2;
constexpr std::size_t WRITER_STACK = 64 * 1024;

struct PendingWrite {
  int handle = -1;
  unsigned char *bytes = nullptr; // one of the buffers, the thread's now
  std::size_t size = 0;
  std::string name;
};

// Copied bytes go in parts of whole pages, as many as a buffer holds.
constexpr std::size_t COPIED_PART = BEHIND_BUFFER_BYTES / 4096 * 4096;

// Buffers made at most: each stream writing behind holds one, and the
// thread at most SLOTS.
constexpr int MOST_BUFFERS = 4 * SLOTS;

// What the thread uses is made once and never destroyed: it may still be
// waiting when the process ends.
PendingWrite *Ring = nullptr;
std::string *FailedName = nullptr;
unsigned char *Spares[MOST_BUFFERS]; // the buffers free
int SpareCount = 0;
int MadeCount = 0;

pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t WorkArrived = PTHREAD_COND_INITIALIZER; // the thread waits
pthread_cond_t WorkDone = PTHREAD_COND_INITIALIZER;    // the converting one
bool WriterAsleep = false;
int First = 0;  // the oldest write waiting, or being made
int Queued = 0; // writes waiting, the one being made included
bool Stopping = false;
int FailedErrno = 0; // of the first write that failed; none is made after
bool FailureTold = false;

bool Running = false; // touched by the converting thread only
pthread_t Writer;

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

void *MakeWrites(void *) {
  pthread_mutex_lock(&Lock);
  for (;;) {
    while (Queued == 0 && !Stopping) {
      WriterAsleep = true;
      pthread_cond_wait(&WorkArrived, &Lock);
    }
    WriterAsleep = false;
    if (Queued == 0)
      break;
    PendingWrite &next = Ring[First];
    bool skip = FailedErrno != 0;
    pthread_mutex_unlock(&Lock);
    int errnum = skip ? 0 : WriteAll(next.handle, next.bytes, next.size);
    pthread_mutex_lock(&Lock);
    if (errnum != 0) {
      FailedErrno = errnum;
      *FailedName = next.name;
    }
    Spares[SpareCount++] = next.bytes;
    First = (First + 1) % SLOTS;
    --Queued;
    pthread_cond_signal(&WorkDone);
  }
  pthread_mutex_unlock(&Lock);
  return nullptr;
}

// With the lock held: wakes the thread if it sleeps with writes waiting.
void WakeWriter() {
  if (WriterAsleep && Queued > 0) {
    WriterAsleep = false;
    pthread_cond_signal(&WorkArrived);
  }
}

// With the signals blocked, so that they reach the converting thread.
bool StartWriter() {
  if (Ring == nullptr) {
    Ring = new PendingWrite[SLOTS];
    FailedName = new std::string;
  }
  // It only calls write: a small stack leaves the address space to the
  // rest, where it is limited.
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, WRITER_STACK);
  sigset_t all, before;
  sigfillset(&all);
  sigdelset(&all, SIGXFSZ); // a write past the size limit acts as it would
  pthread_sigmask(SIG_SETMASK, &all, &before);
  Running = pthread_create(&Writer, &small, MakeWrites, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&small);
  return Running;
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
    WakeWriter();
    pthread_cond_wait(&WorkDone, &Lock);
  }
  if (SpareCount > 0)
    return Spares[--SpareCount];
  ++MadeCount;
  pthread_mutex_unlock(&Lock);
  auto *made = new unsigned char[BEHIND_BUFFER_BYTES];
  pthread_mutex_lock(&Lock);
  return made;
}

// Takes the lock and waits for a free slot: false, the lock given up, once
// a write has failed.
bool LockWithRoom() {
  pthread_mutex_lock(&Lock);
  while (Queued == SLOTS && FailedErrno == 0) {
    WakeWriter();
    pthread_cond_wait(&WorkDone, &Lock);
  }
  if (FailedErrno == 0)
    return true;
  UnlockTellingFailure();
  return false;
}

// With the lock held, given up: the thread touches no slot past the
// writes counted.
void QueueAndUnlock(int handle, unsigned char *bytes, std::size_t size,
                    const std::string &name) {
  PendingWrite &slot = Ring[(First + Queued) % SLOTS];
  slot.handle = handle;
  slot.bytes = bytes;
  slot.size = size;
  slot.name = name;
  ++Queued;
  if (Queued >= WAKE_AT)
    WakeWriter();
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
  if (!Running && !StartWriter())
    return WriteHandle(handle, bytes, size, name);
  while (size > 0) {
    if (!LockWithRoom())
      return;
    unsigned char *copy = SpareBuffer();
    pthread_mutex_unlock(&Lock);
    std::size_t part = size < COPIED_PART ? size : COPIED_PART;
    std::memcpy(copy, bytes, part);
    pthread_mutex_lock(&Lock);
    QueueAndUnlock(handle, copy, part, name);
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
  if (!Running && !StartWriter()) {
    WriteHandle(handle, buffer, size, name);
    return buffer;
  }
  if (size == 0 || !LockWithRoom())
    return buffer;
  unsigned char *next = SpareBuffer();
  QueueAndUnlock(handle, buffer, size, name);
  return ReadyForStores(next);
}

void GiveBackBuffer(unsigned char *buffer) {
  pthread_mutex_lock(&Lock);
  Spares[SpareCount++] = buffer;
  pthread_mutex_unlock(&Lock);
}

void WaitForWrites() {
  if (!Running)
    return;
  pthread_mutex_lock(&Lock);
  while (Queued > 0) {
    WakeWriter();
    pthread_cond_wait(&WorkDone, &Lock);
  }
  UnlockTellingFailure();
}

void StopWritingBehind() {
  if (!Running)
    return;
  pthread_mutex_lock(&Lock);
  Stopping = true;
  pthread_cond_signal(&WorkArrived);
  pthread_mutex_unlock(&Lock);
  pthread_join(Writer, nullptr);
  Running = false;
  Stopping = false;
  pthread_mutex_lock(&Lock);
  UnlockTellingFailure();
}
