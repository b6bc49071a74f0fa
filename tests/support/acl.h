// Test helper: extended attributes of a file, and a POSIX access ACL in
// the form the kernel stores as "system.posix_acl_access", so that a test
// can give a drawing rights beyond its mode bits without libacl. Linux
// alone.
#pragma once

#include <sys/xattr.h>

#include <cstddef>
#include <string>

namespace quornel::testing {

/// The ACL user::rw-, user:nobody(65534):rw-, group::r--, mask::rw-,
/// other::---: version 2, then 8-byte entries of tag, permissions and id,
/// little-endian. The owning group's own entry is narrower than the mask.
inline std::string nobodyacl() {
  auto entry = [](unsigned tag, unsigned perm, unsigned id) {
    std::string e(8, '\0');
    e[0] = static_cast<char>(tag);
    e[2] = static_cast<char>(perm);
    for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>((id >> (8 * i)) & 0xff);
    return e;
  };
  constexpr unsigned kAny = 0xffffffffu;  // the id of an entry that names none
  return std::string("\x02\0\0\0", 4) + entry(0x01, 6, kAny) + entry(0x02, 6, 65534) +
         entry(0x04, 4, kAny) + entry(0x10, 6, kAny) + entry(0x20, 0, kAny);
}

/// The value of the extended attribute `name` of `path`, or "<none>".
inline std::string xattrvalue(const char* path, const char* name) {
  char value[512];
  ssize_t n = ::getxattr(path, name, value, sizeof value);
  return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
}

}  // namespace quornel::testing
