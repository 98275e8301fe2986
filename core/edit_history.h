// Undo and redo of a transaction's edits. Every edit builds a new buffer;
// the history keeps, per edit, only the bytes that changed: the common head
// and tail of the buffers before and after are cut off, and the two middles
// kept. Undo writes the old middle back, redo the new one, so the bytes come
// back exactly. The bytes kept are capped; the oldest steps go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessellor {

class TransactionFile;

class EditHistory {
 public:
  static constexpr std::size_t kDefaultLimitBytes = std::size_t{256} << 20;

  explicit EditHistory(std::size_t limitBytes = kDefaultLimitBytes) : limit_(limitBytes) {}

  // The most bytes the steps may keep; the oldest steps are dropped beyond it.
  void SetLimit(std::size_t bytes);
  std::size_t Limit() const { return limit_; }
  std::size_t KeptBytes() const { return kept_; }

  // Forgets every step: a transaction was opened or created, and its state
  // is the saved one.
  void Clear();

  // Records the step from `before` to `after`; nothing when they are equal.
  // Steps that were undone cannot be redone after it. True when recorded.
  bool Record(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

  bool CanUndo() const { return applied_ > 0; }
  bool CanRedo() const { return applied_ < steps_.size(); }
  std::size_t UndoCount() const { return applied_; }
  std::size_t RedoCount() const { return steps_.size() - applied_; }

  // Turns the bytes of the state after the step into the state before it
  // (redo: the other way). False, with `bytes` untouched, when there is no
  // step or the bytes are not the ones the step left (the transaction was
  // replaced outside the history).
  bool UndoOn(std::vector<std::uint8_t>& bytes);
  bool RedoOn(std::vector<std::uint8_t>& bytes);

  // Where the latest undo or redo changed the bytes: [first, last) in the
  // bytes it left (empty when it only took bytes out).
  std::pair<std::size_t, std::size_t> LastChange() const { return lastChange_; }

  // The state now is the one on disk (opened or saved).
  void MarkSaved() { saved_ = applied_; }
  // No state of the history is on disk (a transaction built from JSON).
  void ForgetSavedState() { saved_.reset(); }
  // Whether the state now is the saved one; false once the steps leading
  // back to it were dropped or cut off.
  bool AtSavedState() const { return saved_ && *saved_ == applied_; }

  // ---- over a transaction ----
  // Keeps a copy of the transaction's bytes before an edit.
  void BeginEdit(const TransactionFile& transaction);
  // Records the edit since BeginEdit; true when the bytes changed.
  bool EndEdit(const TransactionFile& transaction);
  // Undo or redo the latest step on the transaction and index it again.
  // 1 done, 0 not (reported when the transaction does not match the history).
  int Undo(TransactionFile& transaction);
  int Redo(TransactionFile& transaction);

 private:
  struct Step {
    std::size_t offset = 0;
    std::vector<std::uint8_t> before;  // the middle the edit replaced
    std::vector<std::uint8_t> after;   // the middle it wrote
    std::size_t lengthAfter = 0;       // the whole buffer's length after the edit
    std::size_t Bytes() const { return before.size() + after.size() + sizeof(Step); }
  };
  static bool Apply(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::vector<std::uint8_t>& from,
                    const std::vector<std::uint8_t>& to, std::size_t lengthFrom);
  void DropRedo();
  void Trim();
  int Move(TransactionFile& transaction, bool undo);

  std::deque<Step> steps_;
  std::size_t applied_ = 0;  // steps_[0, applied_) are done, the rest undone
  std::optional<std::size_t> saved_ = 0;
  std::size_t kept_ = 0;
  std::size_t limit_;
  std::vector<std::uint8_t> pending_;  // the bytes before the edit under way
  bool editing_ = false;
  std::pair<std::size_t, std::size_t> lastChange_{0, 0};
};

}  // namespace tessellor
