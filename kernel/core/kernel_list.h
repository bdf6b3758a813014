#pragma once
// The circular doubly linked list of the kernel services.
//
// An entry begins with the two links; its own fields follow them. An empty
// list's head points to itself both ways. The routines take no lock: their
// callers serialise them.
#include <cstdint>

namespace zel44::core {

struct ListEntry {
  ListEntry* forward;
  ListEntry* backward;
};

void lstInit(ListEntry* head);
void lstInsertAtTail(ListEntry* head, ListEntry* entry);
// Unlinks the entry; the entry's own links keep their values.
void lstRemoveEntry(ListEntry* entry);
// The first entry, from the head forward, whose own field number `field`
// equals `key`, or null. An entry's own fields follow its links as
// pointer-wide words (this build is 64-bit: a field may hold an address),
// numbered from 0.
ListEntry* lstGetMatchingEntry(ListEntry* head, std::uint32_t field, std::uintptr_t key);
// 1 when the entry is one of the list's entries (the head itself is none), else 0.
std::uint32_t lstEntryInList(const ListEntry* head, const ListEntry* entry);

}  // namespace zel44::core
