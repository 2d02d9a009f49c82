/*
 * Turns JPEG bytes into 32-bit pixels and back, moving one scanline at a time through a row of RGB
 * bytes. Each entry point fills a job with pointers to objects in its own frame and passes it to
 * runDecode or runEncode, which hold the whole life of the libjpeg object. A fatal libjpeg error
 * jumps back into those two, which destroy the object and return false. DecodeJpeg and EncodeJpeg
 * turn that false into EJpegError with the job's text, while ReadJpegSize just passes it on.
 */
#include "platform/Jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace nc {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return. It jumps back to the
// routine that set the jump; that routine keeps every C++ object it uses in its caller's frame, so
// no object is left half-changed in a frame the jump leaves.
struct TJpegErrors {
    // Has to stay the first member: libjpeg knows only the address of pub, and onFatal casts that
    // address to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onFatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a picture cut short, extra bytes) would go to standard error.
void onMessage(j_common_ptr) {}

void prepareErrors(TJpegErrors& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = onFatal;
    errors.pub.output_message = onMessage;
    errors.message[0] = 0;
}

struct TDecodeJob {
    std::string_view bytes;
    int64_t maxPixels = 0;
    bool headerOnly = false;
    TBitmapData* out = nullptr;
    std::vector<uint8_t>* row = nullptr;
    const char* refusal = nullptr;  // a reason of our own to stop
    TJpegErrors errors;
};

// False with job.errors.message (or job.refusal) set when the picture cannot be read.
bool runDecode(TDecodeJob& job) {
    jpeg_decompress_struct info;
    prepareErrors(job.errors);
    info.err = &job.errors.pub;
    // Set before jpeg_create_decompress, since that call can already fail. The first pass gets 0
    // here; a jump from onFatal arrives with 1, and destroying info gives back what libjpeg had
    // allocated.
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(job.bytes.data()), static_cast<unsigned long>(job.bytes.size()));
    jpeg_read_header(&info, TRUE);
    job.out->Width = int(info.image_width);
    job.out->Height = int(info.image_height);
    // Leaves before the limit is tested, so ReadJpegSize can keep maxPixels at 0.
    if (job.headerOnly) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Multiplied in 64 bits: 20000 by 20000 is 400000000, above the default limit of 268435456,
    // and is refused before Pixels grows.
    if (int64_t(info.image_width) * int64_t(info.image_height) > job.maxPixels) {
        job.refusal = "the picture is too large";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to come after the header is read, which sets a default, and before decoding starts.
    // Greyscale pictures then also yield three bytes per pixel, as the row size and the loop below
    // require.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t width = info.output_width;
    job.row->resize(width * 3);
    job.out->Pixels.resize(width * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {job.row->data()};
        // Taken before the call, because jpeg_read_scanlines moves output_scanline on.
        const size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint32_t* pixel = &job.out->Pixels[y * width];
        const uint8_t* rgb = job.row->data();
        // Bytes 0x12, 0x34, 0x56 become 0x00123456; the top byte stays 0.
        for (size_t x = 0; x < width; ++x, rgb += 3)
            pixel[x] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct TEncodeJob {
    const TBitmapData* bitmap = nullptr;
    int quality = 90;
    std::vector<uint8_t>* row = nullptr;
    unsigned char* buffer = nullptr;  // malloc'ed by libjpeg
    unsigned long size = 0;
    TJpegErrors errors;
};

bool runEncode(TEncodeJob& job) {
    jpeg_compress_struct info;
    prepareErrors(job.errors);
    info.err = &job.errors.pub;
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes libjpeg allocate the output and enlarge it as needed; both
    // fields are final once jpeg_finish_compress has run.
    jpeg_mem_dest(&info, &job.buffer, &job.size);
    info.image_width = JDIMENSION(job.bitmap->Width);
    info.image_height = JDIMENSION(job.bitmap->Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and precedes jpeg_set_quality because the defaults
    // install quantization tables of their own.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t width = size_t(job.bitmap->Width);
    job.row->resize(width * 3);
    while (info.next_scanline < info.image_height) {
        const uint32_t* pixel = &job.bitmap->Pixels[size_t(info.next_scanline) * width];
        uint8_t* rgb = job.row->data();
        for (size_t x = 0; x < width; ++x, rgb += 3) {
            rgb[0] = uint8_t(pixel[x] >> 16);
            rgb[1] = uint8_t(pixel[x] >> 8);
            rgb[2] = uint8_t(pixel[x]);
        }
        JSAMPROW rows[1] = {job.row->data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool ReadJpegSize(std::string_view bytes, int& width, int& height) {
    TBitmapData size;
    std::vector<uint8_t> row;
    TDecodeJob job;
    job.bytes = bytes;
    job.headerOnly = true;
    job.out = &size;
    job.row = &row;
    // On false the caller's width and height keep their old values.
    if (bytes.empty() || !runDecode(job) || size.Width < 1 || size.Height < 1) return false;
    width = size.Width;
    height = size.Height;
    return true;
}

TBitmapData DecodeJpeg(std::string_view bytes, int64_t maxPixels) {
    TBitmapData out;
    std::vector<uint8_t> row;
    TDecodeJob job;
    job.bytes = bytes;
    job.maxPixels = maxPixels;
    job.out = &out;
    job.row = &row;
    if (bytes.empty()) throw EJpegError("Invalid JPEG picture: no data");
    if (!runDecode(job))
        throw EJpegError(std::string("Invalid JPEG picture: ") + (job.refusal ? job.refusal : job.errors.message));
    return out;
}

std::vector<uint8_t> EncodeJpeg(const TBitmapData& bitmap, int quality) {
    // The loop in runEncode indexes Pixels by Width and Height alone, so the count has to match
    // exactly: 4 by 3 needs 12 pixels.
    if (bitmap.Width < 1 || bitmap.Height < 1 || bitmap.Pixels.size() != size_t(bitmap.Width) * size_t(bitmap.Height))
        throw EJpegError("Cannot encode an empty picture");
    std::vector<uint8_t> row;
    TEncodeJob job;
    job.bitmap = &bitmap;
    job.quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    job.row = &row;
    const bool ok = runEncode(job);
    std::vector<uint8_t> out;
    // Copied out before the free below, which matches libjpeg's malloc.
    if (ok) out.assign(job.buffer, job.buffer + job.size);
    std::free(job.buffer);
    if (!ok) throw EJpegError(std::string("Cannot encode the picture: ") + job.errors.message);
    return out;
}

}  // namespace nc
