/*
 * Turns a picture file or a block of bytes into RGBA pixels, or into an error text when the input
 * is refused. A file is told by its extension and a byte block by its first bytes; the WebP and
 * JPEG branches of both meet in the same two decoders, while PNG takes a separate route in each.
 * No state is kept between calls. Each route checks the side limit, JPEG before its pixels are
 * allocated, PNG and WebP once the decoder has returned.
 */
#include "pravolt/picture.h"


#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>

#include <jpeglib.h>

#include "files/utf8_path.h"
#include "widgets/image.h"

#include "widgets/image.h"
#include "wx/raster.h"

namespace quelvor::panel {

namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string e = platform::path_to_utf8(path.extension());
    for (char& c : e)  // ASCII letters only: no locale turns "I" into a dotless "ı"
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open the picture");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

// `mgr` must stay the first member: the error handler gets a pointer to it and casts that back to
// the whole struct to reach `jump`.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

Result<DecodedPicture> decode_jpeg(const std::string& bytes) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    // libjpeg expects error_exit not to return, and its default ends the process. The jump lands
    // in the setjmp branch below, which frees the decoder and reports the failure.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    DecodedPicture out;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return fail("damaged JPEG");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, which fills in the defaults, and before decompression starts.
    // The alpha byte comes out opaque, so the pixels already count as premultiplied.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // Checked before the resize: the largest picture let through, 8192 by 8192, takes 256 MiB.
    if (info.output_width > k_picture_max_side || info.output_height > k_picture_max_side) {
        jpeg_destroy_decompress(&info);
        return fail("picture too large");
    }
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row.
    while (info.output_scanline < info.output_height) {
        unsigned char* row = out.rgba.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

}  // namespace

Result<DecodedPicture> decode_picture_bytes(const std::string& bytes) {
    // The size test comes first because substr throws when its start lies past the end.
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && std::string_view(bytes).substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n")) {
        auto image = widgets::decode_panel_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        if (!image) return fail(image.error());
        if (image->width > k_picture_max_side || image->height > k_picture_max_side) return fail("picture too large");
        DecodedPicture out{image->width, image->height, std::move(image->rgba)};
        // Adding 127 rounds the division to the nearest value: colour 200 at alpha 128 gives 25727
        // / 255, so 100.
        for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4)  // PNG holds straight alpha
            for (std::size_t c = 0; c < 3; ++c)
                out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * out.rgba[i + 3] + 127) / 255);
        return out;
    }
    if (starts("\xff\xd8\xff")) return decode_jpeg(bytes);
    if (starts("RIFF") && starts("WEBP", 8)) return decode_webp_bytes(bytes);
    return fail("not a PNG, JPEG or WebP picture");
}

Result<DecodedPicture> decode_webp_bytes(std::string_view bytes) {
    auto image = widgets::decode_webp_premultiplied(bytes);
    if (!image) return fail(image.error());
    if (image->width > k_picture_max_side || image->height > k_picture_max_side) return fail("picture too large");
    return DecodedPicture{image->width, image->height, std::move(image->rgba)};
}

// The checks run from cheap to costly: file kind, then size, then extension, and only then is the
// content read. The extension alone picks the decoder, so a PNG renamed to .jpg is refused as a
// damaged JPEG.
Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return fail("not a picture file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > k_picture_max_bytes) return fail("picture file too large or empty");
    const std::string ext = lower_extension(path);
    if (ext == ".png") {
        auto image = wx::read_png(path);
        if (!image) return fail(image.error());
        if (image->width > k_picture_max_side || image->height > k_picture_max_side) return fail("picture too large");
        return DecodedPicture{image->width, image->height, std::move(image->rgba)};
    }
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".webp") return fail("not a PNG, JPEG or WebP file");
    auto bytes = read_bytes(path);
    if (!bytes) return fail(bytes.error());
    return ext == ".webp" ? decode_webp_bytes(*bytes) : decode_jpeg(*bytes);
}

}  // namespace quelvor::panel
