// Files of the run, opened in binary (the text-mode layer lies above), and
// the one step that puts the rewritten file in the exchange file's place.
// Each platform has its own implementation of this header.
#pragma once

#include <cstddef>

#include "exchange/textio.h"

namespace quornel {

/// An existing file, read from the start.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;
  /// Opens `path` for reading. Returns false when it cannot be opened.
  bool open(const char* path);
  long long read(char* buf, std::size_t n) override;
  /// Goes back to the first byte (a huge saved token is read again).
  bool rewind() override;

 private:
  long long handle_ = -1;
};

/// A file created, or emptied when it exists, and written from the start.
class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;
  /// Creates or empties `path`. Returns false when it cannot be opened.
  bool create(const char* path);
  bool write(const char* buf, std::size_t n) override;
  /// Forces the contents to disk and closes the file. Returns false when
  /// either fails.
  bool commit();

 private:
  long long handle_ = -1;
};

/// Puts the file `from` in the place of `to` in one atomic step, replacing
/// it, and makes the change durable. Returns false when it fails, and then
/// `to` is as it was.
bool replacefile(const char* from, const char* to);

/// Removes `path`, if it can.
void removefile(const char* path);

}  // namespace quornel
