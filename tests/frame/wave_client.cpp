#include "tests/frame/wave_client.h"

#include <gtest/gtest.h>

#include "shared/ioctl_codes.h"

namespace zel44::frame::testing {

namespace {

void put_name(char16_t* field, const std::u16string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) field[i] = name[i];
  field[name.size()] = 0;
}

}  // namespace

TWaveOpenFormat pcm(std::uint32_t channels, std::uint32_t bytes_per_sample, std::uint32_t rate, bool control_only) {
  return {WAVE_FORMAT_PCM, channels, rate, bytes_per_sample, channels * bytes_per_sample, control_only ? -1 : 0};
}

WaveClient::WaveClient(DriverMachine& m, std::u16string device, const TWaveOpenFormat& format, int event_tag)
    : m_(m), mailbox_(std::make_unique<OpenMailbox>()) {
  file_ = m.open(device);
  const std::u16string tag = device + static_cast<char16_t>(u'a' + event_tag);
  m.client().create_event(u"Rdy" + tag, false, false, &ready_);
  m.client().create_event(u"Ack" + tag, false, false, &ack_);
  put_name(mailbox_->ReadyEventName, u"Rdy" + tag);
  put_name(mailbox_->AckEventName, u"Ack" + tag);
  open_ = m.start(file_, IOCTL_WIO_OPEN, &format, sizeof format, mailbox_.get(), sizeof(OpenMailbox));
  if (open_->status() == STATUS_PENDING && result() == STATUS_OK) {
    EXPECT_EQ(m.client().open_event(mailbox_->KernelEventName, &kernel_event_), STATUS_SUCCESS);
    library_ = std::make_unique<LibraryThread>(m.client(), *mailbox_, kernel_event_, ready_, ack_);
    library_->start();
  }
}

WaveClient::~WaveClient() {
  // The thread was given these event handles, so it goes before they are closed.
  library_.reset();
  for (HANDLE h : {file_, ready_, ack_, kernel_event_}) {
    if (h != nullptr) m_.client().close(h);
  }
}

WaveClient::Buffer& WaveClient::prepare(std::vector<std::uint8_t> data) {
  auto buffer = std::make_unique<Buffer>();
  buffer->data = std::move(data);
  buffer->record.Header.BufferLength = static_cast<std::uint32_t>(buffer->data.size());
  buffer->record.HeaderValue = next_header_++;
  buffer->record.InstanceHandle = instance();
  auto request = m_.call(file_, IOCTL_WIO_PREPARE, &buffer->record, sizeof buffer->record, &buffer->record,
                         sizeof buffer->record);
  EXPECT_EQ(request->status(), STATUS_SUCCESS);
  buffer->record.Header.Flags |= WHDR_PREPARED;
  buffers_.push_back(std::move(buffer));
  return *buffers_.back();
}

std::shared_ptr<nt::IoRequest> WaveClient::add(Buffer& buffer) {
  TKernelWaveHeader header = buffer.record.Header;
  header.Flags |= WHDR_INQUEUE;
  buffer.add = m_.start(file_, IOCTL_WIO_ADD_BUFFER, &header, sizeof header, buffer.data.data(),
                        static_cast<ULONG>(buffer.data.size()));
  return buffer.add;
}

NTSTATUS WaveClient::unprepare(Buffer& buffer) {
  return m_.call(file_, IOCTL_WIO_UNPREPARE, &buffer.record.Header, sizeof buffer.record.Header)->status();
}

NTSTATUS WaveClient::send(ULONG code, std::uint32_t value, bool with_value) {
  return m_.call(file_, code, with_value ? &value : nullptr, with_value ? sizeof value : 0)->status();
}

NTSTATUS WaveClient::close(Status* result) {
  Token32 token = instance();
  *result = 0;
  return m_.call(file_, IOCTL_WIO_CLOSE, &token, sizeof token, result, sizeof *result)->status();
}

void WaveClient::expect_closes() {
  Status result = 0;
  EXPECT_EQ(close(&result), STATUS_SUCCESS);
  EXPECT_EQ(result, STATUS_OK);
  ASSERT_TRUE(open_->done()) << "a close answered 1 with its open request pending";
  EXPECT_EQ(open_->status(), STATUS_SUCCESS);
}

void WaveClient::take_the_first_ready() {
  library_->signals_ready = false;
  ASSERT_EQ(m_.client().wait(ready_, 0), STATUS_SUCCESS);
}

void WaveClient::close_handle() {
  m_.client().close(file_);
  file_ = nullptr;
}

}  // namespace zel44::frame::testing
