#include "Cerrors.h"
#include "Clargeimage.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace tova {
namespace {

// Crafted progressive files can carry thousands of tiny scans, each a full pass over the
// coefficients of its components; real encoders write about ten. The scans are counted, and so
// are the blocks they pass over: a few hundred scans of a large picture are a few bytes each but
// cost seconds. Real files pass over each block about ten times (twenty for 4:4:4 colour), so
// the largest picture allowed still decodes; the bound keeps any file near a second of work.
constexpr int MaxScans = 1000;
constexpr qint64 MaxScanBlocks = 25'000'000;

struct ProgressManager {
    jpeg_progress_mgr pub;
    int lastScan = 0;
    qint64 scanBlocks = 0;
};

// libjpeg's default error handler prints and calls exit(); ours jumps back to the reader, which
// turns the failure into an exception once libjpeg's objects are released.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings are not fatal for libjpeg, but a file that ends early decodes to grey: treat it as
// the damaged file it is. Other warnings (stray bytes between markers and the like) are common
// in files written by cameras and are let through.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        errorExit(cinfo);
}

void outputMessage(j_common_ptr) {}

void progress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (d->input_scan_number > MaxScans) {
        std::snprintf(err->text, sizeof err->text, "more than %d scans", MaxScans);
        std::longjmp(err->jump, 1);
    }
    // Called while each scan is read: its blocks are charged once, when it starts.
    auto* p = reinterpret_cast<ProgressManager*>(cinfo->progress);
    if (d->input_scan_number != p->lastScan) {
        p->lastScan = d->input_scan_number;
        for (int i = 0; i < d->comps_in_scan; ++i)
            p->scanBlocks += qint64(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
        if (p->scanBlocks > MaxScanBlocks) {
            std::snprintf(err->text, sizeof err->text, "scans pass over more than %lld blocks",
                          static_cast<long long>(MaxScanBlocks));
            std::longjmp(err->jump, 1);
        }
    }
}

// Releases libjpeg's objects on every way out, the longjmp one included.
struct DecompressGuard {
    jpeg_decompress_struct* cinfo;
    ~DecompressGuard() { jpeg_destroy_decompress(cinfo); }
};

} // namespace

QImage readJpeg(const QByteArray& data, const QString& fileName, qint64 maxPixels)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    ProgressManager progressManager{};
    progressManager.pub.progress_monitor = progress;

    // Everything that must be released after a longjmp lives outside this frame's registers:
    // the image is declared before setjmp and only assigned after it.
    QImage image;
    bool tooLarge = false;
    JDIMENSION width = 0, height = 0;

    jpeg_create_decompress(&cinfo);
    DecompressGuard guard{&cinfo};
    if (setjmp(err.jump)) {
        const QString detail = QString::fromLocal8Bit(err.text);
        throw EInvalidGraphic(msg::invalidGraphic(fileName), detail);
    }
    cinfo.progress = &progressManager.pub;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    // libjpeg notes the Adobe marker (saw_Adobe_marker) itself; no marker needs saving.
    jpeg_read_header(&cinfo, TRUE);

    width = cinfo.image_width;
    height = cinfo.image_height;
    // Refused before anything is allocated; the budget's own error is raised after clean-up.
    if (qint64(width) * qint64(height) > maxPixels || !TPixelBudget::fits(qint64(width) * qint64(height)))
        tooLarge = true;
    if (!tooLarge) {
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        if (cmyk) {
            cinfo.out_color_space = JCS_CMYK;
        } else {
            // libjpeg-turbo writes straight into QImage's 32-bit layout, grey expanded.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            cinfo.out_color_space = JCS_EXT_BGRA;
#else
            cinfo.out_color_space = JCS_EXT_ARGB;
#endif
        }
        jpeg_start_decompress(&cinfo);
        image = newLargeImage(QSize(int(cinfo.output_width), int(cinfo.output_height)), QImage::Format_RGB32);
        if (image.isNull()) {
            std::snprintf(err.text, sizeof err.text, "out of memory for %ux%u", cinfo.output_width,
                          cinfo.output_height);
            std::longjmp(err.jump, 1);
        }
        // libjpeg leaves nothing of a row unwritten, but the row padding is ours: none in
        // 32-bit rows. Photoshop's Adobe CMYK stores every channel inverted (0 = full ink); files without the
        // Adobe marker store it plainly. Either way R = (1 - C)(1 - K) on the plain values.
        const bool inverted = cinfo.saw_Adobe_marker;
        while (cinfo.output_scanline < cinfo.output_height) {
            auto* line = image.scanLine(int(cinfo.output_scanline));
            JSAMPROW row = line;
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (cmyk) {
                // CMYK samples are four bytes a pixel like the output: convert in place.
                auto* px = reinterpret_cast<QRgb*>(line);
                for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                    const unsigned char* s = line + 4 * x;
                    int c = s[0], m = s[1], y = s[2], k = s[3];
                    if (!inverted) {
                        c = 255 - c;
                        m = 255 - m;
                        y = 255 - y;
                        k = 255 - k;
                    }
                    px[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
                }
            }
        }
        jpeg_finish_decompress(&cinfo);
    }
    TPixelBudget::charge(qint64(width) * qint64(height));
    if (tooLarge)
        throw EInvalidGraphic(msg::pictureTooLarge(fileName, qint64(width), qint64(height)),
                              QStringLiteral("limit %1 pixels").arg(maxPixels));
    // Already the format every opaque picture is drawn in: no second copy.
    return image;
}

} // namespace tova
