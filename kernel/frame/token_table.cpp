#include "kernel/frame/token_table.h"

#include "kernel/frame/frame_routines.h"

namespace zel44::frame {
namespace {

// A token is the slot's number + 1 in its low half and the table's generation
// at the issue in its high half.
constexpr ULONG kSlotBits = 16;
// 65535 serves both as the mask for the low half and as the highest slot number that fits in it.
constexpr ULONG kMaxSlots = (1u << kSlotBits) - 1;
constexpr ULONG kFirstCapacity = 16;

Token32 make_token(ULONG slot, USHORT generation) {
  return (static_cast<Token32>(generation) << kSlotBits) | (slot + 1);
}

TokenEntry* entry_of(TokenTable* table, Token32 token) {
  const ULONG slot = (token & kMaxSlots);
  if (token == kNoToken || slot == 0 || slot > table->capacity) {
    return nullptr;
  }
  TokenEntry* entry = &table->entries[slot - 1];
  return entry->token == token ? entry : nullptr;
}

bool grow(TokenTable* table) {
  if (table->capacity >= kMaxSlots) {
    return false;
  }
  ULONG capacity = table->capacity == 0 ? kFirstCapacity : table->capacity * 2;
  if (capacity > kMaxSlots) {
    capacity = kMaxSlots;
  }
  auto* entries = static_cast<TokenEntry*>(AllocateMemory(capacity * sizeof(TokenEntry)));
  if (entries == nullptr) {
    return false;
  }
  if (table->entries != nullptr) {
    RtlCopyMemory(entries, table->entries, table->capacity * sizeof(TokenEntry));
    void* old = table->entries;
    ReleaseMemory(&old);
  }
  table->entries = entries;
  table->capacity = capacity;
  return true;
}

// With the lock held: the storage goes back once nothing lives in it.
void shrink_when_empty(TokenTable* table) {
  if (table->live == 0 && table->entries != nullptr) {
    void* old = table->entries;
    ReleaseMemory(&old);
    table->entries = nullptr;
    table->capacity = 0;
  }
}

}  // namespace

Token32 issue_token(TokenTable* table, PVOID object, const void* owner) {
  core::SpinLockHold hold(&table->lock);
  if (table->live == table->capacity && !grow(table)) {
    return kNoToken;
  }
  for (ULONG slot = 0; slot < table->capacity; ++slot) {
    TokenEntry& entry = table->entries[slot];
    if (entry.token != kNoToken) {
      continue;
    }
    entry.generation = ++table->generation;
    entry.token = make_token(slot, entry.generation);
    entry.object = object;
    entry.owner = owner;
    ++table->live;
    return entry.token;
  }
  return kNoToken;
}

PVOID look_up_token(TokenTable* table, Token32 token, const void* owner) {
  core::SpinLockHold hold(&table->lock);
  const TokenEntry* entry = entry_of(table, token);
  return entry != nullptr && entry->owner == owner ? entry->object : nullptr;
}

PVOID look_up_token_and_owner(TokenTable* table, Token32 token, const void** owner) {
  core::SpinLockHold hold(&table->lock);
  const TokenEntry* entry = entry_of(table, token);
  *owner = entry != nullptr ? entry->owner : nullptr;
  return entry != nullptr ? entry->object : nullptr;
}

const void* token_owner(TokenTable* table, Token32 token) {
  const void* owner = nullptr;
  look_up_token_and_owner(table, token, &owner);
  return owner;
}

bool retire_token(TokenTable* table, Token32 token, const void* owner) {
  core::SpinLockHold hold(&table->lock);
  TokenEntry* entry = entry_of(table, token);
  if (entry == nullptr || entry->owner != owner) {
    return false;
  }
  entry->token = kNoToken;
  entry->object = nullptr;
  entry->owner = nullptr;
  --table->live;
  shrink_when_empty(table);
  return true;
}

ULONG retire_owner_tokens(TokenTable* table, const void* owner, void (*release)(PVOID object)) {
  ULONG ended = 0;
  for (;;) {
    PVOID object = nullptr;
    {
      core::SpinLockHold hold(&table->lock);
      TokenEntry* found = nullptr;
      for (ULONG slot = 0; slot < table->capacity && found == nullptr; ++slot) {
        TokenEntry& entry = table->entries[slot];
        if (entry.token != kNoToken && entry.owner == owner) {
          found = &entry;
        }
      }
      if (found == nullptr) {
        return ended;
      }
      object = found->object;
      found->token = kNoToken;
      found->object = nullptr;
      found->owner = nullptr;
      --table->live;
      shrink_when_empty(table);
    }
    ++ended;
    if (release != nullptr) {
      release(object);
    }
  }
}

}  // namespace zel44::frame
