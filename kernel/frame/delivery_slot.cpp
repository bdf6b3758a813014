#include "kernel/frame/delivery_slot.h"

namespace zel44::frame {

bool arm_notification(core::NotifyRecord* record, PIRP request) {
  LONG idle = 0;
  if (!std::atomic_ref<LONG>(slot_of(record)->busy)
           .compare_exchange_strong(idle, 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return false;
  }
  record->request = request;
  return true;
}

void disarm_notification(core::NotifyRecord* record) {
  record->request = nullptr;
  std::atomic_ref<LONG>(slot_of(record)->busy).store(0, std::memory_order_release);
}

bool notification_idle(const core::NotifyRecord* record) {
  return std::atomic_ref<LONG>(const_cast<LONG&>(slot_of(record)->busy)).load(std::memory_order_acquire) == 0;
}

}  // namespace zel44::frame
