/*
 * Reads a whole zip archive from memory into a list of named, unpacked files. It finds the end
 * record from the back, walks the central directory it points to, and follows each record to its
 * local header and packed bytes. Declared sizes are checked against the limits before unpacking,
 * and length and CRC-32 afterwards. Entries keep the directory's order, folders are left out, and
 * the first fault fails the whole read, so no partial list is returned.
 */
#include "services/zip/zip_reader.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <zlib.h>

#include "services/text/utf8.h"

namespace quelvor {

namespace {

constexpr std::uint32_t k_end_signature = 0x06054b50;
constexpr std::uint32_t k_central_signature = 0x02014b50;
constexpr std::uint32_t k_local_signature = 0x04034b50;
constexpr std::size_t k_end_size = 22;
constexpr std::size_t k_max_comment = 65535;

// Bounds-checked little-endian reads; a read past the end leaves `ok` false.
struct Cursor {
    std::span<const std::uint8_t> data;
    bool ok = true;

    // Subtracts instead of adding at and n, so a huge offset cannot wrap round and pass.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint32_t u16(std::uint64_t at) {
        // Nothing sets ok back to true, so several reads can be made in a row and checked once; a
        // failed one yields 0.
        if (!has(at, 2)) return ok = false, 0;
        return data[at] | (data[at + 1] << 8);
    }
    std::uint32_t u32(std::uint64_t at) {
        if (!has(at, 4)) return ok = false, 0;
        return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) | (std::uint32_t{data[at + 2]} << 16) |
               (std::uint32_t{data[at + 3]} << 24);
    }
};

// Gives valid UTF-8 whatever the archive holds: each byte that cannot be decoded becomes U+FFFD.
// Backslashes turn into slashes, which the folder test in read_zip relies on.
std::string name_from_bytes(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        if (auto c = decode_utf8_at(raw, i)) {
            out.append(raw.substr(i, c->length));
            i += c->length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Raw deflate into exactly `size` bytes; more output than that is a fault.
Status inflate_exact(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::uint64_t size,
                     const std::string& name) {
    // The buffer is made at the declared size at once, so the caller must have checked that size
    // first.
    out.resize(static_cast<std::size_t>(size));
    z_stream z{};
    // Negative window bits tell zlib to expect bare deflate data without its own header and
    // trailer, as zip stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("cannot inflate " + name + ": out of memory");
    std::uint8_t spill = 0;
    std::uint64_t fed = 0;
    int rc = Z_OK;
    while (true) {
        // zlib counts its buffers in uInt, so larger input and output are handed over in portions.
        const std::uint64_t chunk = std::min<std::uint64_t>(in.size() - fed, std::numeric_limits<uInt>::max());
        z.next_in = const_cast<Bytef*>(in.data() + fed);
        z.avail_in = static_cast<uInt>(chunk);
        const std::uint64_t written = z.total_out;
        const bool full = written >= size;
        if (full) {
            // One spare byte catches a stream that goes on past the declared size.
            z.next_out = &spill;
            // With the buffer full, inflate may still have to read the end-of-stream mark, and it
            // needs some output room for that. If the spare byte gets used, the data is longer
            // than declared.
            z.avail_out = 1;
        } else {
            z.next_out = out.data() + written;
            z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(size - written, std::numeric_limits<uInt>::max()));
        }
        const uLong before_in = z.total_in;
        rc = inflate(&z, Z_NO_FLUSH);
        fed += z.total_in - before_in;
        if (full && z.avail_out == 0) {
            inflateEnd(&z);
            return fail(name + ": size does not match the archive");
        }
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means that no progress was possible. It is final once all input has
        // been fed; otherwise the loop goes on with the next portion.
        if (rc == Z_BUF_ERROR && fed >= in.size()) {
            inflateEnd(&z);
            return fail("cannot inflate " + name + ": unexpected end of the deflate stream");
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            std::string why = z.msg != nullptr ? z.msg : "corrupt deflate stream";
            inflateEnd(&z);
            return fail("cannot inflate " + name + ": " + why);
        }
    }
    const std::uint64_t total = z.total_out;
    inflateEnd(&z);
    // Catches a stream that ended properly but too early.
    if (total != size) return fail(name + ": size does not match the archive");
    return {};
}

}  // namespace

Result<std::vector<ZipEntry>> read_zip(std::span<const std::uint8_t> archive) {
    if (archive.size() < k_end_size) return fail("not a zip archive");
    Cursor c{archive};
    std::optional<std::size_t> end;
    const std::size_t last = archive.size() - k_end_size;
    // A comment of up to 65535 bytes may follow the end record, so the search reaches that far
    // back. For 100000 bytes, last is 99978 and first is 34443; a small archive is searched from
    // 0.
    const std::size_t first = last > k_end_size + k_max_comment - k_end_size ? last - k_max_comment : 0;
    // Runs from last down to first, both included, so the signature nearest the end wins.
    for (std::size_t at = last + 1; at-- > first;)
        if (c.u32(at) == k_end_signature) {
            end = at;
            break;
        }
    if (!end) return fail("not a zip archive");
    const std::uint32_t count = c.u16(*end + 10);
    const std::uint32_t dir_offset = c.u32(*end + 16);
    if (dir_offset == 0xFFFFFFFFu) return fail("zip64 archives are not supported");
    std::vector<ZipEntry> entries;
    if (count == 0) return entries;

    std::uint64_t at = dir_offset;
    std::uint64_t declared_total = 0;
    const std::uint64_t ratio_limit = static_cast<std::uint64_t>(archive.size()) * k_zip_ratio_limit;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t signature = c.u32(at);
        // Checked before the signature, since a failed read yields 0 and would be reported as a
        // broken directory.
        if (!c.ok) return fail("zip is truncated");
        if (signature != k_central_signature) return fail("broken zip central directory");
        const std::uint32_t method = c.u16(at + 10);
        const std::uint32_t crc = c.u32(at + 16);
        const std::uint64_t packed = c.u32(at + 20);
        const std::uint64_t size = c.u32(at + 24);
        const std::uint64_t name_len = c.u16(at + 28);
        const std::uint64_t extra_len = c.u16(at + 30);
        const std::uint64_t comment_len = c.u16(at + 32);
        const std::uint64_t local = c.u32(at + 42);
        // One check covers all the field reads above, and it must come before subspan, which does
        // no bounds check of its own.
        if (!c.ok || !c.has(at + 46, name_len)) return fail("zip is truncated");
        ZipEntry entry;
        entry.name = name_from_bytes(archive.subspan(at + 46, name_len));
        // Steps to the next record before the folder test, whose continue would otherwise read the
        // same record again. A name of 5 bytes with no extra field or comment moves on by 51.
        at += 46 + name_len + extra_len + comment_len;
        if (!entry.name.empty() && entry.name.back() == '/') continue;

        const std::uint32_t local_signature = c.u32(local);
        if (!c.ok) return fail("zip is truncated");
        if (local_signature != k_local_signature) return fail("broken zip entry " + entry.name);
        // The name and extra lengths come from the local header, because its extra field may
        // differ in length from the directory's. With local 100, a name of 8 and an extra of 4,
        // the data starts at 142.
        const std::uint64_t data_at = local + 30 + c.u16(local + 26) + c.u16(local + 28);
        if (!c.ok || !c.has(data_at, packed)) return fail("zip is truncated");
        const std::span<const std::uint8_t> raw = archive.subspan(data_at, packed);

        // Sizes are judged before any buffer is made.
        declared_total += size;
        if (size > k_zip_entry_limit || declared_total > k_zip_total_limit || declared_total > ratio_limit)
            return fail(entry.name + ": too large");
        if (method == 0) {
            // Stored data is copied as it is, so both sizes must agree.
            if (packed != size) return fail(entry.name + ": size does not match the archive");
            entry.data.assign(raw.begin(), raw.end());
        } else if (method == 8) {
            if (auto s = inflate_exact(raw, entry.data, size, entry.name); !s) return fail(s.error());
        } else {
            return fail(entry.name + ": zip compression method " + std::to_string(method) + " is not supported");
        }
        // Starts from zlib's initial value; an empty file keeps it, and its recorded CRC must then
        // be 0.
        uLong sum = crc32_z(0L, Z_NULL, 0);
        sum = crc32_z(sum, entry.data.data(), entry.data.size());
        if (static_cast<std::uint32_t>(sum) != crc) return fail(entry.name + ": CRC-32 does not match the archive");
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace quelvor
