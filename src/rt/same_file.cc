/*
 * Matches regular files by volume and index, else by location.
 */
#include "rt/same_file.h"

namespace tolvane {
namespace {

bool NumbersKnown(const FileIdentity& identity) {
  // One nonzero half suffices: index 0 with index_high 1 is known.
  return identity.volume != 0 && (identity.index != 0 || identity.index_high != 0);
}

}  // namespace

bool IsSameRegularFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.kind != FileKind::kRegularFile || b.kind != FileKind::kRegularFile) return false;
  if (NumbersKnown(a) && NumbersKnown(b)) {
    return a.volume == b.volume && a.index == b.index && a.index_high == b.index_high;
  }
  // Two empty locations would otherwise compare equal.
  return !a.location.empty() && a.location == b.location;
}

}  // namespace tolvane
