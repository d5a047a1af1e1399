#include "packbits.h"

#include <cstring>

#include "macpaint.h"

Bytes literal(const Bytes &bytes) {
    Bytes run{static_cast<uint8_t>(bytes.size() - 1)};
    run.insert(run.end(), bytes.begin(), bytes.end());
    return run;
}

Bytes repeatRaw(uint8_t count, uint8_t value) {
    return Bytes{count, value};
}

Bytes repeat(unsigned copies, uint8_t value) {
    return repeatRaw(static_cast<uint8_t>(257 - copies), value);
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes packLineLiterally(const uint8_t *line72) {
    return literal(Bytes(line72, line72 + 64)) + literal(Bytes(line72 + 64, line72 + 72));
}

Bytes packRaster(const Bytes &raster) {
    Bytes packed;
    for (size_t offset = 0; offset + MACPAINT_LINE_BYTES <= raster.size(); offset += MACPAINT_LINE_BYTES)
        packed = packed + packLineLiterally(raster.data() + offset);
    return packed;
}

Bytes macPaintFile(const Bytes &packed, uint8_t headerFill) {
    Bytes file(512, headerFill);
    return file + packed;
}

Bytes macBinaryFile(const Bytes &packed, const char type[4]) {
    Bytes header(128, 0);
    const char name[] = "picture";
    header[1] = sizeof name - 1;
    memcpy(&header[2], name, sizeof name - 1);
    memcpy(&header[65], type, 4);
    memcpy(&header[69], "MPNT", 4);
    return header + macPaintFile(packed);
}
