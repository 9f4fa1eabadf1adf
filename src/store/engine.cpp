// What every engine does unless it does better.
#include "store/engine.h"

#include "store/kept_rename.h"

namespace ziriz::store {

bool Engine::rename_owner(const RenameOfRow& row, RenameHost& host) { return kept_rename_owner(*this, row, host); }

RenameRecovery Engine::finish_interrupted_rename(RenameHost& host, int patience_ms) {
  return kept_finish_interrupted_rename(*this, host, patience_ms);
}

}  // namespace ziriz::store
