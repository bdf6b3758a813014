/*
 * Wraps each device-control request in a typed function that reports whether the request got
 * through. Requests about the whole driver use ControlHandle; those about one wave device pass
 * through handle_of, which yields no handle while the device's card is not open. Both paths end in
 * IoctlInOut, the one place that calls the system. Answers of fixed size are mostly received in a
 * local first and handed on after success, so a failed request leaves the caller's variable as it
 * was.
 */
#include "wavedrv/device_io.h"

#include "shared/ioctl_codes.h"
#include "wavedrv/kernel_link.h"

namespace zel44::wavedrv {

bool IoctlInOut(HANDLE handle, DWORD code, const void* input, DWORD input_size, void* output, DWORD output_size) {
  // Also stops the null that handle_of gives for a card that is not open: with NumCards 1, the
  // record of index 7 belongs to card 7 / 5 = 1, so its request ends here.
  if (!IsValidHandle(handle)) return false;
  // Not read afterwards, but the system requires a place for the count when no OVERLAPPED record
  // is given.
  DWORD returned = 0;
  // The input is only read; the call's signature takes it writable.
  return DeviceIoControl(handle, code, const_cast<void*>(input), input_size, output, output_size, &returned,
                         nullptr) != FALSE;
}

bool IoctlIn(HANDLE handle, DWORD code, const void* input, DWORD input_size) {
  return IoctlInOut(handle, code, input, input_size, nullptr, 0);
}

bool IoctlOut(HANDLE handle, DWORD code, void* output, DWORD output_size) {
  return IoctlInOut(handle, code, nullptr, 0, output, output_size);
}

namespace {

// The device's handle when the record belongs to an open card, else none: a card
// whose walk stopped part-way keeps its handles until the disable, and nothing goes
// through them meanwhile.
HANDLE handle_of(const TWaveDevice& device) { return card_of(device) < NumCards ? device.handle : nullptr; }

// A request whose whole answer is one 32-bit word, copied to the caller only when the
// request succeeded.
bool get_dword(const TWaveDevice& device, DWORD code, std::uint32_t& value) {
  std::uint32_t answer = 0;
  if (!IoctlOut(handle_of(device), code, &answer, sizeof answer)) return false;
  value = answer;
  return true;
}

// True says only that the request succeeded; a kernel answer about the value itself needs
// set_dword_status.
bool set_dword(const TWaveDevice& device, DWORD code, std::uint32_t value) {
  return IoctlIn(handle_of(device), code, &value, sizeof value);
}

// A set whose answer is a status.
bool set_dword_status(const TWaveDevice& device, DWORD code, std::uint32_t value, Status& result) {
  Status answer = 0;
  // Two results to check: the return value tells whether the request got through, the status what
  // the kernel made of the value. A refusal reported as a status still returns true.
  if (!IoctlInOut(handle_of(device), code, &value, sizeof value, &answer, sizeof answer)) return false;
  result = answer;
  return true;
}

}  // namespace

// ------------------------------------------------------------ control device

bool sys_get_version(std::uint16_t& version) {
  // Goes through ControlHandle and not handle_of, so it works while NumCards is still 0, as
  // OpenControlDevice needs when it checks the version before opening a card.
  std::uint16_t answer = 0;
  if (!IoctlOut(ControlHandle, IOCTL_SYS_GET_VERSION, &answer, sizeof answer)) return false;
  version = answer;
  return true;
}

bool sys_get_card_status(TDriverStatus& status) {
  TDriverStatus answer{};
  if (!IoctlOut(ControlHandle, IOCTL_SYS_GET_CARD_STATUS, &answer, sizeof answer)) return false;
  // Only the card words are copied. Library stays the caller's, where a copy of the whole record
  // would put the kernel's 0 over it.
  for (int card = 0; card < kMaxCards; ++card) status.Cards[card] = answer.Cards[card];
  return true;
}

bool sys_reconfigurable(std::uint32_t& answer) {
  std::uint32_t value = 0;
  if (!IoctlOut(ControlHandle, IOCTL_SYS_RECONFIGURABLE, &value, sizeof value)) return false;
  answer = value;
  return true;
}

bool sys_get_config(TCardConfigArray& config) {
  // Callers pass ConfigCopy itself as the target; the local keeps the library's last good
  // configuration intact when the request fails.
  TCardConfigArray answer{};
  if (!IoctlOut(ControlHandle, IOCTL_SYS_GET_CONFIG, &answer, sizeof answer)) return false;
  config = answer;
  return true;
}

// Leaves ConfigCopy alone; the caller replaces it after a success.
bool sys_set_config(const TCardConfigArray& config) {
  return IoctlIn(ControlHandle, IOCTL_SYS_SET_CONFIG, &config, sizeof config);
}

// --------------------------------------------------------------- wave devices

Status wio_check_format(const TWaveDevice& device, const TWaveOpenFormat& format) {
  Status answer = 0;
  // Failure and verdict share the return value here: a request that was never sent looks the same
  // as a kernel answer of 0.
  if (!IoctlInOut(handle_of(device), IOCTL_WIO_CHECK_FORMAT, &format, sizeof format, &answer, sizeof answer)) return 0;
  return answer;
}

bool read_kernel_name(HANDLE handle, TShortString& name) {
  TShortString answer;
  if (!IoctlOut(handle, IOCTL_WIO_GET_NAME, &answer, sizeof answer)) return false;
  // view() trusts Length as the size of Text, so a larger one would read past the array: a length
  // byte of 200 is cut to 63.
  if (answer.Length > sizeof answer.Text) answer.Length = sizeof answer.Text;
  name = answer;
  return true;
}

bool wio_get_name(TWaveDevice& device) { return read_kernel_name(handle_of(device), device.name); }

bool wio_get_devcaps(const TWaveDevice& device, void* caps, DWORD size) {
  return IoctlOut(handle_of(device), IOCTL_WIO_GET_DEVCAPS, caps, size);
}

bool wio_queue_empty(const TWaveDevice& device, std::uint32_t& empty) {
  return get_dword(device, IOCTL_WIO_QUEUE_EMPTY, empty);
}

bool wio_get_pos(const TWaveDevice& device, std::uint32_t& frames) { return get_dword(device, IOCTL_WIO_GET_POS, frames); }

// In 16.16 the high half is the whole part: 0x00010000 is 1.0 and 0x00018000 is 1.5.
bool wio_get_pitch(const TWaveDevice& device, std::uint32_t& pitch) {
  return get_dword(device, IOCTL_WIO_GET_PITCH, pitch);
}

bool wio_set_pitch(const TWaveDevice& device, std::uint32_t pitch, Status& result) {
  return set_dword_status(device, IOCTL_WIO_SET_PITCH, pitch, result);
}

// Takes the token that wio_enable_level handed out and wio_disable_level has not yet released. The
// array reference makes the compiler insist on room for exactly two peaks.
bool wio_get_level(const TWaveDevice& device, Token32 level_handle, std::uint32_t (&peaks)[2]) {
  std::uint32_t answer[2] = {};
  if (!IoctlInOut(handle_of(device), IOCTL_WIO_GET_LEVEL, &level_handle, sizeof level_handle, answer, sizeof answer)) {
    return false;
  }
  peaks[0] = answer[0];
  peaks[1] = answer[1];
  return true;
}

bool wio_enable_level(const TWaveDevice& device, Token32& level_handle, Status& result) {
  struct {
    Status status;
    Token32 handle;
  } answer{};
  // The struct is the kernel's answer byte for byte, the status in the first four bytes and the
  // token in the next four; a change of either type's size stops the build here.
  static_assert(sizeof answer == 8);
  if (!IoctlOut(handle_of(device), IOCTL_WIO_ENABLE_LEVEL, &answer, sizeof answer)) return false;
  result = answer.status;
  // Written whatever the status says, so the caller looks at result before using the token.
  level_handle = answer.handle;
  return true;
}

bool wio_disable_level(const TWaveDevice& device, Token32& level_handle) {
  if (!IoctlIn(handle_of(device), IOCTL_WIO_DISABLE_LEVEL, &level_handle, sizeof level_handle)) return false;
  // Reached only after success; when the request fails the caller still holds its token and can
  // send the release again.
  level_handle = kNoToken;
  return true;
}

bool wio_get_rate(const TWaveDevice& device, std::uint32_t& rate) { return get_dword(device, IOCTL_WIO_GET_RATE, rate); }

bool wio_get_format(const TWaveDevice& device, std::uint32_t& format) {
  return get_dword(device, IOCTL_WIO_GET_FORMAT, format);
}

bool wio_set_format(const TWaveDevice& device, std::uint32_t format) {
  return set_dword(device, IOCTL_WIO_SET_FORMAT, format);
}

// ---------------------------------------------------------------------- mixer

bool out_get_volume(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_OUT_GET_VOLUME, v); }
bool out_get_mute(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_OUT_GET_MUTE, v); }
bool out_get_routing(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_OUT_GET_ROUTING, v); }
bool mon_get_volume(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_MON_GET_VOLUME, v); }
bool mon_get_mute(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_MON_GET_MUTE, v); }
bool inp_get_volume(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_INP_GET_VOLUME, v); }
bool inp_get_routing(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_INP_GET_ROUTING, v); }
bool inp_get_mute(const TWaveDevice& d, std::uint32_t& v) { return get_dword(d, IOCTL_INP_GET_MUTE, v); }
// The word goes to the kernel unchanged, with no range check here: left 0x4000 and right 0x8000
// are passed as 0x80004000.
bool out_set_volume(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_OUT_SET_VOLUME, v); }
bool out_set_mute(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_OUT_SET_MUTE, v); }
bool mon_set_volume(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_MON_SET_VOLUME, v); }
bool mon_set_mute(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_MON_SET_MUTE, v); }
bool inp_set_volume(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_INP_SET_VOLUME, v); }
bool inp_set_routing(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_INP_SET_ROUTING, v); }
bool inp_set_mute(const TWaveDevice& d, std::uint32_t v) { return set_dword(d, IOCTL_INP_SET_MUTE, v); }
// The one mixer set that brings back a status, so true alone does not mean the routing was
// accepted.
bool out_set_routing(const TWaveDevice& d, std::uint32_t v, Status& result) {
  return set_dword_status(d, IOCTL_OUT_SET_ROUTING, v, result);
}

}  // namespace zel44::wavedrv
