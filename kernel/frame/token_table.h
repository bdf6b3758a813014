#pragma once
// The handles the kernel hands to user mode (instance handles, block handles,
// level handles) are 32-bit tokens, not addresses. A TokenTable maps each
// token back to its object and to the owner it was issued for (the device of
// an instance, the instance of a block), so that a token coming back from user
// mode is honoured only for the object and owner it names. A token is never
// reused while its object lives; 0 is never a token.
//
// A zero-filled table is empty and ready for use. Its storage comes from the
// non-paged pool and goes back when the last token retires, so an empty table
// holds no memory. Every routine takes the table's own spin lock and may run
// at any level up to dispatch.
#include "kernel/core/kernel_services.h"
#include "platform/nt/kernel_api.h"
#include "shared/token.h"

namespace zel44::frame {

struct TokenEntry {
  Token32 token;  // kNoToken while the slot is free
  USHORT generation;
  PVOID object;
  const void* owner;
};

struct TokenTable {
  core::SpinLock lock;  // guards every field below; a zero lock is ready
  TokenEntry* entries;
  ULONG capacity;
  ULONG live;
  // Moves on at every issue and survives the storage, so a slot used again
  // gives a token of its own.
  USHORT generation;
};

// A new token for the object under this owner; kNoToken when the pool has no
// room for a larger table or every slot is taken.
Token32 issue_token(TokenTable* table, PVOID object, const void* owner);
// The object of a live token issued for exactly this owner, else null.
PVOID look_up_token(TokenTable* table, Token32 token, const void* owner);
// The object of a live token and, in *owner, the owner it was issued for;
// null and null for a token that lives no more.
PVOID look_up_token_and_owner(TokenTable* table, Token32 token, const void** owner);
// The owner of a live token, else null.
const void* token_owner(TokenTable* table, Token32 token);
// Ends the token of this owner; false when it is no live token of that owner.
bool retire_token(TokenTable* table, Token32 token, const void* owner);
// Ends every token of the owner, handing each object to `release` (which may be
// null) after the table's lock is released. Returns how many ended.
ULONG retire_owner_tokens(TokenTable* table, const void* owner, void (*release)(PVOID object));

}  // namespace zel44::frame
