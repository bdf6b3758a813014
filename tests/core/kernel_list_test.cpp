// The services' circular list: membership and the search by field.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/core/kernel_list.h"

namespace zel44::core {
namespace {

// An entry as the request dispatch keeps them: the links, then its fields.
struct Entry {
  ListEntry links;
  std::uintptr_t handle;       // field 0
  std::uintptr_t file_object;  // field 1
};

TEST(KernelList, SearchByFieldFromTheHeadForward) {
  ListEntry head;
  lstInit(&head);
  EXPECT_EQ(lstGetMatchingEntry(&head, 0, 0), nullptr);
  EXPECT_EQ(lstEntryInList(&head, &head), 0u);
  int file_a = 0;
  int file_b = 0;
  Entry e[3] = {{{}, 7, reinterpret_cast<std::uintptr_t>(&file_a)},
                {{}, 8, reinterpret_cast<std::uintptr_t>(&file_b)},
                {{}, 9, reinterpret_cast<std::uintptr_t>(&file_a)}};
  for (Entry& entry : e) lstInsertAtTail(&head, &entry.links);
  EXPECT_EQ(lstGetMatchingEntry(&head, 0, 8), &e[1].links);
  // Several match: the first from the head.
  EXPECT_EQ(lstGetMatchingEntry(&head, 1, reinterpret_cast<std::uintptr_t>(&file_a)), &e[0].links);
  EXPECT_EQ(lstGetMatchingEntry(&head, 0, 10), nullptr);
  EXPECT_EQ(lstEntryInList(&head, &e[2].links), 1u);
  lstRemoveEntry(&e[0].links);
  EXPECT_EQ(lstEntryInList(&head, &e[0].links), 0u);
  // The removed entry keeps its links.
  EXPECT_EQ(e[0].links.forward, &e[1].links);
  EXPECT_EQ(lstGetMatchingEntry(&head, 1, reinterpret_cast<std::uintptr_t>(&file_a)), &e[2].links);
  EXPECT_EQ(head.forward, &e[1].links);
  EXPECT_EQ(head.backward, &e[2].links);
}

}  // namespace
}  // namespace zel44::core
