// FamilyCursors: the one module-global table object of each exported family.
#pragma once

#include <memory>

namespace ziriz {

// The families, in the order in which dbClose releases their cursors.
enum class Family {
  kAddGroup,
  kAddress,
  kBoardGroup,
  kMail,
  kBoard,
  kDiary,
  kGroup,
  kMailFolder,
  kMemo,
  kRoomList,
  kRoom,
  kSchedule,
  kStatusList,
  kStatus,
  kSystem,
  kTask,
  kUser,
  kCount
};

// What dbClose needs of every FamilyCursor, whatever its table class.
class FamilyCursorBase {
 public:
  // Closes the object through its class's close when it is open, releases it
  // and clears the cursor.
  virtual void dispose() = 0;

 protected:
  explicit FamilyCursorBase(Family family);
  ~FamilyCursorBase() = default;
};

// Disposes of every FamilyCursor in the order of Family (dbClose).
void release_family_cursors();

// The FamilyCursor of one family, holding at most one object of class T (a
// table class with IsOpen() and a close operation Close()).
template <class T>
class FamilyCursor final : public FamilyCursorBase {
 public:
  explicit FamilyCursor(Family family) : FamilyCursorBase(family) {}

  // The object, or null while the cursor is empty.
  T* get() const { return object_.get(); }
  // The object when it exists and is open, else null: the check that every
  // entry point but the open makes first.
  T* open_object() const { return object_ && object_->IsOpen() ? object_.get() : nullptr; }
  // Disposes of an earlier object and makes a new one, closed.
  T& renew() {
    dispose();
    object_ = std::make_unique<T>();
    return *object_;
  }
  void dispose() override {
    if (object_ && object_->IsOpen()) object_->Close();
    object_.reset();
  }

 private:
  std::unique_ptr<T> object_;
};

}  // namespace ziriz
