#pragma once
// The one fixture of the kernel-model tests: a fresh kernel per test (virtual
// clock unless the test asks for the real one), with the verifier's breaches
// recorded. A breach the test did not ask for fails it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/nt/kernel.h"
#include "platform/nt/kernel_api.h"
#include "platform/nt/verifier.h"

namespace nt_test {

class KernelTest : public ::testing::Test {
 protected:
  // Tests that need something else set it before calling SetUp (or in their constructor).
  nt::KernelOptions options;

  void SetUp() override {
    previous_ = nt::set_breach_handler([this](const nt::Breach& b) {
      std::lock_guard lock(mutex_);
      breaches_.push_back(b);
    });
    kernel_ = std::make_unique<nt::Kernel>(options);
  }

  void TearDown() override {
    kernel_.reset();
    nt::set_breach_handler(previous_);
    std::lock_guard lock(mutex_);
    for (const nt::Breach& b : breaches_) {
      ADD_FAILURE() << "unexpected verifier breach: " << nt::rule_name(b.rule) << ": " << b.message;
    }
  }

  // Removes and counts the recorded breaches of one rule.
  int take_breaches(nt::Rule rule, std::string* last_message = nullptr) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto it = breaches_.begin(); it != breaches_.end();) {
      if (it->rule == rule) {
        if (last_message) *last_message = it->message;
        it = breaches_.erase(it);
        ++n;
      } else {
        ++it;
      }
    }
    return n;
  }

  nt::Kernel& kernel() { return *kernel_; }
  nt::VirtualClock& vclock() { return *kernel_->virtual_clock(); }

  // Restarts the machine on the same options (a reboot): volatile state goes.
  void reboot() {
    kernel_.reset();
    kernel_ = std::make_unique<nt::Kernel>(options);
  }

 private:
  std::unique_ptr<nt::Kernel> kernel_;
  nt::BreachHandler previous_;
  std::mutex mutex_;
  std::vector<nt::Breach> breaches_;
};

// Counted strings over literals.
inline UNICODE_STRING ustr(const char16_t* s) {
  UNICODE_STRING u;
  RtlInitUnicodeString(&u, s);
  return u;
}

}  // namespace nt_test
