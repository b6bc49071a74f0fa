// The floor of a run: what replacing jwc_temp.txt costs with no rewrite
// at all. It reads the exchange file once, in the blocks quornel reads,
// and writes a new file of the size given in the blocks quornel writes,
// the two at once on two threads from 4 MiB (below that a thread costs
// more than the overlap gives), then renames the new file over the
// exchange file and closes the old one, whose pages the system frees then. Run in the
// directory of the drawing, as quornel is:
//
//   quornel_floor BYTES
//
// BYTES is the size of the new drawing (that of a real run's output), so
// that the floor writes as much as the run does. Figures only: the new
// file's bytes are blanks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = 128 << 10;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void readall(int fd) {
  std::vector<char> buf(kBlock);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) die("read");
    if (n == 0) return;
  }
}

void writeall(int fd, unsigned long long bytes) {
  const std::vector<char> buf(kBlock, ' ');
  while (bytes > 0) {
    const std::size_t n = bytes < kBlock ? static_cast<std::size_t>(bytes) : kBlock;
    const ssize_t w = ::write(fd, buf.data(), n);
    if (w <= 0) die("write");
    bytes -= static_cast<unsigned long long>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quornel_floor BYTES\n");
    return 2;
  }
  const unsigned long long bytes = std::strtoull(argv[1], nullptr, 10);
  const int in = ::open("jwc_temp.txt", O_RDONLY | O_CLOEXEC);
  if (in < 0) die("jwc_temp.txt");
  const int out = ::open("temp.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) die("temp.txt");
  struct stat st;
  if (::fstat(in, &st) != 0) die("jwc_temp.txt");
  if (st.st_size >= (4 << 20)) {
    std::thread reader(readall, in);
    writeall(out, bytes);
    reader.join();
  } else {
    readall(in);
    writeall(out, bytes);
  }
  if (::close(out) != 0) die("close");
  if (::rename("temp.txt", "jwc_temp.txt") != 0) die("rename");
  if (::close(in) != 0) die("close");  // the last reference: the old pages go
  return 0;
}
