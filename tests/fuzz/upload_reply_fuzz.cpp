// libFuzzer target: any body given to the decoder of the central service's
// reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/push.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  calvora::decodeApiResponse(std::string_view(reinterpret_cast<const char *>(data), size));
  return 0;
}
