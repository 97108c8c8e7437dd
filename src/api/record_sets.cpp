/*
 * Turns record types into small ids and numbers record sets by name and type id. Types must all be
 * noted and then sorted before an id is asked for. add() and find() share one probe of the table,
 * so both agree on which names and types are the same set.
 */
#include "api/record_sets.h"

#include <algorithm>
#include <utility>

#include "api/names.h"
#include "text/utf8.h"

namespace korvath::api {

std::string typeKey(std::string_view type) {
  std::string key(type);
  for (char& c : key) {
    // Converts the untouched argument, not the key that may be half changed by now.
    if (static_cast<unsigned char>(c) >= 0x80) return text::toUpper(type);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void TypeTable::note(std::string_view type) {
  std::string key = typeKey(type);
  if (std::find(types_.begin(), types_.end(), key) == types_.end()) {
    types_.push_back(std::move(key));
  }
}

void TypeTable::sort() { std::sort(types_.begin(), types_.end()); }

uint32_t TypeTable::id(std::string_view type) const {
  // The place in the sorted list is the id, so a type noted after sort() would break the search.
  return static_cast<uint32_t>(std::lower_bound(types_.begin(), types_.end(), typeKey(type)) -
                               types_.begin());
}

bool SetNumbers::Key::operator==(const Key& k) const {
  return type == k.type && sameName(name(), k.name());
}

SetNumbers::SetNumbers(size_t most, size_t likely) {
  size_t slots = 16;
  while (slots < most * 3 / 2) slots *= 2;
  table_.assign(slots, kNoSet);
  keys_.reserve(likely);
  counts_.reserve(likely);
}

size_t SetNumbers::slotOf(const Key& key) const {
  // The slot count is a power of two, so the mask stands in for a modulo.
  const size_t mask = table_.size() - 1;
  size_t slot = (nameHash(key.name()) * 31 + key.type) & mask;
  while (table_[slot] != kNoSet && !(keys_[table_[slot]] == key)) slot = (slot + 1) & mask;
  return slot;
}

uint32_t SetNumbers::add(std::string_view name, uint32_t type) {
  const Key key{name.data(), static_cast<uint32_t>(name.size()), type};
  const size_t slot = slotOf(key);
  if (table_[slot] == kNoSet) {
    // The new number is the index the key gets from the push below.
    table_[slot] = static_cast<uint32_t>(keys_.size());
    keys_.push_back(key);
    counts_.push_back(0);
  }
  ++counts_[table_[slot]];
  return table_[slot];
}

uint32_t SetNumbers::find(std::string_view name, uint32_t type) const {
  return table_[slotOf(Key{name.data(), static_cast<uint32_t>(name.size()), type})];
}

}  // namespace korvath::api
