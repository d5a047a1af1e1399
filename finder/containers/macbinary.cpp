// SPDX-License-Identifier: MIT
/* MacBinary I to III around another container (as disk images travel). A
 * MacBinary file that holds a picture is no container: the finder reads it
 * as a bare file does. The header is read by the finder's one reader. */
#include <cstring>

#include "container_internal.h"
#include "macbinary.h"

namespace mpf {

namespace {

bool parse(Bytes bytes, MacBinary &header) {
    header = readMacBinary(bytes.data, static_cast<size_t>(bytes.size));
    return header.version != 0 && header.dataForkThere;
}

} // namespace

bool recogniseMacBinaryContainer(Bytes bytes) {
    MacBinary header;
    return parse(bytes, header) && recogniseAny(bytes.sub(header.dataOffset, header.dataForkBytes));
}

void readMacBinaryContainer(Bytes bytes, Sink &sink) {
    MacBinary header;
    if (!parse(bytes, header))
        return;
    FoundFile file;
    file.components.push_back(header.name);
    std::memcpy(file.type, header.type.data(), 4);
    std::memcpy(file.creator, header.creator.data(), 4);
    file.dataFork = bytes.sub(header.dataOffset, header.dataForkBytes);
    file.resourceForkBytes = header.resourceForkBytes;
    if (!bytes.has(header.resourceOffset, header.resourceForkBytes) && header.resourceForkBytes > 0)
        sink.message("the resource fork runs past the end of the file");
    sink.add(std::move(file));
}

} // namespace mpf
