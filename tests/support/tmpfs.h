// A small tmpfs for real faults: a full disk, a read-only medium.
#pragma once

#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

// A tmpfs mounted on a scratch directory for the test's lifetime.
class Tmpfs {
public:
  explicit Tmpfs(const std::string &options) {
    mounted_ =
        mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (mounted_)
      chmod(dir_.Path().c_str(), 0777);
  }
  ~Tmpfs() {
    if (mounted_)
      umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const ScratchDir &Dir() const { return dir_; }
  void MakeReadOnly() {
    mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
          nullptr);
  }

private:
  ScratchDir dir_;
  bool mounted_ = false;
};

#define REQUIRE_MOUNTED(fs)                                                    \
  if (!(fs).Mounted())                                                         \
  GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)"
