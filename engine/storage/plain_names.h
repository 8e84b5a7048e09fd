// Names of tables, fields and databases compared letter case aside, as the collation compares
// them, but without the collation when both names are plain.
//
// A plain name holds ASCII letters, digits and "_" alone, as nearly every stored name does. Each
// of those characters weighs on its own in the collation and differs from its other case only by
// case, so two plain names are the same text exactly when their bytes are equal once upper-cased.
// The opens of tables compare such names many times over (field names pairwise, the lock file's
// list, the database's kind), where the collation cost more than the rest of the open.
#pragma once

#include <string>
#include <string_view>

namespace qdb {

// The name upper-cased into key when it is plain; false, with key emptied, otherwise.
bool PlainNameKey(std::string_view name, std::string& key);

// SameAnsiText(a, b), which answers plain names without the collation itself.
bool SameNameText(std::string_view a, std::string_view b);

// CompareFileEntryName(a, b): -1, 0 or 1. Without the collation when both trimmed names are
// plain paths, of ASCII letters, digits and "_", ".", "/", "-" alone: each of those weighs on its
// own, one weight per character whatever its case, so such names order as the sequences of their
// characters' ranks, a name before every longer name it begins. The ranks are the collation's own
// order of those characters.
int ComparePathNames(std::string_view a, std::string_view b);

}  // namespace qdb
