// The class library's ordered list of owned records (TList).
//
// A TList owns what it holds through an owning pointer type, std::unique_ptr
// by default or std::shared_ptr where others may keep weak references to the
// records. Items hands out plain pointers for use; an index outside the list
// raises EListError naming that index, and changes nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vcl/SysUtils.h"

namespace rupomo {

template <class T, class Owner = std::unique_ptr<T>>
class TList {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  // Releases the records from the last index down to index 0.
  ~TList() { Clear(); }

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }

  T* Items(std::int32_t index) const { return Holder(index).get(); }

  // The owning pointer itself, for callers that hand out weak references.
  const Owner& Holder(std::int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
  }

  // Appends and returns the new index. On failure (no memory) the list is
  // unchanged and the item, not appended, is released.
  std::int32_t Add(Owner item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }

  // Removes the record at index and releases it.
  void Delete(std::int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
  }

  // Removes and releases every record from index first on for which dead
  // returns true, keeping the order of the others. One pass over the list.
  template <class Predicate>
  void DeleteIf(std::int32_t first, Predicate dead) {
    if (first < 0 || first > Count()) return;
    const auto kept = std::remove_if(items_.begin() + first, items_.end(),
                                     [&dead](const Owner& item) { return dead(*item); });
    items_.erase(kept, items_.end());
  }

  // Releases the records from the last index down to index 0.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }

 private:
  void CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
  }

  std::vector<Owner> items_;
};

}  // namespace rupomo
