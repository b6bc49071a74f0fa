// quornel.exe: gives every text record of the host's exchange file one new
// text. See run.h for the sequence and README.md for the command line.
#include <string>
#include <vector>

#include "driver/run/run.h"
#include "driver/words/win32/arguments.h"

// Windows gives the command line in UTF-16 too: read so, it is the same
// whatever the system's code page, and each argument becomes Shift-JIS
// here, as the drawing wants it.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string>& args = quornel::sjisarguments(argc, argv);
  std::vector<const char*> plain;
  for (const std::string& a : args) plain.push_back(a.c_str());
  plain.push_back(nullptr);
  return quornel::runcommand(argc, plain.data());
}
