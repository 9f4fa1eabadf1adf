#include "store/connection.h"

namespace ziriz::store {

Connection::Unit::Unit(Connection& connection) : connection_(connection), outermost_(connection.unit_depth_ == 0) {
  if (outermost_) connection_.begin_unit();
  ++connection_.unit_depth_;
}

Connection::Unit::~Unit() {
  --connection_.unit_depth_;
  if (outermost_ && !done_) connection_.rollback_unit();
}

void Connection::Unit::commit() {
  if (outermost_ && !done_) {
    done_ = true;  // a failed commit leaves nothing to roll back here
    try {
      connection_.commit_unit();
    } catch (...) {
      connection_.rollback_unit();
      throw;
    }
  }
  done_ = true;
}

}  // namespace ziriz::store
