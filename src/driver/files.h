// Files of the run, opened in binary (the text-mode layer lies above): the
// lock that keeps a second run out of the directory, the exchange file
// opened once and read twice, the work file that is ours alone, and the one
// step that puts the work file in the exchange file's place. Every failure
// keeps the system's own code, and reason() gives its words ("No such file
// or directory"), for the line on standard error. Each platform has its own
// implementation of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/textio.h"

namespace quornel {

/// Holds the current directory for one run at a time: a second run that
/// asks for it waits until the first has ended. Where the file system has
/// no locks, the run goes on without one.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
  /// Waits for the lock and takes it. Returns false when the system could
  /// not lock the directory (the run then goes on unlocked).
  bool acquire();

 private:
  long long handle_ = -1;
};

/// What identifies a file and what a new file takes over from it.
struct FileFacts {
  std::uint64_t volume = 0, index = 0;  // device and inode, or volume serial and file index
  unsigned mode = 0600;                 // permission bits (POSIX); a new file's own by default
  long long user = -1, group = -1;      // owner (POSIX)
  bool bylink = false;                  // its name was a symbolic link to it (POSIX)
};

/// The exchange file: opened once, a regular file, read from the start as
/// often as it is rewound. Reads may come from another thread.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;
  /// Opens `path` for reading without ever blocking on it. Returns false
  /// when it cannot be opened or is no regular file (a FIFO, a device, a
  /// socket, a directory).
  bool open(const char* path);
  long long read(char* buf, std::size_t n) override;
  /// Goes back to the start of the file. Returns false when it cannot.
  bool rewind() override;
  /// Closes the file (a file held open cannot be replaced on Windows).
  void close();
  /// Identity, permission bits and owner, as they were at the open.
  const FileFacts& facts() const { return facts_; }
  /// The system's words for the last failure.
  std::string reason() const;

 private:
  long long handle_ = -1;
  long error_ = 0;
  FileFacts facts_;
};

/// The work file: created new and exclusively under its name, written from
/// the start, and removed again when it goes, unless replace() put it in
/// the exchange file's place or kept it beside a drawing it could not
/// replace. An interrupt before that removes it too.
class WorkFile : public ByteSink {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() override;
  /// Removes whatever stands under `path` as a name (a file, a link: never
  /// followed), then creates `path` new, with the permission bits and, where
  /// allowed, the owner of `like`. Returns false when the name cannot be
  /// removed or created, or when the new file is `like` itself.
  bool create(const char* path, const FileFacts& like);
  bool write(const char* buf, std::size_t n) override;
  /// Forces the contents to disk and closes the file. Returns false when
  /// either fails.
  bool commit();
  /// Puts the committed work file in the place of `to` in one atomic step,
  /// replacing it, and makes the change durable. Returns false when it
  /// fails: then `to` is as it was and the complete work file stays.
  bool replace(const char* to);
  /// The system's words for the last failure.
  std::string reason() const;

 private:
  long long handle_ = -1;
  const char* path_ = nullptr;  // set while the name is ours to remove
  long error_ = 0;
};

}  // namespace quornel
