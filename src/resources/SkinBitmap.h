// Skin images turned into bitmaps in the desktop's pixel layout.
#pragma once

#include "ZipResource.h"
#include "platform/Bitmap.h"

namespace resources {

// Decodes `stream` (any loader) and returns a bitmap of the desktop's depth holding it,
// converted to the desktop's layout; the stream is given back to `provider`. Undecodable data
// gives the 1 x 1 bitmap of an empty size.
platform::HBITMAP DecodeToBitmap(IResource& provider, std::unique_ptr<MemeStream> stream);
// Opens the image `name` in `provider`, or else the same name with its extension replaced by
// jpg, png and bmp in turn, and decodes it; none when no such resource exists.
platform::HBITMAP LoadSkinBitmap(IResource& provider, const InternedString& name);
// The same in the process-wide skin resources (none while they are closed).
platform::HBITMAP LoadSkinBitmap(const InternedString& name);

} // namespace resources
