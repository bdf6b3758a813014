// Placeholders until the analog mixer unit lands: no mixer values exist yet,
// so the codecs keep the registers the initialisation left them.
#include "kernel/core/volume_seam.h"

namespace zel44::core {

void InitVolume(GroupStruc* /*group*/) {}
void RefreshVolumes(GroupStruc* /*group*/) {}

}  // namespace zel44::core
