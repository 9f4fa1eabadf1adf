#include "frame/owner_identity.h"

#include <optional>

#include "base/sjis.h"
#include "frame/data_location.h"

namespace ziriz {

std::string owner_key(std::string_view owner) {
  std::optional<std::string_view> board = board_of_owner(owner);
  std::string key(1, board ? 'B' : 'U');
  std::string folded;
  fold_text(board.value_or(owner), folded);
  return key + folded;
}

}  // namespace ziriz
