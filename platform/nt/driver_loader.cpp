/*
 * Loads driver images as shared objects, runs their entry and unload routines in the calling
 * thread, and reports what a driver leaves behind. The image's mapped address range, found once at
 * load, is what later ties routines, handles and pool blocks to a driver. A driver enters the
 * table only after its entry succeeds, and unload accepts only drivers in that table. Teardown has
 * a fixed order: the leftovers are checked while record and image still exist, then the record is
 * destroyed, then the image is closed. The mutex guards the table and the last error text and is
 * not held while driver code runs.
 */
#include "platform/nt/driver_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <sstream>
#include <thread>

#include "platform/nt/dpc_queues.h"
#include "platform/nt/handles.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/verifier.h"
#include "platform/nt/work_queues.h"

namespace nt {

class DriverLoader::Driver {
 public:
  void* image = nullptr;
  DriverRecord* record = nullptr;
  // Owns the characters that registry_path_string points to, so it must not be changed or moved
  // while the driver is loaded.
  std::u16string registry_path;
  UNICODE_STRING registry_path_string{};
  const void* begin = nullptr;  // the image's mapped range
  const void* end = nullptr;
};

namespace {

// The address range the image's loadable segments occupy.
void image_range(void* image, const void*& begin, const void*& end) {
  link_map* map = nullptr;
  begin = end = nullptr;
  // On failure both bounds stay null.
  if (dlinfo(image, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
  struct Search {
    const char* name;
    // The bounds start inverted, so an image without a matching segment fails the final hi > lo
    // test and leaves the range null.
    std::uintptr_t lo = UINTPTR_MAX;
    std::uintptr_t hi = 0;
  } search{map->l_name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // Returning 0 goes on to the next loaded object; the 1 after the match ends the iteration.
        if (info->dlpi_name == nullptr || std::string(info->dlpi_name) != s->name) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          // The result spans the lowest start to the highest end, gaps included: segments at
          // offsets 0 (size 0x1000) and 0x2000 (size 0x500) give base to base + 0x2500.
          const std::uintptr_t lo = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
          s->lo = std::min(s->lo, lo);
          s->hi = std::max<std::uintptr_t>(s->hi, lo + info->dlpi_phdr[i].p_memsz);
        }
        return 1;
      },
      &search);
  if (search.hi > search.lo) {
    begin = reinterpret_cast<const void*>(search.lo);
    end = reinterpret_cast<const void*>(search.hi);
  }
}

}  // namespace

DriverLoader::DriverLoader() = default;

DriverLoader::~DriverLoader() {
  for (auto& [d, driver] : drivers_) {
    // Closes the images without calling the unload routines; an orderly end needs unload for each
    // driver first.
    if (driver->image != nullptr) dlclose(driver->image);
  }
}

std::string DriverLoader::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

NTSTATUS DriverLoader::load(const std::filesystem::path& image_path, std::u16string_view service_key_path,
                            Driver** out) {
  Kernel::State& k = model::kernel();
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a driver call,
  // and RTLD_LOCAL keeps one driver's symbols from satisfying another's references.
  void* image = dlopen(image_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (image == nullptr) {
    std::lock_guard lock(mutex_);
    last_error_ = std::string("cannot load ") + image_path.string() + ": " + dlerror();
    return STATUS_DRIVER_UNABLE_TO_LOAD;
  }
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(image, "DriverEntry"));
  if (entry == nullptr) {
    dlclose(image);
    std::lock_guard lock(mutex_);
    last_error_ = image_path.string() + " exports no DriverEntry";
    return STATUS_DRIVER_UNABLE_TO_LOAD;
  }
  // Held locally until the entry has succeeded, so a failing load frees it on return.
  auto driver = std::make_unique<Driver>();
  Driver* d = driver.get();
  d->image = image;
  image_range(image, d->begin, d->end);
  // The object name comes from the file name without its last extension: /tmp/foo.so becomes
  // \Driver\foo.
  d->record = k.io->create_driver(u"\\Driver\\" + model::utf16(image_path.stem().string()));
  d->record->image_begin = d->begin;
  d->record->image_end = d->end;
  d->record->object.DriverStart = const_cast<void*>(d->begin);
  d->record->object.DriverSize =
      static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(d->end) - reinterpret_cast<std::uintptr_t>(d->begin));
  d->record->object.DriverInit = entry;
  d->registry_path = std::u16string(service_key_path);
  // Taken from the stored copy, not from the parameter, since the caller's view may end with this
  // call while the driver keeps the string.
  d->registry_path_string.Buffer = d->registry_path.data();
  // Lengths count bytes, not characters, and leave out a terminator: a path of 20 characters gives
  // 40.
  d->registry_path_string.Length = static_cast<USHORT>(d->registry_path.size() * 2);
  d->registry_path_string.MaximumLength = static_cast<USHORT>(d->registry_path.size() * 2);

  // The entry runs at PASSIVE_LEVEL in the calling thread, which stands for a
  // system thread; on the virtual clock its delays advance time right here.
  model::ThreadContext& t = model::current_thread();
  // Compared after the entry, so locks the calling thread already held are not blamed on the
  // driver.
  const std::size_t locks = t.held.size();
  const NTSTATUS status = entry(&d->record->object, &d->registry_path_string);
  if (t.irql != PASSIVE_LEVEL || t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "DriverEntry returned at level " + std::to_string(t.irql));
    model::set_irql(t, PASSIVE_LEVEL);
  }
  if (!NT_SUCCESS(status)) {
    // Has to come before destroy_driver, because the check reads the record's name and devices.
    check_left_behind(*d, "after its failed DriverEntry");
    k.io->destroy_driver(d->record);
    dlclose(image);
    std::lock_guard lock(mutex_);
    std::ostringstream error;
    error << "DriverEntry of " << image_path.string() << " failed with 0x" << std::hex
          << static_cast<ULONG>(status);
    last_error_ = error.str();
    return status;
  }
  k.io->clear_initializing(d->record);
  std::lock_guard lock(mutex_);
  // From here on unload recognises the driver.
  drivers_[d] = std::move(driver);
  *out = d;
  return status;
}

NTSTATUS DriverLoader::unload(Driver* driver) {
  Kernel::State& k = model::kernel();
  {
    // The lock covers just the lookup, as the unload routine may block for long. An unknown
    // pointer is refused before it is dereferenced.
    std::lock_guard lock(mutex_);
    if (drivers_.count(driver) == 0) return STATUS_INVALID_PARAMETER;
  }
  if (k.io->has_open_files(driver->record)) return STATUS_CANNOT_DELETE;
  // Read now rather than at load, because the driver fills this field in itself. Refusals up to
  // this point leave the driver loaded and its record unmarked.
  PDRIVER_UNLOAD unload_routine = driver->record->object.DriverUnload;
  if (unload_routine == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  driver->record->unloading = true;
  model::ThreadContext& t = model::current_thread();
  const std::size_t locks = t.held.size();
  // While the unload waits, the delayed workers run (on the virtual clock in
  // this thread's own steps).
  const bool was_unloading = t.unloading;
  t.unloading = true;
  unload_routine(&driver->record->object);
  t.unloading = was_unloading;
  if (t.irql != PASSIVE_LEVEL || t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "the unload routine returned at level " + std::to_string(t.irql));
    model::set_irql(t, PASSIVE_LEVEL);
  }
  check_left_behind(*driver, "after its unload");
  // A work item still running in the image would go on in unmapped code on
  // the original system; here it is reported above and, on the real clock
  // (where it runs in a thread of its own), waited for.
  while (!k.clock->is_virtual() && k.work->routine_running_in(driver->begin, driver->end)) {
    std::this_thread::yield();
  }
  // The record goes before the image because its driver object holds pointers into the mapped
  // code. The table entry goes last, as erasing it frees the Driver used by both calls above, and
  // the caller's pointer is dead afterwards.
  k.io->destroy_driver(driver->record);
  dlclose(driver->image);
  std::lock_guard lock(mutex_);
  drivers_.erase(driver);
  return STATUS_SUCCESS;
}

// Only reports and frees nothing. Objects are gathered into one breach and pool blocks into a
// second, so a driver can cause both.
void DriverLoader::check_left_behind(Driver& d, const char* when) {
  Kernel::State& k = model::kernel();
  const std::string who = model::utf8(d.record->name) + " " + when;
  std::vector<std::string> objects;
  for (DeviceRecord* device : k.io->devices_of(d.record)) {
    objects.push_back("device \\Device\\" + model::utf8(device->name));
  }
  for (const std::u16string& link : k.names->links()) {
    const std::optional<std::u16string> target = k.names->link_target(link);
    ObjectNamespace::Directory directory{};
    std::u16string leaf;
    // A link whose device is gone, or is one of this driver's, is the driver's to delete.
    if (target && ObjectNamespace::split(*target, directory, leaf) && directory == ObjectNamespace::Directory::Device) {
      PDEVICE_OBJECT device = k.names->device(leaf);
      if (device == nullptr || device->DriverObject == &d.record->object) {
        objects.push_back("symbolic link \\DosDevices\\" + model::utf8(link));
      }
    }
  }
  // From here on ownership is judged by code address: a routine counts as this driver's when it
  // lies in the image, whichever thread queued or connected it.
  if (k.interrupts->routine_connected_in(d.begin, d.end)) objects.push_back("a connected interrupt");
  if (k.dpcs->routine_queued_in(d.begin, d.end)) objects.push_back("a queued DPC");
  if (k.work->routine_queued_in(d.begin, d.end)) objects.push_back("a queued work item");
  if (k.work->routine_running_in(d.begin, d.end)) objects.push_back("a work item still running in the image");
  for (const HandleTable::Entry& h : k.handles->opened_in(d.begin, d.end)) objects.push_back(std::string("a ") + h.type + " handle");
  if (!objects.empty()) {
    std::string message = who + " left behind:";
    for (const std::string& o : objects) message += "\n  " + o;
    report_breach(Rule::ObjectsLeftAtUnload, message);
  }
  std::vector<PoolBlock> leaked;
  for (const PoolBlock& block : k.pool->outstanding()) {
    // The block's recorded caller decides, so a block allocated by code outside the image is not
    // counted, even if the driver uses it.
    if (model::address_in(block.caller, d.begin, d.end)) leaked.push_back(block);
  }
  if (!leaked.empty()) {
    report_breach(Rule::PoolLeak, who + " still holds " + std::to_string(leaked.size()) +
                                      " pool block(s):" + Pool::describe(leaked));
  }
}

PDRIVER_OBJECT DriverLoader::driver_object(Driver* driver) { return &driver->record->object; }

void DriverLoader::stop_opens(Driver* driver, std::function<void()> closed) {
  // The pointer is used without a table lookup, here and in the neighbouring accessors, so it must
  // name a driver that is still loaded.
  model::kernel().io->stop_opens(driver->record, std::move(closed));
}

bool DriverLoader::has_open_files(Driver* driver) { return model::kernel().io->has_open_files(driver->record); }

// The address points into the image and is invalid once unload has closed it.
void* DriverLoader::symbol(Driver* driver, const char* name) { return dlsym(driver->image, name); }

}  // namespace nt
