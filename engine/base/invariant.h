// QDB_INVARIANT: a check of one of the engine's own invariants (a pin count, a journal's depth, a
// B-tree page's slot area), for the builds that look for faults of the engine itself.
//
// It is compiled in where QDB_CHECK_INVARIANTS is defined: the sanitizer build (QDB_SANITIZE) and
// a Debug build. There a broken invariant prints what broke and where, and stops the process: the
// state it guards is already wrong, and going on could write it to a file. Elsewhere the check
// costs nothing and its condition is never evaluated, so a condition must have no effect of its
// own. Damaged data is never an invariant: a file's contents are checked, and refused by name,
// in every build.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qdb {

[[noreturn]] inline void InvariantBroken(const char* condition, const char* what, const char* file,
                                         int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, what, condition);
  std::abort();
}

}  // namespace qdb

#if defined(QDB_CHECK_INVARIANTS)
#define QDB_INVARIANT(condition, what) \
  ((condition) ? static_cast<void>(0)  \
               : ::qdb::InvariantBroken(#condition, what, __FILE__, __LINE__))
#else
#define QDB_INVARIANT(condition, what) static_cast<void>(sizeof(!(condition)))
#endif
