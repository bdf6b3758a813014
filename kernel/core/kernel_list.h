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
// 1 when the entry is one of the list's entries (the head itself is none), else 0.
std::uint32_t lstEntryInList(const ListEntry* head, const ListEntry* entry);

}  // namespace zel44::core
