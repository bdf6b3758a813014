#include "platform/nt/settling.h"

#include "platform/nt/model/thread_context.h"

namespace nt {

void take_part_in_settling(bool participates) { model::current_thread().participates = participates; }
bool takes_part_in_settling() { return model::current_thread().participates; }
void add_busy_share() {}
void remove_busy_share() {}

}  // namespace nt
