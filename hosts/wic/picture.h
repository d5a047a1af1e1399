// SPDX-License-Identifier: MIT
// From the caller's stream to the picture: the stream's bytes read into
// memory, weighed by the finder, and decoded by the module over the host file
// that the finder presents.
#ifndef MACPAINT_WIC_PICTURE_H
#define MACPAINT_WIC_PICTURE_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <vector>

#include "macpaint.h"

namespace wic {

constexpr size_t kRasterBytes = size_t{MACPAINT_HEIGHT} * MACPAINT_LINE_BYTES;

// What the finder makes of the stream: an MPF_VERDICT_*. The stream stands
// where it stood before.
HRESULT judgeStream(IStream *stream, uint32_t *verdict);

// The picture in the stream, as the module delivers it: 720 lines of 72
// bytes, 1 bits black. WINCODEC_ERR_UNKNOWNIMAGEFORMAT when the finder finds
// no MacPaint picture; the stream's own error when it fails.
HRESULT decodeStream(IStream *stream, std::vector<uint8_t> &raster);

} // namespace wic

#endif
