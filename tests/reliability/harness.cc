#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/bytes.h"

extern char** environ;

namespace reliability {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The environment of a run: ours, with `extra` added; ASAN_OPTIONS entries
// are appended so that the test preset's options still hold.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& x : extra) {
    std::string key = x.substr(0, x.find('='));
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) {
      return e.size() > key.size() && e.compare(0, key.size(), key) == 0 && e[key.size()] == '=';
    });
    if (same == env.end()) {
      env.push_back(x);
    } else if (key == "ASAN_OPTIONS") {
      same->append(1, ':').append(x, key.size() + 1);
    } else {
      *same = x;
    }
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quornel-reliability-XXXXXX";
  if (!mkdtemp(tmpl.data())) fail("mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::optional<std::string> readfile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

void writefile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + path);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) fail("close " + path);
}

std::vector<std::string> listdir(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void emptydir(const std::string& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::uint64_t freebytes(const std::string& path) {
  struct statvfs s;
  if (statvfs(path.c_str(), &s) != 0) fail("statvfs " + path);
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

namespace {

std::string readall(int fd) {
  std::string data;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return data;
}

}  // namespace

Result runquornel(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  std::optional<std::chrono::nanoseconds> killafter) {
  // A run that is to be killed is started directly, so that the signal
  // reaches quornel; every other run through "peak", which reports the
  // peak memory of quornel alone. Everything the child needs is made before
  // the fork: after it, the child only duplicates descriptors, changes
  // directory and execs.
  std::vector<std::string> argv;
  if (!killafter) argv.emplace_back(QUORNEL_PEAK);
  argv.emplace_back(QUORNEL_EXE);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envv = environment(env);
  std::vector<char*> argp = pointers(argv), envp = pointers(envv);
  int out = memfd_create("quornel-stdout", MFD_CLOEXEC);
  int report = memfd_create("quornel-peak", MFD_CLOEXEC);
  if (out < 0 || report < 0) fail("memfd_create");
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull < 0) fail("open /dev/null");

  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (dup2(devnull, 0) < 0 || dup2(out, 1) < 0 || dup2(report, 3) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    execve(argp[0], argp.data(), envp.data());
    static const char msg[] = "reliability: cannot exec quornel\n";
    (void)!::write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  ::close(devnull);
  if (killafter) {
    std::this_thread::sleep_until(start + *killafter);
    ::kill(pid, SIGKILL);  // a child that has already ended is a zombie still: harmless
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  r.elapsed = std::chrono::steady_clock::now() - start;
  if (killafter) {
    if (WIFEXITED(status)) r.exitcode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  } else if (std::sscanf(readall(report).c_str(), "%d %d %ld", &r.exitcode, &r.signal,
                         &r.maxrsskb) != 3) {
    throw std::runtime_error("no report from " QUORNEL_PEAK);
  }
  r.out = readall(out);
  ::close(out);
  ::close(report);
  return r;
}

std::string sampledrawing(std::size_t bytes, std::uint64_t seed) {
  std::string d =
      "hs 1 1 2 0.5 1 1 1 1 1 1 1 1 1 1 1 10\r\n"
      "hcw 4 4 3 2.5 5 6 7 8 9 10\r\n"
      "hch 4 4 3 2.5 5 6 7 8 9 10\r\n"
      "hcd 2 2 1 0.5 1 1 1 1 1 1\r\n"
      "lg0\r\nly1\r\ncn1\r\n#\r\n";
  std::uint64_t x = seed;
  char line[160];
  while (d.size() < bytes) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;  // a plain LCG
    unsigned v = static_cast<unsigned>(x >> 33);
    switch (v % 8) {
      case 0: std::snprintf(line, sizeof line, "lg%X\r\n", v % 16); break;
      case 1: std::snprintf(line, sizeof line, "cn%u\r\n", 1 + v % 10); break;
      case 2:
        std::snprintf(line, sizeof line, "ch %u.5 %u %u 0 \"TEXT %u\r\n", v % 1000, v % 777,
                      8 + v % 50, v);
        break;
      case 3:
        std::snprintf(line, sizeof line, "cv -%u 2.25e1 0 %u \"\x82\xa0\x82\xa2\x83\x5c\r\n",
                      v % 300, 1 + v % 9);
        break;
      case 4: std::snprintf(line, sizeof line, "pl 1 2 3 4 %u 6\r\n", v); break;
      case 5: std::snprintf(line, sizeof line, "ci 10 20 %u\r\n", v % 99); break;
      case 6: std::snprintf(line, sizeof line, "ly%u\r\n", v % 8); break;
      default: std::snprintf(line, sizeof line, "-12.5 30 40 %u\r\n", v % 1000); break;
    }
    d += line;
  }
  return d;
}

std::string escaped(std::string_view s, std::size_t limit) {
  std::string e = quornel::testing::escaped(s.substr(0, limit));
  if (s.size() > limit) e += "...";
  return e;
}

}  // namespace reliability
