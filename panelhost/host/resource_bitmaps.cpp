/*
 * Finds a bitmap by number in a mapped module and passes its bytes through the decoder to
 * load_image; a failed lookup or load becomes a host_error naming the bitmap in hex.
 */
#include "host/resource_bitmaps.h"

#include "files/bitmap_file.h"
#include "util/errors.h"
#include "util/text.h"

namespace panelhost {

std::unique_ptr<loaded_image> load_bitmap(HMODULE module, ID resource_id) {
  std::string what = "bitmap " + hex(UINT32(resource_id));
  // Resource ids are 16-bit: a larger one would silently name another bitmap.
  if (resource_id < 1 || resource_id > 0xFFFF) throw host_error(what + " is not a resource id (1 to 0xFFFF)");
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resource_id), MAKEINTRESOURCEA(2));
  if (!found) throw host_error(what + " is not among the module's resources");
  DWORD size = SizeofResource(module, found);
  HGLOBAL data = LoadResource(module, found);
  // LockResource copies nothing: the bytes lie in the module's own mapping, so they need no
  // freeing but last only while it is loaded.
  const BYTE* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!bytes) throw host_error(what + " is truncated");
  return load_image(decode_gauge_bitmap({bytes, size}, what), resource_id);
}

}  // namespace panelhost
