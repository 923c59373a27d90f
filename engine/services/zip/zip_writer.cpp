/*
 * Builds the whole archive in two buffers during one pass over the entries: local headers with
 * their data go to the output, while the matching central headers collect in a second buffer. That
 * buffer is appended once the last entry is written, followed by the end record that points back
 * to it. Both headers of an entry must carry the same method, CRC, sizes and name.
 */
#include "services/zip/zip_writer.h"

#include <zlib.h>

namespace quelvor {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& in) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form a zip entry holds.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call has room to complete;
    // the buffer is then cut to the bytes produced.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::vector<std::uint8_t> write_zip(const std::vector<ZipWriteEntry>& entries) {
    std::vector<std::uint8_t> out, dir;
    for (const ZipWriteEntry& e : entries) {
        const std::vector<std::uint8_t> packed = e.deflate ? raw_deflate(e.data) : e.data;
        // The CRC covers the unpacked data, whichever method is used.
        const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), e.data.data(), e.data.size()));
        // Taken before the local header is appended, because the central header has to point at
        // that header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t method = e.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);  // UTF-8 names
        put16(out, method);
        put32(out, 0);  // time, date
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        put32(dir, 0x02014b50);
        put16(dir, 20);
        put16(dir, 20);
        put16(dir, 0x0800);
        put16(dir, method);
        put32(dir, 0);
        put32(dir, crc);
        put32(dir, static_cast<std::uint32_t>(packed.size()));
        put32(dir, static_cast<std::uint32_t>(e.data.size()));
        put16(dir, static_cast<std::uint32_t>(e.name.size()));
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, 0);
        put32(dir, offset);
        dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    // Must be read before the directory is appended, while the output's size is still the
    // directory's start.
    const auto dir_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count goes in twice, for this disk and for the whole archive; a single-disk archive has
    // them equal.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(dir.size()));
    put32(out, dir_offset);
    put16(out, 0);
    return out;
}

}  // namespace quelvor
