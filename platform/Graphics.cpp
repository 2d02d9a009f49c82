/*
 * Draws shapes, text and pictures on an in-memory cairo surface, encodes it as PNG or GIF, and
 * checks picture data before it is decoded. A TCanvas holds one surface, one drawing context and
 * one Pango layout that its text calls share. DrawPictureFile sends SVG files, known by their
 * name, to librsvg, and BMP and PNG files, known by their content, to ReadBMP and cairo. The check
 * is recursive: checkPicture hands SVG text to loadSVG, whose checkSVGText calls checkPicture for
 * embedded pictures. The surface holds premultiplied pixels, so colours are read back through
 * unpremultiply.
 */
#include "platform/Graphics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gif_lib.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>

#include "platform/Base64.h"
#include "platform/Exception.h"
#include "platform/PictureHeader.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The names that pictures and skins ask for, mapped to the fonts a Debian machine has.
constexpr const char* FontAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>Tahoma</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Arial</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Arial Narrow</family>
    <prefer><family>DejaVu Sans Condensed</family><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";

// Adds the aliases to the process's current fontconfig configuration, once, whichever thread comes
// first. TCanvas calls this before it makes its Pango context, so its first font lookup already
// sees them.
void loadFontAliases() {
    static std::once_flag once;
    std::call_once(once, [] {
        FcConfig* config = FcConfigGetCurrent();
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(FontAliases), FcTrue);
    });
}

// The fixed palette: the 216 colours of the 6-level cube, the eight half-intensity colours of the
// old 16-colour set and 32 greys.
struct TPalette {
    // The order counts: the cube lies at 0 to 215, the eight colours at 216 to 223 and the greys
    // after them. index returns the first match, so 204,204,204, which is both 4 x 51 and 4 + 25 x
    // 8, takes its cube entry.
    std::array<TRGB, 256> colors{};
    std::vector<uint8_t> nearest;  // by 15-bit colour

    // Compares all 256 colours for each of the 32768 keys, which is costly; palette() therefore
    // keeps a single instance.
    TPalette() {
        size_t n = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) colors[n++] = {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)};
        for (TRGB c : {TRGB{128, 0, 0}, TRGB{0, 128, 0}, TRGB{128, 128, 0}, TRGB{0, 0, 128}, TRGB{128, 0, 128},
                       TRGB{0, 128, 128}, TRGB{128, 128, 128}, TRGB{192, 192, 192}})
            colors[n++] = c;
        for (int i = 0; n < 256; ++i) {
            auto v = uint8_t(4 + i * 8);
            colors[n++] = {v, v, v};
        }
        nearest.resize(32768);
        for (int key = 0; key < 32768; ++key) {
            // Spreads each five-bit part back over 0 to 255, so that 31 becomes 255 and pure white
            // is met exactly.
            int r = ((key >> 10) & 31) * 255 / 31, g = ((key >> 5) & 31) * 255 / 31, b = (key & 31) * 255 / 31;
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                int dr = r - colors[size_t(i)].R, dg = g - colors[size_t(i)].G, db = b - colors[size_t(i)].B;
                // A squared distance with weights: a difference in green counts most and one in
                // blue least. On a tie the lower index stays.
                int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
                if (d < bestDistance) bestDistance = d, best = i;
            }
            nearest[size_t(key)] = uint8_t(best);
        }
    }

    uint8_t index(TRGB c) const {
        // Colours of the palette itself map to themselves, whatever the 15-bit table rounds them to.
        for (size_t i = 0; i < 256; ++i)
            if (colors[i] == c) return uint8_t(i);
        // The upper five bits of each part form the key, red on top, as in the constructor. A grey
        // of 52 has parts of 6, which stand for 49 there, and 51 lies nearer to that than 52; the
        // exact search above prevents such a shift.
        return nearest[size_t((c.R >> 3) << 10 | (c.G >> 3) << 5 | (c.B >> 3))];
    }
};

const TPalette& palette() {
    static const TPalette p;
    return p;
}

// px is a cairo ARGB32 value: alpha in the top byte, then red, green and blue, each already
// multiplied by alpha. Half of alpha is added so that the division rounds: 64 at alpha 128 gives
// (64 x 255 + 64) / 128 = 128. A fully transparent pixel gives black.
TRGB unpremultiply(uint32_t px) {
    uint32_t a = px >> 24;
    auto ch = [&](int shift) -> uint8_t {
        uint32_t v = (px >> shift) & 0xFF;
        if (a == 0) return 0;
        if (a == 255) return uint8_t(v);
        return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {ch(16), ch(8), ch(0)};
}

void setSource(cairo_t* cr, TRGB c) { cairo_set_source_rgb(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0); }

// giflib's write callback. UserData is the vector passed to EGifOpen, and returning less than
// length would count as a failed write.
int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Only s is folded, so suffix must be given in lower case; startsWithNoCase has the same rule for
// its prefix.
bool endsWithNoCase(const std::string& s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Reads a little-endian number of up to four bytes: 34 12 gives 0x1234. The range is not checked
// here, so the caller has to know that at + bytes lies within b.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// libpng and zlib ask for the same few large blocks on every picture. Handing them back to the
// heap each time makes it shrink and grow again, and the page faults that follow cost more than the
// compression itself; so freed blocks wait here for the next picture.
struct TBlockCache {
    std::mutex lock;
    std::vector<void*> free;  // each block starts with its size
};
TBlockCache& blockCache() {
    static TBlockCache* cache = new TBlockCache;  // never destroyed: blocks may be freed at exit
    return *cache;
}
// The size in front gets the room of the strictest alignment, so that the address handed out stays
// as well aligned as the one malloc returned.
constexpr size_t BlockHeader = alignof(std::max_align_t);

// Reuses a waiting block only when its size is exactly the one asked for. The size header stays in
// the block when it is handed out, so pngFree can put it back without knowing its size.
png_voidp pngAllocate(png_structp, png_alloc_size_t size) {
    TBlockCache& cache = blockCache();
    {
        std::lock_guard guard(cache.lock);
        for (auto it = cache.free.begin(); it != cache.free.end(); ++it) {
            size_t have;
            std::memcpy(&have, *it, sizeof have);
            if (have == size) {
                void* block = *it;
                cache.free.erase(it);
                return static_cast<char*>(block) + BlockHeader;
            }
        }
    }
    void* block = std::malloc(size + BlockHeader);
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + BlockHeader;
}

// At most 16 blocks wait; any further one goes back to the heap. p must come from pngAllocate,
// since the real start of the block lies BlockHeader bytes before it.
void pngFree(png_structp, png_voidp p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - BlockHeader;
    TBlockCache& cache = blockCache();
    std::lock_guard guard(cache.lock);
    if (cache.free.size() < 16) {
        cache.free.push_back(block);
        return;
    }
    std::free(block);
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// The bytes of a data URL ("data:[type][;base64],payload"); nullopt when it is none.
std::optional<std::vector<uint8_t>> dataURLBytes(std::string_view url) {
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
    if (!startsWithNoCase(url, "data:")) return std::nullopt;
    const size_t comma = url.find(',');
    // A data URL without a comma is still a data URL, only with nothing in it. The empty result
    // makes checkPicture judge it, where nullopt would pass it over.
    if (comma == std::string_view::npos) return std::vector<uint8_t>();
    const std::string_view head = url.substr(0, comma), payload = url.substr(comma + 1);
    if (head.size() >= 7 && startsWithNoCase(head.substr(head.size() - 7), ";base64")) return Base64Decode(payload);
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < payload.size(); ++i) {
        // "%41" becomes the byte 0x41; a percent sign without two hex digits after it stands for
        // itself.
        if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 && hex(payload[i + 2]) >= 0) {
            bytes.push_back(uint8_t(hex(payload[i + 1]) << 4 | hex(payload[i + 2])));
            i += 2;
        } else {
            bytes.push_back(uint8_t(payload[i]));
        }
    }
    return bytes;
}

// Drops a namespace prefix, so that "xlink:href" and "href" compare alike.
std::string_view localName(const char* name) {
    std::string_view n(name);
    size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool looksLikeXML(std::span<const uint8_t> bytes) {
    size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    return at < bytes.size() && bytes[at] == '<';
}

// depth counts the pictures around this one; 0 is the picture the caller gave.
void checkPicture(std::span<const uint8_t> bytes, bool svg, int depth);

// What an SVG holds that would make reading it unbounded: entity definitions (a few lines expand to
// gigabytes, and the XML parser keeps what it allocates for them) and embedded pictures, which the
// renderer decodes at their own size. Attribute values are read as the renderer reads them
// (character references decoded), so a reference cannot hide a data URL. False when the text is no
// XML at all.
bool checkSVGText(std::span<const uint8_t> bytes, int depth) {
    pugi::xml_document doc;
    // pugixml drops the document type unless parse_doctype asks for it, and the search for
    // entities below would then find nothing.
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype)) return false;
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype && std::string_view(node.value()).find("<!ENTITY") != std::string_view::npos)
            throw Exception("SVG pictures that define entities are not accepted");
    // Visits the elements of the whole tree. Its depth is the nesting of pictures, not the level
    // in the XML tree, which the base class counts by itself.
    struct TWalker : pugi::xml_tree_walker {
        int depth;
        explicit TWalker(int d) : depth(d) {}
        // Returning true keeps the traversal going, so a refused picture ends it by exception. An
        // href that is no data URL is passed over.
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element) return true;
            const std::string_view name = localName(node.name());
            if (name != "image" && name != "feImage") return true;
            for (pugi::xml_attribute a : node.attributes())
                if (localName(a.name()) == "href")
                    if (auto embedded = dataURLBytes(a.value())) checkPicture(*embedded, false, depth + 1);
            return true;
        }
    } walker(depth);
    doc.traverse(walker);
    return true;
}

// An SVG from its bytes, after checkSVGText, with no base address, so that it can read no other
// file; nullptr when the renderer cannot read it. Its intrinsic size, where it states one, is checked.
RsvgHandle* loadSVG(std::span<const uint8_t> bytes, int depth) {
    // Text that is not XML never reaches the renderer. A handle that is returned belongs to the
    // caller, who has to g_object_unref it.
    if (!checkSVGText(bytes, depth)) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (error) g_error_free(error);
    if (!handle) return nullptr;
    double w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        // Far beyond any limit, the size is only reported.
        auto side = [](double v) { return std::isfinite(v) ? int64_t(std::ceil(std::clamp(v, -1e12, 1e12))) : int64_t(1e12); };
        // handle is a plain pointer, so it has to be released by hand before the exception goes
        // on.
        try {
            CheckPictureSize(side(w), side(h));
        } catch (...) {
            g_object_unref(handle);
            throw;
        }
    }
    return handle;
}

// Embedded pictures may nest, but not without end.
constexpr int MaxPictureNesting = 4;

// Refuses a picture by throwing. Returning means that it may be kept, not that it can be drawn: an
// unreadable outer picture passes, an embedded one does not. Embedded pictures at depths 1 to 4
// are examined, and depth 5 throws.
void checkPicture(std::span<const uint8_t> bytes, bool svg, int depth) {
    if (depth > MaxPictureNesting) throw Exception("The picture nests pictures too deeply");
    // Only embedded pictures must be of a kind whose size is known: the renderer decodes them all.
    // Other pictures that cannot be read are stored as they are and never drawn.
    const bool embedded = depth > 0;
    TPictureHeader header;
    try {
        header = ReadPictureHeader(bytes);
    } catch (const Exception&) {
        if (embedded) throw;
        return;
    }
    if (header.Format != TPictureFormat::Unknown) {
        CheckPictureSize(header.Width, header.Height);
        return;
    }
    if (svg || looksLikeXML(bytes)) {
        if (RsvgHandle* handle = loadSVG(bytes, depth)) {
            g_object_unref(handle);
            return;
        }
    }
    if (embedded) throw Exception("An SVG picture embeds a picture of an unknown kind");
}

}  // namespace

// Red is the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. Bits above the third
// byte are ignored.
TRGB RGBFromColorInt(int64_t color) {
    return {uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t((color >> 16) & 0xFF)};
}

// 96 pixels and 72 points to the inch, so 12 points are 16 pixels.
double PointsToPixels(double points) { return points * 96.0 / 72.0; }

// Returns the pixels as 0xRRGGBB with the top row first, and throws for a kind it does not read.
// Compression 3 is accepted for 32 bits only, and its colour masks are not looked at. The size is
// checked before memory for the pixels is taken.
TBitmapData ReadBMP(const std::vector<uint8_t>& b) {
    auto bad = [] { return Exception("Bitmap image is not valid"); };
    const TPictureHeader header = ReadBMPHeader(b);
    CheckPictureSize(header.Width, header.Height);
    const auto width = int(header.Width), height = int(header.Height);
    // The sign of the stored height tells the order of the rows: above zero, the bottom row comes
    // first in the data.
    const bool bottomUp = int32_t(le(b, 22, 4)) > 0;
    uint32_t dataOffset = le(b, 10, 4), headerSize = le(b, 14, 4);
    uint32_t bpp = le(b, 28, 2), compression = le(b, 30, 4), colorsUsed = le(b, 46, 4);
    if (!(compression == 0 || (compression == 3 && bpp == 32))) throw bad();
    if (bpp != 8 && bpp != 24 && bpp != 32) throw bad();
    std::vector<uint32_t> colors;
    if (bpp == 8) {
        size_t count = colorsUsed ? colorsUsed : 256;
        size_t at = 14 + headerSize;
        if (count > 256 || at + count * 4 > b.size()) throw bad();
        // An entry holds blue, green, red and a spare byte; read as a little-endian number and
        // masked, it is 0xRRGGBB.
        for (size_t i = 0; i < count; ++i) colors.push_back(le(b, at + i * 4, 4) & 0xFFFFFF);
    }
    // Rows are padded to a multiple of four bytes: five 24-bit pixels are 15 bytes and take 16.
    size_t stride = (size_t(width) * bpp / 8 + 3) & ~size_t(3);
    // Divides rather than multiplies, so that stride times height cannot overflow. The first test
    // keeps the subtraction from wrapping around.
    if (dataOffset > b.size() || (b.size() - dataOffset) / stride < size_t(height)) throw bad();
    TBitmapData out{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y) {
        size_t row = dataOffset + stride * size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            uint32_t px;
            if (bpp == 8) {
                uint8_t i = b[row + size_t(x)];
                // The table may hold fewer than 256 colours, so each pixel's index is checked.
                if (i >= colors.size()) throw bad();
                px = colors[i];
            } else {
                px = le(b, row + size_t(x) * (bpp / 8), 3);
            }
            out.Pixels[size_t(y) * size_t(width) + size_t(x)] = px;
        }
    }
    return out;
}

// Owns the cairo and Pango objects of a canvas. The pointers start null and the destructor tests
// each one, since the TCanvas constructor can throw halfway, and impl_ is then destroyed with only
// what was made so far.
struct TCanvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* font = nullptr;
    TRGB fontColor;
    bool underline = false, strikeOut = false;

    ~Impl() {
        if (font) pango_font_description_free(font);
        if (layout) g_object_unref(layout);
        if (context) g_object_unref(context);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    // The layout keeps its last text and width between calls, so each text call has to set both.
    // wrapWidth is in pixels, which PANGO_SCALE turns into Pango's units; below zero, lines are
    // not wrapped.
    void setText(std::string_view text, int wrapWidth) {
        pango_layout_set_text(layout, text.data(), int(text.size()));
        pango_layout_set_width(layout, wrapWidth < 0 ? -1 : wrapWidth * PANGO_SCALE);
    }
};

TCanvas::TCanvas(int width, int height, bool antialias) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
    CheckPictureSize(width, height);
    loadFontAliases();
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    impl_->cr = cairo_create(impl_->surface);
    // cairo_create on a failed surface gives a context that carries the error, so this one test
    // covers both calls.
    if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) throw Exception("Out of memory for a picture");
    cairo_set_antialias(impl_->cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    impl_->context = pango_cairo_create_context(impl_->cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Glyph advances are then not rounded to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(impl_->context, options);
    cairo_font_options_destroy(options);
    impl_->layout = pango_layout_new(impl_->context);
    // Comes last because it needs the layout.
    SetFont(font_);
}

// Defined here, where Impl is a complete type, because unique_ptr has to be able to delete it.
TCanvas::~TCanvas() = default;

void TCanvas::FillRect(double x0, double y0, double x1, double y1, TRGB color) {
    cairo_t* cr = impl_->cr;
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    setSource(cr, color);
    cairo_fill(cr);
}

// Fills with brush, then draws the outline with pen over it; a null pointer leaves that part out.
// cornerW and cornerH are the full width and height of the corner's ellipse, so the radii are half
// of them, limited to half a side.
void TCanvas::RoundRect(double x0, double y0, double x1, double y1, double cornerW, double cornerH, const TRGB* brush,
                        const TRGB* pen, double penWidth) {
    cairo_t* cr = impl_->cr;
    // A stroke lies half on either side of its path, so the path moves in by half the pen: with a
    // pen of 2, an edge from 0 to 10 is drawn along 1 to 9 and still ends at 0 and 10.
    double inset = pen ? penWidth / 2 : 0;
    x0 += inset, y0 += inset, x1 -= inset, y1 -= inset;
    double rx = std::min(cornerW / 2, (x1 - x0) / 2), ry = std::min(cornerH / 2, (y1 - y0) / 2);
    cairo_new_path(cr);
    if (rx > 0 && ry > 0) {
        auto corner = [&](double cx, double cy, double from, double to) {
            // The scaling turns a unit circle into the ellipse. It is undone before the stroke, or
            // the pen would be stretched with it.
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, from, to);
            cairo_restore(cr);
        };
        // Goes clockwise from the top right. cairo_arc joins each arc to the one before with a
        // straight line, which draws the sides.
        corner(x1 - rx, y0 + ry, -M_PI / 2, 0);
        corner(x1 - rx, y1 - ry, 0, M_PI / 2);
        corner(x0 + rx, y1 - ry, M_PI / 2, M_PI);
        corner(x0 + rx, y0 + ry, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    }
    if (brush) {
        setSource(cr, *brush);
        cairo_fill_preserve(cr);
    }
    if (pen) {
        setSource(cr, *pen);
        cairo_set_line_width(cr, penWidth);
        cairo_stroke_preserve(cr);
    }
    // The preserve calls keep the path, which would otherwise become part of the next shape.
    cairo_new_path(cr);
}

// font_ keeps the whole specification because the colour is not part of the Pango description;
// TextOut and TextRect take it from there.
void TCanvas::SetFont(const TFontSpec& font) {
    font_ = font;
    if (impl_->font) pango_font_description_free(impl_->font);
    impl_->font = pango_font_description_new();
    pango_font_description_set_family(impl_->font, font.Name.empty() ? "Tahoma" : font.Name.c_str());
    pango_font_description_set_absolute_size(impl_->font, std::max(1.0, font.Height) * PANGO_SCALE);
    pango_font_description_set_weight(impl_->font, font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(impl_->font, font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(impl_->layout, impl_->font);
    // A new list replaces the old one, so an earlier font's underline goes away. The list owns the
    // attributes put into it, and the layout holds its own reference to the list.
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.Underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.StrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(impl_->layout, attrs);
    pango_attr_list_unref(attrs);
}

// Measures the text unwrapped by its logical extents, which count the advance of spaces too, not
// just the inked area.
int TCanvas::TextWidth(std::string_view text) {
    impl_->setText(text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(impl_->layout, nullptr, &logical);
    return logical.width;
}

int TCanvas::TextHeight(std::string_view text) {
    impl_->setText(text, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(impl_->layout, nullptr, &logical);
    return logical.height;
}

void TCanvas::TextOut(double x, double y, std::string_view text) {
    // Records the text with its position and font; TextRect adds no such entry.
    drawn_.push_back({std::string(text), x, y, font_});
    impl_->setText(text, -1);
    pango_layout_set_alignment(impl_->layout, PANGO_ALIGN_LEFT);
    setSource(impl_->cr, font_.Color);
    cairo_move_to(impl_->cr, x, y);
    pango_cairo_show_layout(impl_->cr, impl_->layout);
}

void TCanvas::TextRect(double x0, double y0, double x1, double y1, std::string_view text, bool centre) {
    cairo_t* cr = impl_->cr;
    // A width below zero would turn wrapping off in setText, so it is held to at least one pixel.
    int width = std::max(1, int(x1 - x0));
    impl_->setText(text, width);
    pango_layout_set_wrap(impl_->layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(impl_->layout, centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    setSource(cr, font_.Color);
    cairo_move_to(cr, x0, y0);
    pango_cairo_show_layout(cr, impl_->layout);
    cairo_restore(cr);
    pango_layout_set_alignment(impl_->layout, PANGO_ALIGN_LEFT);
}

void TCanvas::DrawBitmap(const TBitmapData& bitmap, double x0, double y0, double x1, double y1) {
    if (bitmap.Width < 1 || bitmap.Height < 1 || x1 <= x0 || y1 <= y0) return;
    // RGB24 pixels are 0xRRGGBB with an unused top byte, just as in TBitmapData, so rows are
    // copied whole. They go one by one because the surface's stride need not equal the width times
    // four.
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.Width, bitmap.Height);
    cairo_surface_flush(src);
    unsigned char* data = cairo_image_surface_get_data(src);
    int stride = cairo_image_surface_get_stride(src);
    for (int y = 0; y < bitmap.Height; ++y)
        std::memcpy(data + size_t(y) * size_t(stride), &bitmap.Pixels[size_t(y) * size_t(bitmap.Width)],
                    size_t(bitmap.Width) * 4);
    cairo_surface_mark_dirty(src);
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_translate(cr, x0, y0);
    cairo_scale(cr, (x1 - x0) / bitmap.Width, (y1 - y0) / bitmap.Height);
    cairo_set_source_surface(cr, src, 0, 0);
    // Applies to the source set just before. Nearest keeps enlarged pixels as sharp blocks instead
    // of blurring them into each other.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

// Gives false for a file that cannot be read or drawn, but lets the exception through when the
// picture is too large. An empty rectangle counts as drawn, and the file is not even opened.
bool TCanvas::DrawPictureFile(const std::string& path, double x0, double y0, double x1, double y1) {
    if (x1 <= x0 || y1 <= y0) return true;
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return false;
    cairo_t* cr = impl_->cr;
    if (endsWithNoCase(path, ".svg")) {
        RsvgHandle* handle = loadSVG(bytes, 0);
        if (!handle) return false;
        // The renderer draws into the rectangle on this canvas, whatever the picture declares.
        RsvgRectangle viewport{x0, y0, x1 - x0, y1 - y0};
        GError* error = nullptr;
        cairo_save(cr);
        bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        cairo_restore(cr);
        if (error) g_error_free(error);
        g_object_unref(handle);
        return ok;
    }
    TPictureHeader header;
    try {
        header = ReadPictureHeader(bytes);
    } catch (const Exception&) {
        return false;
    }
    if (header.Format != TPictureFormat::BMP && header.Format != TPictureFormat::PNG) return false;
    // Before any pixel is decoded: a small file may declare a huge picture.
    CheckPictureSize(header.Width, header.Height);
    if (header.Format == TPictureFormat::BMP) {
        TBitmapData bitmap;
        try {
            bitmap = ReadBMP(bytes);
        } catch (const Exception&) {
            return false;
        }
        DrawBitmap(bitmap, x0, y0, x1, y1);
        return true;
    }
    // The read position for cairo's PNG callback. at never passes the end of the bytes, so the
    // subtraction there cannot wrap; a request for more than is left is reported as a read error.
    struct TReader {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } reader{&bytes};
    cairo_surface_t* src = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<TReader*>(closure);
            if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    bool ok = cairo_surface_status(src) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
        cairo_save(cr);
        cairo_translate(cr, x0, y0);
        cairo_scale(cr, (x1 - x0) / w, (y1 - y0) / h);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(src);
    return ok;
}

// extension comes without its dot. With "svg" the bytes are tried as an SVG even when they do not
// look like XML.
void CheckPicture(const std::vector<uint8_t>& bytes, std::string_view extension) {
    checkPicture(bytes, SameText(extension, "svg"), 0);
}

uint32_t TCanvas::rawPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Exception("Pixel outside the picture");
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    uint32_t px;
    std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
    return px;
}

TRGB TCanvas::Pixel(int x, int y) const { return unpremultiply(rawPixel(x, y)); }
uint8_t TCanvas::Alpha(int x, int y) const { return uint8_t(rawPixel(x, y) >> 24); }

// Alpha is dropped, so a fully transparent pixel comes out as black. The result has the layout
// that DrawBitmap takes.
TBitmapData TCanvas::Bitmap() const {
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    TBitmapData out;
    out.Width = width_;
    out.Height = height_;
    out.Pixels.resize(size_t(width_) * size_t(height_));
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint32_t* pixel = &out.Pixels[size_t(y) * size_t(width_)];
        for (int x = 0; x < width_; ++x) {
            TRGB c = unpremultiply(row[x]);
            pixel[x] = uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
        }
    }
    return out;
}

std::vector<uint8_t> TCanvas::EncodePNG() {
    // Straight (not premultiplied) RGBA rows, compressed fast: labels are drawn on the main thread.
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    // Kept between calls so that its memory is reused, and one for each thread so that two
    // encoders do not write into the same rows.
    static thread_local std::vector<uint8_t> rgba;
    rgba.resize(size_t(width_) * size_t(height_) * 4);
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out = &rgba[size_t(y) * size_t(width_) * 4];
        for (int x = 0; x < width_; ++x, out += 4) {
            TRGB c = unpremultiply(row[x]);
            out[0] = c.R, out[1] = c.G, out[2] = c.B, out[3] = uint8_t(row[x] >> 24);
        }
    }
    std::vector<uint8_t> png;
    png_structp writer = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                                   pngAllocate, pngFree);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        throw Exception("Could not encode the picture as PNG");
    }
    // libpng reports an error by jumping back here, where it is turned into an exception outside
    // the library's own frames. writer and info were both set before this point and do not change
    // after it, so they can be released here.
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        throw Exception("Could not encode the picture as PNG");
    }
    png_set_write_fn(
        writer, &png,
        [](png_structp p, png_bytep bytes, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), bytes, bytes + length);
        },
        nullptr);
    png_set_compression_level(writer, 1);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(writer, info, png_uint_32(width_), png_uint_32(height_), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(writer, info);
    for (int y = 0; y < height_; ++y) png_write_row(writer, &rgba[size_t(y) * size_t(width_) * 4]);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return png;
}

// Maps the pixels to palette colours, renumbers those that occur and writes the rows interlaced.
// Partial alpha is lost: the one transparent colour is that of the top left pixel, wherever else
// it appears.
std::vector<uint8_t> TCanvas::EncodeTransparentGIF() {
    const TPalette& pal = palette();
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);

    // Quantize, remembering which palette entries are used so the colour map holds only those.
    std::vector<uint8_t> pixels(size_t(width_) * size_t(height_));
    std::array<int, 256> remap;
    // -1 marks a palette entry not met yet. The others get their place in used in order of first
    // appearance, so the top left pixel's colour is number 0.
    remap.fill(-1);
    std::vector<TRGB> used;
    uint32_t lastPx = 0;
    uint8_t lastIndex = pal.index(unpremultiply(0));
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width_; ++x) {
            uint32_t px = row[x];
            // Runs of equal pixels reuse the last index instead of searching the palette again.
            if (px != lastPx || (x == 0 && y == 0)) {
                lastPx = px;
                lastIndex = pal.index(unpremultiply(px));
            }
            if (remap[lastIndex] < 0) {
                remap[lastIndex] = int(used.size());
                used.push_back(pal.colors[lastIndex]);
            }
            pixels[size_t(y) * size_t(width_) + size_t(x)] = uint8_t(remap[lastIndex]);
        }
    }
    // giflib takes only colour maps whose size is a power of two. Five colours need 3 bits and so
    // eight entries, of which the spare ones stay black.
    int bits = 1;
    while ((1u << bits) < used.size()) ++bits;
    std::vector<GifColorType> colors(size_t(1) << bits);
    for (size_t i = 0; i < used.size(); ++i) colors[i] = {used[i].R, used[i].G, used[i].B};

    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) throw Exception("Could not encode the picture as GIF");
    ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
    bool ok = map != nullptr;
    // The transparent colour needs the GIF89a form. The version goes out with the screen
    // descriptor, so it has to be chosen before that.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, width_, height_, bits, 0, map) == GIF_OK;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, int(pixels[0])};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&gcb, extension);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, width_, height_, true, nullptr) == GIF_OK;
    // Interlaced rows go out in the four passes' order.
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    // For eight rows the passes write row 0, then 4, then 2 and 6, then 1, 3, 5 and 7.
    for (int pass = 0; ok && pass < 4; ++pass)
        for (int y = start[pass]; ok && y < height_; y += step[pass])
            ok = EGifPutLine(gif, &pixels[size_t(y) * size_t(width_)], width_) == GIF_OK;
    // Runs after a failure as well, because closing also frees gif. map is not freed with it and
    // is released separately.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (map) GifFreeMapObject(map);
    if (!ok) throw Exception("Could not encode the picture as GIF");
    return out;
}

}  // namespace nc

// Fontconfig, pango and glib keep their caches for the life of the process; in sanitizer builds
// they are not leaks worth reporting.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer's runtime finds this function by its name, hence the C linkage. Each line
    // holds one pattern, matched against the names in a leak's allocation stack.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\nleak:librsvg-2.so\n";
}
