/*
 * Gets the values after one line by running a record pass over that line alone.
 */
#include "parallel/guess.h"

namespace quornel {

Values withline(const Settings& settings, std::string_view text, std::size_t line, Values v) {
  const std::size_t nl = text.find('\n', line);
  TextReader in(text.substr(line, nl == std::string_view::npos ? nl : nl + 1 - line));
  StringSink sink;
  TextWriter out(sink, 64);
  RecordPass p(in, out, settings);
  p.values = v;
  p.record();
  return p.values;
}

}  // namespace quornel
