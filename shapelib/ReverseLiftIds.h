#pragma once
// Lift ids that stand for another lift's line travelled backwards: the
// scene's list ZVM/REVERSE_LIFT_ID of texts "a-b" makes id a name lift b,
// ridden from its top to its bottom. The layer tree looks every shape id up
// through this table, and the ski-pass animation reads the direction from it.
//
//   zvm::ReverseLiftTable table = zvm::parseReverseLiftIds(); // 901-12
//   zvm::reverseLiftLookup(table, 901); // (12, false): lift 12, backwards
//   zvm::reverseLiftLookup(table, 12);  // (12, true)

#include <map>
#include <utility>

namespace zvm {

// Reverse id -> (lift id, forward); every parsed entry is backwards.
using ReverseLiftTable = std::map<unsigned, std::pair<unsigned, bool>>;

// Reads ZVM/REVERSE_LIFT_ID: entries of exactly two non-empty pieces
// around "-" are kept (a later one for the same id wins), others are
// skipped. An entry with a piece that is not a number ("901->12") is
// skipped with a warning that quotes it; the other entries still count.
ReverseLiftTable parseReverseLiftIds();
// The table's (lift id, false) for a listed id, else (id, true).
std::pair<unsigned, bool> reverseLiftLookup(const ReverseLiftTable& table, unsigned id);

} // namespace zvm
