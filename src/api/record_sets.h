// Record sets numbered by owner name and type, for the code that groups the records of a zone and
// of a file by set: the plan of an apply and the checks of the zone it would leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::api {

// A type as sets are keyed: in capitals (ASCII without a detour through Unicode).
std::string typeKey(std::string_view type);

// The types in capitals, each once, sorted: a set is keyed by its name and its type's place in
// this list, which keeps the working data small for zones of many thousand records.
class TypeTable {
 public:
  void note(std::string_view type);
  // After the last note().
  void sort();
  // The id of a type that was noted.
  uint32_t id(std::string_view type) const;
  const std::string& name(uint32_t id) const { return types_[id]; }

 private:
  std::vector<std::string> types_;
};

inline constexpr uint32_t kNoSet = UINT32_MAX;

// Numbers record sets as they first come, by name (as DNS compares names: "WWW" is "www") and
// type id; a set keeps the spelling of its first record. The numbers sit in an open-addressing
// table of half again as many slots as there can be sets, so that it is never more than two
// thirds full: nothing is allocated per set, which keeps a zone of many thousand records small.
// The names are not copied: they must outlive the numbers.
class SetNumbers {
 public:
  struct Key {  // 16 bytes: there is one for every set
    const char* data;
    uint32_t size;
    uint32_t type;
    std::string_view name() const { return {data, size}; }
    bool operator==(const Key& k) const;
  };

  // `most`: how many sets there can be; `likely`: how many there mostly are.
  SetNumbers(size_t most, size_t likely);

  // The number of the set of `name` and `type`, counting one more record in it.
  uint32_t add(std::string_view name, uint32_t type);
  // The number of the set of `name` and `type`, or kNoSet when none was added. Before seal().
  uint32_t find(std::string_view name, uint32_t type) const;

  // Once every record is in: the table goes, the keys and counts stay.
  void seal() { std::vector<uint32_t>().swap(table_); }
  size_t size() const { return keys_.size(); }
  const Key& key(size_t set) const { return keys_[set]; }
  const std::vector<uint32_t>& counts() const { return counts_; }

 private:
  // The slot of `key`: the one that holds its set, else the empty one where it would go.
  size_t slotOf(const Key& key) const;

  std::vector<uint32_t> table_;
  std::vector<Key> keys_;
  std::vector<uint32_t> counts_;
};

}  // namespace korvath::api
