/*
 * Converts between pixels and PNG data with libpng's simplified png_image interface, and moves PNG
 * bytes to and from files with plain system calls. Encoding and writing are separate steps joined
 * by a byte vector, while PngReadFileArgb loads a file and passes it straight to PngDecodeArgb.
 * Both codec functions clear their output first and fill it in only on success, so a failed call
 * leaves no stale picture behind.
 */
#include "platform/png_writer.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace {
// Bounds the memory a picture can ask for: 8192 x 8192 pixels of 4 bytes are 256 MiB.
constexpr int kMaxSide = 8192;
}

bool PngEncodeIndexed(int width, int height, const std::uint8_t* pixels, std::size_t stride,
                      const std::uint8_t rgb[768], std::vector<std::uint8_t>& out)
{
    out.clear();
    // A stride below the width would make rows overlap; a larger one allows padding after each
    // row.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !pixels || !rgb ||
        stride < static_cast<std::size_t>(width))
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;

    // Compress once into a buffer of libpng's upper bound; should the bound
    // fall short, the failed write has reported the size needed, so a
    // second pass into a buffer of that size completes it.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    bool written = png_image_write_to_memory(&image, out.data(), &size, 0, pixels,
                                             static_cast<png_int_32>(stride), rgb) != 0;
    if (!written && size > out.size()) {
        out.resize(size);
        written = png_image_write_to_memory(&image, out.data(), &size, 0, pixels,
                                            static_cast<png_int_32>(stride), rgb) != 0;
    }
    if (!written) {
        png_image_free(&image);
        out.clear();
        return false;
    }
    // size now holds the bytes really written, so the unused rest of the buffer is cut off.
    out.resize(size);
    return true;
}

bool PngDecodeArgb(const std::uint8_t* data, std::size_t size, int& width, int& height,
                   std::vector<std::uint32_t>& argb)
{
    argb.clear();
    width = height = 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!data || !png_image_begin_read_from_memory(&image, data, size))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        // Reading the header made libpng allocate state, which has to be freed when the picture is
        // not read to its end.
        png_image_free(&image);
        return false;
    }
    // BGRA bytes in memory are 0xAARRGGBB words on a little-endian host.
    image.format = PNG_FORMAT_BGRA;
    // Widened before multiplying, so the product is formed in size_t rather than in 32 bits.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means rows packed without gaps, which matches the size of the vector.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA bytes read as ARGB words");
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    argb.swap(pixels);
    return true;
}

bool PngWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Written beside the file and renamed over it, so that a reader never
    // sees a half-written picture (the file is whole, old or new).
    static std::atomic<unsigned> serial{0};
    // Process id and counter keep concurrent writers apart: the first write of a.png in process
    // 412 uses a.png.412.0.tmp. Staying in the same directory keeps the rename within one file
    // system.
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
    // O_EXCL makes the open fail if the name already exists, so no other file is overwritten.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // write may take fewer bytes than asked; the loop goes on from where it stopped.
        done += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that the descriptor is closed even after a short
    // write. Its failure counts too, as it can report a late write error.
    bool ok = ::close(fd) == 0 && done == bytes.size();
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        // unlink may change errno, and the caller should see the error of the step that failed.
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
    }
    return ok;
}

bool PngReadFileArgb(const std::string& path, int& width, int& height,
                     std::vector<std::uint32_t>& argb)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Keeps a huge file from filling memory: reading stops after the chunk that takes the
        // total past 67108864 bytes.
        if (bytes.size() > (64u << 20))
            break;
    }
    ::close(fd);
    return PngDecodeArgb(bytes.data(), bytes.size(), width, height, argb);
}
