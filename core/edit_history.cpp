#include "core/edit_history.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/transaction.h"

namespace tessellor {

void EditHistory::SetLimit(std::size_t bytes) {
  limit_ = bytes;
  Trim();
}

void EditHistory::Clear() {
  steps_.clear();
  applied_ = 0;
  saved_ = 0;
  kept_ = 0;
  pending_.clear();
  pending_.shrink_to_fit();
  editing_ = false;
}

void EditHistory::DropRedo() {
  while (steps_.size() > applied_) {
    kept_ -= steps_.back().Bytes();
    steps_.pop_back();
  }
  // The saved state was among the steps cut off: nothing leads back to it.
  if (saved_ && *saved_ > applied_) saved_.reset();
}

void EditHistory::Trim() {
  while (kept_ > limit_ && !steps_.empty()) {
    if (applied_ == 0) {
      // Only undone steps are left: the latest of them goes first.
      kept_ -= steps_.back().Bytes();
      steps_.pop_back();
      if (saved_ && *saved_ > steps_.size()) saved_.reset();
      continue;
    }
    kept_ -= steps_.front().Bytes();
    steps_.pop_front();
    --applied_;
    if (saved_) {
      if (*saved_ == 0) saved_.reset();
      else --*saved_;
    }
  }
}

bool EditHistory::Record(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t head = static_cast<std::size_t>(
      std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(shorter), after.begin()).first -
      before.begin());
  if (head == before.size() && head == after.size()) return false;
  const std::size_t tail = static_cast<std::size_t>(
      std::mismatch(before.rbegin(), before.rbegin() + static_cast<std::ptrdiff_t>(shorter - head), after.rbegin())
          .first -
      before.rbegin());

  DropRedo();
  Step step;
  step.offset = head;
  step.lengthAfter = after.size();
  try {
    step.before.assign(before.begin() + static_cast<std::ptrdiff_t>(head),
                       before.end() - static_cast<std::ptrdiff_t>(tail));
    step.after.assign(after.begin() + static_cast<std::ptrdiff_t>(head),
                      after.end() - static_cast<std::ptrdiff_t>(tail));
  } catch (const std::bad_alloc&) {
    // No room to remember it: the steps before it cannot be reached any more.
    Clear();
    saved_.reset();
    return false;
  }
  kept_ += step.Bytes();
  steps_.push_back(std::move(step));
  ++applied_;
  Trim();
  return !steps_.empty();
}

bool EditHistory::Apply(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::vector<std::uint8_t>& from,
                        const std::vector<std::uint8_t>& to, std::size_t lengthFrom) {
  if (bytes.size() != lengthFrom || offset > bytes.size() || from.size() > bytes.size() - offset) return false;
  if (!from.empty() && std::memcmp(bytes.data() + offset, from.data(), from.size()) != 0) return false;
  try {
    // Room first, so that a failure leaves the bytes as they were.
    if (to.size() > from.size()) bytes.reserve(bytes.size() + (to.size() - from.size()));
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    if (to.size() >= from.size()) {
      std::copy(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(from.size()), at);
      bytes.insert(at + static_cast<std::ptrdiff_t>(from.size()), to.begin() + static_cast<std::ptrdiff_t>(from.size()),
                   to.end());
    } else {
      std::copy(to.begin(), to.end(), at);
      bytes.erase(at + static_cast<std::ptrdiff_t>(to.size()), at + static_cast<std::ptrdiff_t>(from.size()));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool EditHistory::UndoOn(std::vector<std::uint8_t>& bytes) {
  if (!CanUndo()) return false;
  const Step& step = steps_[applied_ - 1];
  if (!Apply(bytes, step.offset, step.after, step.before, step.lengthAfter)) return false;
  lastChange_ = {step.offset, step.offset + step.before.size()};
  --applied_;
  return true;
}

bool EditHistory::RedoOn(std::vector<std::uint8_t>& bytes) {
  if (!CanRedo()) return false;
  const Step& step = steps_[applied_];
  const std::size_t lengthBefore = step.lengthAfter - step.after.size() + step.before.size();
  if (!Apply(bytes, step.offset, step.before, step.after, lengthBefore)) return false;
  lastChange_ = {step.offset, step.offset + step.after.size()};
  ++applied_;
  return true;
}

void EditHistory::BeginEdit(const TransactionFile& transaction) {
  editing_ = false;
  try {
    pending_.assign(transaction.Buffer().begin(), transaction.Buffer().begin() + transaction.Length());
    editing_ = true;
  } catch (const std::bad_alloc&) {
    pending_.clear();
  }
}

bool EditHistory::EndEdit(const TransactionFile& transaction) {
  const std::span<const std::uint8_t> now(transaction.Buffer().data(),
                                          static_cast<std::size_t>(std::max(0, transaction.Length())));
  bool recorded = false;
  if (editing_) {
    recorded = Record(pending_, now);
  } else if (now.size() != pending_.size() || !std::equal(now.begin(), now.end(), pending_.begin())) {
    // The state before could not be copied: what came before cannot be undone.
    Clear();
    saved_.reset();
  }
  pending_.clear();
  pending_.shrink_to_fit();
  editing_ = false;
  return recorded;
}

int EditHistory::Move(TransactionFile& transaction, bool undo) {
  if (undo ? !CanUndo() : !CanRedo()) return 0;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.assign(transaction.Buffer().begin(), transaction.Buffer().begin() + std::max(0, transaction.Length()));
  } catch (const std::bad_alloc&) {
    transaction.ReportError("Error: malloc for buffer failed");
    return 0;
  }
  if (!(undo ? UndoOn(bytes) : RedoOn(bytes))) {
    transaction.ReportError(undo ? "Error: the transaction does not match the edit history.\nUnable to Undo"
                                 : "Error: the transaction does not match the edit history.\nUnable to Redo");
    Clear();
    saved_.reset();
    return 0;
  }
  return transaction.RestoreTransactionBuffer(std::move(bytes));
}

int EditHistory::Undo(TransactionFile& transaction) { return Move(transaction, true); }
int EditHistory::Redo(TransactionFile& transaction) { return Move(transaction, false); }

}  // namespace tessellor
