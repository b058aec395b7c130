/*
 * Packs each definition into a growing text block and finds it again through a hash table with
 * linear probing, where a slot holds only a few hash bits and the definition's location. `define`
 * grows the table if needed, probes for the key, and either fails with both lines or lets `store`
 * append the bytes; `find` probes the same way and unpacks what it hits. Full keys exist only in
 * the blocks, so probing, growing and comparing registers all read them back through `entry_at`.
 * That makes the byte order written by `store` and read by `entry_at` one format: change both
 * together.
 */
#include "dump/definitions.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "sql/format.h"

namespace kt {

namespace {

// Blocks grow from the first size, doubling, to the most; a definition larger than a block
// gets one of its own.
constexpr size_t kFirstBlockBytes = 256;
// Tied to `kPlaceBits`: a definition is added only to a block shorter than this, so its start is
// at most 65535 and fits 16 bits.
constexpr size_t kMostBlockBytes = size_t{1} << 16;

// A slot: the high 16 bits of the key's hash, the block (plus one) in the next 32 bits, the
// place in the block in the low 16 bits (a definition starts below 64 KiB in its block).
constexpr uint64_t kPlaceBits = 16;
constexpr uint64_t kBlockBits = 32;
constexpr uint64_t kTagShift = kPlaceBits + kBlockBits;

// Shifting down and back up clears the low 48 bits, leaving room to OR in the location `store`
// returns.
uint64_t tag_of(uint64_t hash) {
  return hash >> kTagShift << kTagShift;
}

bool tags_match(uint64_t slot, uint64_t hash) {
  return (slot >> kTagShift) == (hash >> kTagShift);
}

// Multiplying after each part makes the order count, so swapping schema and name changes the hash.
// The final shift mixes high bits into the low ones, which choose the slot, while the top 16
// become the tag.
uint64_t key_hash(const DefinitionKey& key) {
  const std::hash<std::string_view> hash;
  uint64_t h = static_cast<uint64_t>(key.space) + 1;
  for (std::string_view part : {key.schema, key.name, key.detail}) {
    h = (h ^ hash(part)) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
  }
  return h;
}

// Must agree with `put_varint`, since `store` reserves space by it: 127 takes one byte, 300 takes
// two.
size_t varint_size(uint64_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

void put_varint(std::string& out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>((value & 0x7f) | 0x80));
  out.push_back(static_cast<char>(value));
}

// Reads the low seven bits first and leaves `at` after the last byte. For 300 the bytes are 0xAC
// 0x02: 44, plus 2 << 7 = 256. There is no length limit, so `at` must stand at the start of a
// number `put_varint` wrote.
uint64_t get_varint(const char*& at) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= uint64_t{byte & 0x7fu} << shift;
    if (byte < 0x80) return value;
  }
}

std::string_view get_part(const char*& at) {
  const size_t size = get_varint(at);
  const std::string_view part(at, size);
  at += size;
  return part;
}

// How a message names the object of `key`.
std::string shown(const DefinitionKey& key) {
  switch (key.space) {
    case Namespace::kSchema:
    case Namespace::kExtension:
      return quote_ident(key.name);
    case Namespace::kFunction:
    case Namespace::kProcedure:
    case Namespace::kAggregate:
      return fmt::format("{}({})", qualified_name(key.schema, key.name), key.detail);
    // An operator's symbol is not an identifier, so it is shown without quoting.
    case Namespace::kOperator:
      return fmt::format("{}.{} ({})", quote_ident(key.schema), key.name, key.detail);
    case Namespace::kCast:
      return fmt::format("({} AS {})", key.name, key.detail);
    case Namespace::kTrigger:
    case Namespace::kRule:
    case Namespace::kPolicy:
      return fmt::format("{} on {}", quote_ident(key.name), qualified_name(key.schema, key.detail));
    default:
      return qualified_name(key.schema, key.name);
  }
}

// The kind with its article: "a table", "an index".
std::string with_article(DefinitionKind kind) {
  const std::string_view what = definition_kind_name(kind);
  const bool vowel = std::string_view("aeiou").find(what.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", what);
}

}  // namespace

std::string_view definition_kind_name(DefinitionKind kind) {
  switch (kind) {
    case DefinitionKind::kSchema: return "schema";
    case DefinitionKind::kExtension: return "extension";
    case DefinitionKind::kTable: return "table";
    case DefinitionKind::kView: return "view";
    case DefinitionKind::kMaterializedView: return "materialized view";
    case DefinitionKind::kSequence: return "sequence";
    case DefinitionKind::kIndex: return "index";
    case DefinitionKind::kType: return "type";
    case DefinitionKind::kDomain: return "domain";
    case DefinitionKind::kFunction: return "function";
    case DefinitionKind::kProcedure: return "procedure";
    case DefinitionKind::kAggregate: return "aggregate";
    case DefinitionKind::kCollation: return "collation";
    case DefinitionKind::kStatisticsObject: return "statistics object";
    case DefinitionKind::kTextSearchDictionary: return "text search dictionary";
    case DefinitionKind::kTextSearchConfiguration: return "text search configuration";
    case DefinitionKind::kOperator: return "operator";
    case DefinitionKind::kCast: return "cast";
    case DefinitionKind::kTrigger: return "trigger";
    case DefinitionKind::kRule: return "rule";
    case DefinitionKind::kPolicy: return "policy";
  }
  return "object";
}

// A definition as it is packed: the line, the kind, the position, the namespace, then the
// schema, name, detail and table, each its size and its bytes (sizes and numbers as base-128
// varints).
struct DumpDefinitions::Entry {
  // The text in both members is views into the block, not copies.
  DefinitionKey key;
  Definition definition;
};

DumpDefinitions::Entry DumpDefinitions::entry_at(uint64_t slot) const {
  // The mask drops the tag and the subtraction undoes the plus one: low bits 0x20040 mean block
  // index 1, place 64. A free slot (0) must not get here, as its index would wrap around.
  const std::string& block = blocks_[((slot >> kPlaceBits) & ((uint64_t{1} << kBlockBits) - 1)) - 1];
  const char* at = block.data() + (slot & ((uint64_t{1} << kPlaceBits) - 1));
  Entry entry{};
  entry.definition.line = get_varint(at);
  entry.definition.kind = static_cast<DefinitionKind>(*at++);
  entry.definition.position = get_varint(at);
  entry.key.space = static_cast<Namespace>(*at++);
  entry.key.schema = get_part(at);
  entry.key.name = get_part(at);
  entry.key.detail = get_part(at);
  entry.definition.table = get_part(at);
  return entry;
}

// The slot that holds `key`, or the free one where it would go.
uint64_t DumpDefinitions::find_slot(const DefinitionKey& key, uint64_t hash) const {
  // Needs a table with at least one free slot: the mask is wrong for an empty table, and a search
  // for an absent key ends only at a free slot.
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    // A differing tag rules the key out without unpacking it. Equal tags prove nothing, so the
    // whole key is compared below.
    if (!tags_match(slot, hash)) continue;
    const DefinitionKey found = entry_at(slot).key;
    if (found.space == key.space && found.schema == key.schema && found.name == key.name &&
        found.detail == key.detail)
      return i;
  }
}

// Doubles the table (16 slots at first), at most three quarters full.
void DumpDefinitions::grow() {
  std::vector<uint64_t> old(std::max<size_t>(16, 2 * slots_.size()), 0);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    // The slot keeps only the top 16 bits of the hash, too few to place it, so the hash is worked
    // out again from the packed key. The keys are already distinct, so the first free slot will
    // do.
    const uint64_t hash = key_hash(entry_at(slot).key);
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Packs the definition at the end of the last block (or a new one) and gives its slot, but for
// the hash's bits.
uint64_t DumpDefinitions::store(const DefinitionKey& key, const Definition& definition) {
  // The two single bytes are the kind and the namespace. The sum must cover everything appended
  // below, or the block could reallocate and leave views that `find` gave dangling.
  size_t bytes = varint_size(definition.line) + 1 + varint_size(definition.position) + 1;
  for (std::string_view part : {key.schema, key.name, key.detail, definition.table})
    bytes += varint_size(part.size()) + part.size();
  // The size test also closes an oversized block to further definitions, even if its string has
  // capacity to spare.
  if (blocks_.empty() || blocks_.back().size() >= kMostBlockBytes ||
      blocks_.back().capacity() - blocks_.back().size() < bytes) {
    const size_t next =
        blocks_.empty() ? kFirstBlockBytes : std::min(kMostBlockBytes, 2 * blocks_.back().capacity());
    // Adding a block may move the strings themselves, but a reserved buffer of 256 bytes or more
    // is on the heap and changes hands without moving its text.
    blocks_.emplace_back().reserve(std::max(next, bytes));
  }
  std::string& block = blocks_.back();
  const size_t place = block.size();
  put_varint(block, definition.line);
  block.push_back(static_cast<char>(definition.kind));
  put_varint(block, definition.position);
  block.push_back(static_cast<char>(key.space));
  for (std::string_view part : {key.schema, key.name, key.detail, definition.table}) {
    put_varint(block, part.size());
    block.append(part);
  }
  // The block count is the last block's index plus one, so even the first definition, at place 0,
  // gives a nonzero slot.
  return (uint64_t{blocks_.size()} << kPlaceBits) | place;
}

Result<void> DumpDefinitions::define(const DefinitionKey& key, const Definition& definition) {
  // Comes before the probe because growing changes slot positions. With 16 slots the twelfth
  // definition still fits (48 > 48 is false); the thirteenth doubles the table to 32.
  if (4 * (count_ + 1) > 3 * slots_.size()) grow();
  const uint64_t hash = key_hash(key);
  const uint64_t at = find_slot(key, hash);
  if (slots_[at] != 0) {
    const Definition first = entry_at(slots_[at]).definition;
    if (first.kind == definition.kind)
      return failf("the dump defines the {} {} twice: at line {} and at line {}", definition_kind_name(first.kind),
                   excerpt(shown(key)), first.line, definition.line);
    return failf("the dump defines {} twice: as {} at line {} and as {} at line {}", excerpt(shown(key)),
                 with_article(first.kind), first.line, with_article(definition.kind), definition.line);
  }
  slots_[at] = store(key, definition) | tag_of(hash);
  ++count_;
  return {};
}

std::optional<Definition> DumpDefinitions::find(const DefinitionKey& key) const {
  // Also covers a register never filled or just cleared, which has no slots to probe.
  if (count_ == 0) return std::nullopt;
  const uint64_t slot = slots_[find_slot(key, key_hash(key))];
  if (slot == 0) return std::nullopt;
  return entry_at(slot).definition;
}

void DumpDefinitions::clear() {
  // Swapping with an empty vector releases the capacity, which `clear()` on the vector would keep.
  std::vector<std::string>().swap(blocks_);
  std::vector<uint64_t>().swap(slots_);
  count_ = 0;
}

bool DumpDefinitions::operator==(const DumpDefinitions& other) const {
  if (count_ != other.count_) return false;
  // Slot order depends on insertion order, so each key is looked up in the other register. With
  // equal counts and unique keys, one direction is enough.
  for (uint64_t slot : slots_) {
    if (slot == 0) continue;
    const Entry entry = entry_at(slot);
    const std::optional<Definition> theirs = other.find(entry.key);
    if (!theirs || theirs->kind != entry.definition.kind || theirs->position != entry.definition.position ||
        theirs->table != entry.definition.table)
      return false;
  }
  return true;
}

}  // namespace kt
