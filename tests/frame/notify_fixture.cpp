/*
 * Plays both ends of a wave open's notification handshake. open() creates the named ready and
 * acknowledge events, passes their names through the mailbox and opens the kernel event by the
 * name found there. add_buffer() then pends a request in the sink device, arms the block's
 * notification with its IRP and queues the block, and finish_head() removes it as the engine
 * would. The polling LibraryThread answers over the same mailbox and events. Call open() before
 * start_library() or add_buffer(), since both use what it sets up.
 */
#include "tests/frame/notify_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kernel/core/kernel_services.h"

namespace zel44::frame::testing {
namespace {

// send() opens the device by the last part of the link name, so that call and kSinkLink have to
// agree.
constexpr char16_t kSinkDevice[] = u"\\Device\\Zel44NotifySink";
constexpr char16_t kSinkLink[] = u"\\DosDevices\\Zel44NotifySink";
constexpr char16_t kReadyName[] = u"usrEvRdyZel44100";
constexpr char16_t kAckName[] = u"usrEvAckZel44100";
constexpr nt::Nanoseconds kLibraryPoll = nt::from_ms(1);
// The add-buffer request's code: device-control, direct output.
constexpr ULONG kAddBufferCode = CTL_CODE(FILE_DEVICE_SOUND, 0x818, METHOD_OUT_DIRECT, 3);

// Holds just the newest pended IRP; the next device-control request overwrites it, so send() reads
// it right after issuing its own.
struct SinkExtension {
  PIRP last;
};

NTSTATUS succeed(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS pend(PDEVICE_OBJECT device, PIRP irp) {
  static_cast<SinkExtension*>(device->DeviceExtension)->last = irp;
  IoMarkIrpPending(irp);
  return STATUS_PENDING;
}

// No length is checked: the field needs room for the name and its terminator, 17 elements for the
// 16-character event names here.
void copy_name(char16_t* field, const char16_t* name) {
  std::u16string s(name);
  std::copy(s.begin(), s.end(), field);
  field[s.size()] = u'\0';
}

}  // namespace

LibraryThread::LibraryThread(nt::KernelClient& client, const OpenMailbox& mailbox, HANDLE kernel_event,
                             HANDLE ready_event, HANDLE ack_event)
    : client_(client), mailbox_(mailbox), kernel_event_(kernel_event), ready_event_(ready_event), ack_event_(ack_event) {
  // Registering comes last, when the members are set; with started_ still false the clock is told
  // kNever.
  nt::Kernel::current().clock().add_device(*this);
}

LibraryThread::~LibraryThread() { nt::Kernel::current().clock().remove_device(*this); }

void LibraryThread::start() {
  started_ = true;
  if (signals_ready) client_.set_event(ready_event_);
}

nt::Nanoseconds LibraryThread::next_event_after(nt::Nanoseconds now) {
  // Gives the next poll boundary strictly after now: 2.4 ms gives 3 ms, and exactly 3 ms gives 4
  // ms, so time always moves on.
  return started_ ? (now / kLibraryPoll + 1) * kLibraryPoll : nt::kNever;
}

void LibraryThread::advance_to(nt::Nanoseconds t) {
  if (!started_) return;
  if (on_poll) on_poll(t);
  // A zero timeout makes this a look, not a wait; blocking here would stall the thread that is
  // advancing machine time.
  if (client_.wait(kernel_event_, 0) != STATUS_SUCCESS) return;
  received_.push_back({mailbox_.Slot.Message, t});
  // The release store follows the push_back, so a thread that sees the new count through
  // delivered() also sees the stored message.
  delivered_.fetch_add(1, std::memory_order_release);
  if (on_message) on_message(mailbox_.Slot.Message);
  if (mailbox_.Slot.Message.AckWanted != 0 && acknowledges) client_.set_event(ack_event_);
  if (signals_ready) client_.set_event(ready_event_);
}

PendingRequests::PendingRequests(DriverContext* context) {
  PDRIVER_OBJECT driver = context->driver_object;
  driver->MajorFunction[IRP_MJ_CREATE] = succeed;
  driver->MajorFunction[IRP_MJ_CLEANUP] = succeed;
  driver->MajorFunction[IRP_MJ_CLOSE] = succeed;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = pend;
  UNICODE_STRING name = unicode_literal(kSinkDevice);
  EXPECT_EQ(IoCreateDevice(driver, sizeof(SinkExtension), &name, FILE_DEVICE_SOUND, 0, FALSE, &device_),
            STATUS_SUCCESS);
  // A device created outside DriverEntry keeps this flag until the driver clears it, and opens are
  // refused while it is set.
  device_->Flags &= ~DO_DEVICE_INITIALIZING;
  UNICODE_STRING link = unicode_literal(kSinkLink);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
}

PendingRequests::~PendingRequests() {
  if (client_ != nullptr) client_->close(file_);
  // On the virtual clock the close is processed in this thread, so that it is done before the link
  // and device are deleted.
  if (nt::Kernel::current().clock().is_virtual()) nt::Kernel::current().io().process_closes_here();
  UNICODE_STRING link = unicode_literal(kSinkLink);
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(device_);
}

std::shared_ptr<nt::IoRequest> PendingRequests::send(nt::KernelClient& client, PIRP* irp) {
  // The first call opens the file, later ones reuse it, and the destructor closes it through that
  // first client.
  if (client_ == nullptr) {
    client_ = &client;
    EXPECT_EQ(client.open(u"Zel44NotifySink", &file_), STATUS_SUCCESS);
  }
  HANDLE event = nullptr;
  client.create_event(u"", true, false, &event);
  // Static because the request still pends after this function returns and its buffer must outlive
  // the call.
  static std::uint8_t data[16];
  auto request = client.device_io_control(file_, kAddBufferCode, nullptr, 0, data, sizeof data, event);
  client.close(event);
  *irp = static_cast<SinkExtension*>(device_->DeviceExtension)->last;
  return request;
}

NotifyFixture::NotifyFixture(MachineOptions options)
    : machine_(std::move(options)), device_(std::make_unique<core::DevStruc>()) {
  device_->direction = core::kDirectionOutput;
  core::InitializeSpinLock(&device_->pending_queue.lock);
  device_info_.driver_context = machine_.context();
  device_info_.hardware_context = device_.get();
  device_info_.kind = 2;
  requests_ = std::make_unique<PendingRequests>(machine_.context());
}

NotifyFixture::~NotifyFixture() {
  // The order matters: polling stops first, then the instance finishes its callbacks and is freed.
  // requests_ closes its file through library_, so the client is terminated last.
  thread_.reset();
  if (instance_ != nullptr) {
    EXPECT_TRUE(WaitForCallbackCompletition(instance_));
    EXPECT_TRUE(FreeUserInstance(instance_));
  }
  for (const auto& b : buffers_) {
    EXPECT_TRUE(b->request->done()) << "an add-buffer request still pends";
  }
  requests_.reset();
  library_.terminate();
}

Status NotifyFixture::open() {
  library_.create_event(kReadyName, false, false, &ready_);
  library_.create_event(kAckName, false, false, &ack_);
  copy_name(mailbox_.ReadyEventName, kReadyName);
  copy_name(mailbox_.AckEventName, kAckName);
  instance_ = allocate_user_instance(&device_info_, device_.get());
  if (instance_ == nullptr) return ERR_NO_MEMORY;
  instance_->mailbox = &mailbox_;
  // The kernel event's name travels the other way: it is read from the mailbox below, once the
  // three steps have succeeded. After a failure instance_ stays set and the destructor frees it.
  Status s = CreateSynchronizationEvents(instance_, mailbox_.KernelEventName);
  if (s == STATUS_OK) s = OpenSynchronizationEvent(mailbox_.ReadyEventName, &instance_->ready_event, &instance_->ready_event_handle);
  if (s == STATUS_OK) s = OpenSynchronizationEvent(mailbox_.AckEventName, &instance_->ack_event, &instance_->ack_event_handle);
  if (s == STATUS_OK) {
    EXPECT_EQ(library_.open_event(mailbox_.KernelEventName, &kernel_event_), STATUS_SUCCESS);
  }
  return s;
}

LibraryThread& NotifyFixture::start_library() {
  // The new thread ignores polls until the caller runs start(), which leaves time to set
  // on_message and on_poll.
  thread_ = std::make_unique<LibraryThread>(library_, mailbox_, kernel_event_, ready_, ack_);
  return *thread_;
}

NotifyFixture::Buffer& NotifyFixture::add_buffer(std::uint32_t bytes_recorded) {
  auto b = std::make_unique<Buffer>();
  // Values follow the buffer's index, so the third buffer gets 0x5002 and a message can be matched
  // to its block.
  b->header_value = 0x5000u + static_cast<Token32>(buffers_.size());
  b->block = create_instance_block(instance_, b->header_value, &b->token);
  EXPECT_NE(b->block, nullptr);
  b->header.BytesRecorded = bytes_recorded;
  b->block->header_copy = &b->header;
  // The vector holds pointers, so growing it moves no Buffer: header_copy and references returned
  // earlier stay valid.
  buffers_.push_back(std::move(b));
  add_again(*buffers_.back());
  return *buffers_.back();
}

void NotifyFixture::add_again(Buffer& buffer) {
  // This loop advances no machine time, so a delivery still under way has to finish on another
  // thread.
  while (!notification_idle(&buffer.block->notification)) {
    std::this_thread::yield();
  }
  PIRP irp = nullptr;
  buffer.request = requests_->send(library_, &irp);
  EXPECT_FALSE(buffer.request->done());
  // Arming precedes queueing because a queued block can be finished at once, and its notification
  // must already hold the IRP.
  EXPECT_TRUE(arm_notification(&buffer.block->notification, irp));
  EXPECT_TRUE(core::AddBufToQueue(device_.get(), &device_->pending_queue, buffer.block));
}

void NotifyFixture::finish_head(std::uint32_t acknowledge) {
  KIRQL old = PASSIVE_LEVEL;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  core::RemoveBufFromQueue(device_.get(), &device_->pending_queue, acknowledge);
  KeLowerIrql(old);
}

}  // namespace zel44::frame::testing
