// The list fields of a record that is being read, gathered apart until its element closes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace korvath::api {

// The entries of a record's list fields while the record's element is open, gathered in chunks
// that never move, then moved into each list in one allocation of the exact size when the
// element closes: a zone of 80,000 records is held once, never twice over as a vector that
// doubles holds it for a moment.
class PendingLists {
 public:
  // A new entry at the end of `list`, which it reaches at flush().
  template <class T>
  T& add(std::vector<T>& list) {
    for (auto& p : lists_) {
      if (p->list == &list) return static_cast<Of<T>*>(p.get())->add();
    }
    lists_.push_back(std::make_unique<Of<T>>(list));
    return static_cast<Of<T>*>(lists_.back().get())->add();
  }

  void flush() {
    for (auto& p : lists_) p->flush();
    lists_.clear();
  }

 private:
  struct Base {
    explicit Base(void* l) : list(l) {}
    virtual ~Base() = default;
    virtual void flush() = 0;
    void* list;
  };

  template <class T>
  struct Of final : Base {
    static constexpr size_t kFirst = 16, kMost = 4096;  // entries in a chunk

    explicit Of(std::vector<T>& l) : Base(&l) {}
    T& add() {
      if (chunks.empty() || chunks.back().size() == chunks.back().capacity()) {
        chunks.emplace_back().reserve(std::clamp(count, kFirst, kMost));
      }
      ++count;
      return chunks.back().emplace_back();
    }
    void flush() override {
      auto& into = *static_cast<std::vector<T>*>(list);
      into.reserve(into.size() + count);
      for (auto& chunk : chunks) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(into));
        std::vector<T>().swap(chunk);  // freed as soon as it is moved
      }
      chunks.clear();
      count = 0;
    }

    std::vector<std::vector<T>> chunks;
    size_t count = 0;
  };

  std::vector<std::unique_ptr<Base>> lists_;
};

}  // namespace korvath::api
