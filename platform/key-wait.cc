// Waiting for a key, the same on every platform: read one if it is there,
// else yield until one may have come. Each platform supplies only the
// yield (PlatformAwaitKey), which also says when no key ever will come.
#include <string>

#include "platform/platform.h"

void PlatformWaitForKey() {
  std::string key;
  while (PlatformReadKey(key) == kNoKey)
    if (!PlatformAwaitKey()) return;
}
