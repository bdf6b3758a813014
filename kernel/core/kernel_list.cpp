/*
 * Links, unlinks and searches entries of a circular list whose head ends each walk.
 */
#include "kernel/core/kernel_list.h"

#include <cstring>

namespace zel44::core {

void lstInit(ListEntry* head) {
  head->forward = head;
  head->backward = head;
}

void lstInsertAtTail(ListEntry* head, ListEntry* entry) {
  // In an empty list this is the head itself, so the same writes set both head links.
  ListEntry* last = head->backward;
  entry->forward = head;
  entry->backward = last;
  last->forward = entry;
  head->backward = entry;
}

void lstRemoveEntry(ListEntry* entry) {
  entry->backward->forward = entry->forward;
  entry->forward->backward = entry->backward;
}

ListEntry* lstGetMatchingEntry(ListEntry* head, std::uint32_t field, std::uintptr_t key) {
  for (ListEntry* e = head->forward; e != head; e = e->forward) {
    std::uintptr_t value;
    // Field 1 is read 24 bytes into the entry: 16 for the links, 8 for field 0.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(e + 1) + field * sizeof(std::uintptr_t), sizeof value);
    if (value == key) {
      return e;
    }
  }
  return nullptr;
}

std::uint32_t lstEntryInList(const ListEntry* head, const ListEntry* entry) {
  for (const ListEntry* e = head->forward; e != head; e = e->forward) {
    // Compares addresses only, so the entry sought is not dereferenced.
    if (e == entry) {
      return 1;
    }
  }
  return 0;
}

}  // namespace zel44::core
