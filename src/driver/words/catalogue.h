// The catalogues that an executable carries built in (Windows): each
// po/<language>.po as a table, made at build time by
// cmake/pocatalogue.cmake into "quornel_catalogues.inc", which defines
// kCatalogues.
#pragma once

#include <cstddef>

namespace quornel {

struct CatalogueEntry {
  const char* key;    // the English text, "context\4english" with a context
  const char* one;    // its translation, or the first form for a count
  const char* other;  // the second form for a count, or nullptr
};

struct Catalogue {
  const char* language;  // ISO 639 code, as the file po/<code>.po
  const CatalogueEntry* entries;
  std::size_t count;
};

}  // namespace quornel
