// The multipart parser against streams and pictures made by ffmpeg and libjpeg-turbo's tools.
#include "video/videothread/MJPEGStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Process.h"
#include "tests/video/videothread/MJPEGFixtures.h"

namespace nc {
namespace {

// The picture size limit given to the parsers here. It is 12 bytes under 4 MiB, so the recorded
// frames fit and the 6 MiB body of the oversize test does not.
constexpr size_t Payload = 4194292;

// Collects what a parser delivers. The sink copies each view into a string, so the pictures
// outlast the Feed call; it holds a pointer to this object, which must stay in place while the
// sink is in use.
struct TCollected {
    std::vector<std::string> pictures;
    TMJPEGStreamParser::TPictureSink sink() {
        return [this](std::string_view p) { pictures.emplace_back(p); };
    }
};

// Feeds the stream in the given pieces (sizes, repeated), returning the pictures.
std::vector<std::string> parse(const std::string& stream, const std::vector<size_t>& pieces, TMJPEGStreamParser* keep = nullptr,
                               const std::string& delimiter = "--camb") {
    // With a parser in keep, the delimiter argument has no effect, and the caller can read that
    // parser's Stats and Held afterwards.
    TMJPEGStreamParser own(delimiter, Payload);
    TMJPEGStreamParser& parser = keep ? *keep : own;
    TCollected out;
    size_t at = 0, i = 0;
    while (at < stream.size()) {
        // Sizes are taken in turn and start over: {7, 1, 300} cuts 7, 1, 300, 7 and so on, the
        // last piece shortened to what is left. The list must not be empty, and a list of zeros
        // alone would never end the loop.
        const size_t n = std::min(pieces[i++ % pieces.size()], stream.size() - at);
        parser.Feed(std::string_view(stream).substr(at, n), out.sink());
        at += n;
    }
    return out.pictures;
}

std::vector<std::string> parseWhole(const std::string& stream) { return parse(stream, {stream.size()}); }

// ---- the content type ---------------------------------------------------------------------------

TEST(BoundaryFromContentTypeTest, TakesTheParameterWhateverItsSpelling) {
    // The expected delimiter is the parameter's value with "--" in front, even when the value
    // starts with dashes itself, so "--ipcamera" becomes "----ipcamera". In the last case the
    // literal is split after \x01 because the compiler would otherwise read the b as another hex
    // digit.
    const struct {
        const char* contentType;
        std::optional<std::string> delimiter;
    } cases[] = {
        {"multipart/x-mixed-replace; boundary=myboundary", "--myboundary"},
        {"multipart/x-mixed-replace;boundary=camb", "--camb"},
        {"multipart/x-mixed-replace; BOUNDARY=\"--ipcamera\"", "----ipcamera"},
        {"multipart/x-mixed-replace; charset=x; Boundary = frame ; other=1", "--frame"},
        {"multipart/x-mixed-replace", std::nullopt},
        {"multipart/x-mixed-replace; boundary=", std::nullopt},
        {"multipart/x-mixed-replace; boundary=\"\"", std::nullopt},
        {"text/html; charset=utf-8", std::nullopt},
        {"multipart/x-mixed-replace; boundary=a\x01" "b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BoundaryFromContentType(c.contentType), c.delimiter) << c.contentType;
    // A boundary of 201 characters is refused just like a missing one.
    EXPECT_EQ(BoundaryFromContentType("multipart/x-mixed-replace; boundary=" + std::string(201, 'x')), std::nullopt);
}

// ---- streams recorded from ffmpeg ---------------------------------------------------------------

TEST(MJPEGStreamTest, FfmpegStreamGivesItsPicturesHoweverTheReadsCutIt) {
    const TFfmpegRecording& rec = FfmpegRecording();
    ASSERT_EQ(rec.frames.size(), 2u);
    const std::string& stream = rec.stream;
    const std::vector<std::string>& expected = rec.frames;
    EXPECT_EQ(parseWhole(stream), expected);
    EXPECT_EQ(parse(stream, {1}), expected) << "one byte per read";
    // Tries each place where one read can end and the next begin: inside a delimiter, a header
    // line, a length or a picture. Each cut gets a new parser, so nothing carries over, and the
    // assertion stops at the first cut that fails.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        TMJPEGStreamParser parser("--camb", Payload);
        TCollected out;
        parser.Feed(std::string_view(stream).substr(0, cut), out.sink());
        parser.Feed(std::string_view(stream).substr(cut), out.sink());
        ASSERT_EQ(out.pictures, expected) << "cut at " << cut;
    }
}

TEST(MJPEGStreamTest, StreamWithoutContentLengthGivesTheSamePictures) {
    const TFfmpegRecording& rec = FfmpegRecording();
    std::string stream;
    for (const auto& f : rec.frames) stream += "--camb\r\nContent-Type: image/jpeg\r\n\r\n" + f + "\r\n";
    // Without a length only the next delimiter can end a picture, so the last one needs this
    // closing line to come out.
    stream += "--camb\r\n";
    EXPECT_EQ(parseWhole(stream), rec.frames);
    EXPECT_EQ(parse(stream, {7, 1, 300}), rec.frames);
}

// A picture ends the moment its counted bytes are in: the next boundary may come much later.
TEST(MJPEGStreamTest, CountedPictureIsDeliveredBeforeTheNextBoundary) {
    const std::string& frame = FfmpegRecording().frames[0];
    TMJPEGStreamParser parser("--camb", Payload);
    TCollected out;
    // Nothing follows the frame's last byte, not even a line break, so the count alone must
    // complete the picture.
    parser.Feed("--camb\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n" + frame, out.sink());
    ASSERT_EQ(out.pictures, std::vector<std::string>{frame});
}

// ---- pictures whose own bytes look like multipart syntax ----------------------------------------

TEST(MJPEGStreamTest, PicturesHoldingHeaderTextAndTheBoundaryComeOutIntact) {
    const std::string& plain = FfmpegRecording().frames[0];
    // A whole boundary line with a header block behind it. A parser that searched the raw bytes
    // for the delimiter would end the picture inside its own comment and take the following bytes
    // for a part of 12 bytes.
    const std::string text = "\r\n\r\nContent-Type: image/jpeg\r\n\r\n\r\n--camb\r\nContent-Length: 12\r\n\r\n";
    const std::vector<std::string> pictures = {WithCommentAfterJfif(plain, "\r\n\r\n" + text),
                                               WithWrjpgcomComment(plain, text)};
    for (const auto& picture : pictures) {
        ASSERT_FALSE(picture.empty());
        // Counted parts can be passed over by their length; searched ones need the parser to tell
        // a delimiter inside the JPEG's comment segment from the real one after the picture.
        for (bool counted : {true, false}) {
            std::string stream;
            for (int i = 0; i < 2; ++i) {
                stream += "--camb\r\nContent-Type: image/jpeg\r\n";
                if (counted) stream += "Content-Length: " + std::to_string(picture.size()) + "\r\n";
                stream += "\r\n" + picture + "\r\n";
            }
            stream += "--camb\r\n";
            EXPECT_EQ(parseWhole(stream), std::vector<std::string>(2, picture)) << (counted ? "counted" : "searched");
            EXPECT_EQ(parse(stream, {1}), std::vector<std::string>(2, picture)) << (counted ? "counted" : "searched");
        }
    }
}

// ---- the line and header forms of cameras ---------------------------------------------------------

TEST(MJPEGStreamTest, LongHeadersLfLinesAndPreamblesAreRead) {
    const std::string& f = FfmpegRecording().frames[0];
    const std::string len = std::to_string(f.size());
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"300-byte headers",
         "--camb\r\nContent-Type: image/jpeg\r\nX-Note: " + std::string(300, 'n') + "\r\nX-Time: 1\r\n\r\n" + f +
             "\r\n--camb\r\n"},
        {"LF-only lines, counted", "--camb\nContent-Type: image/jpeg\nContent-Length: " + len + "\n\n" + f + "\n--camb\n"},
        {"LF-only lines, searched", "--camb\nContent-Type: image/jpeg\n\n" + f + "\n--camb\n"},
        {"preamble before the first boundary", "HTTP noise\r\n\r\n--camb\r\n\r\n" + f + "\r\n--camb\r\n"},
        {"padding after the boundary", "--camb  \r\ncontent-length:  " + len + " \r\n\r\n" + f + "\r\n--camb\r\n"},
        {"closing delimiter, then a new body", "--camb\r\n\r\n" + f + "\r\n--camb--\r\nepilogue\r\n--camb\r\n\r\n" + f +
                                                   "\r\n--camb\r\n"},
        {"length counting the line break", "--camb\r\nContent-Length: " + std::to_string(f.size() + 2) + "\r\n\r\n" + f +
                                               "\r\n--camb\r\n"},
    };
    for (const auto& c : cases) {
        // The expected number of pictures hangs on the case's name: the one with "closing" in it
        // holds the frame twice, the others once. Renaming a case can change what is expected of
        // it.
        const size_t expected = std::string_view(c.name).find("closing") != std::string_view::npos ? 2 : 1;
        EXPECT_EQ(parseWhole(c.stream), std::vector<std::string>(expected, f)) << c.name;
        EXPECT_EQ(parse(c.stream, {1}), std::vector<std::string>(expected, f)) << c.name << ", one byte per read";
    }
}

TEST(MJPEGStreamTest, WrongLengthsAndForeignPartsCostOnlyThemselves) {
    const std::string& f = FfmpegRecording().frames[0];
    // A correct part that follows each bad one. Its picture must come out in each case, which
    // shows that the parser found its place again.
    const std::string next = "--camb\r\nContent-Length: " + std::to_string(f.size()) + "\r\n\r\n" + f + "\r\n";
    const struct {
        const char* name;
        std::string part;
        std::vector<std::string> pictures;
        uint64_t notJpeg;
    } cases[] = {
        {"length too short", "--camb\r\nContent-Length: 100\r\n\r\n" + f + "\r\n", {f, f}, 0},
        {"length too long", "--camb\r\nContent-Length: " + std::to_string(f.size() + 500) + "\r\n\r\n" + f + "\r\n",
         {f, f}, 0},
        {"length not a number", "--camb\r\nContent-Length: 12x\r\n\r\n" + f + "\r\n", {f, f}, 0},
        {"a text part", "--camb\r\nContent-Type: text/plain\r\n\r\nhello camera\r\n", {f}, 1},
        {"a counted text part", "--camb\r\nContent-Length: 5\r\n\r\nhello\r\n", {f}, 1},
        {"an empty part", "--camb\r\n\r\n--camb\r\n\r\n\r\n", {f}, 0},
    };
    // A wrong or unreadable length still yields the bad part's own picture, hence {f, f}. The text
    // parts are lost and counted in NotJpeg; the empty part gives no picture and is not counted.
    for (const auto& c : cases) {
        TMJPEGStreamParser parser("--camb", Payload);
        // The piece is as long as the whole stream, the 8 being the bytes of the last "--camb"
        // line, so all of it arrives in one Feed.
        EXPECT_EQ(parse(c.part + next + "--camb\r\n", {c.part.size() + next.size() + 8}, &parser), c.pictures) << c.name;
        EXPECT_EQ(parser.Stats().NotJpeg, c.notJpeg) << c.name;
    }
}

// ---- memory ---------------------------------------------------------------------------------------

TEST(MJPEGStreamTest, ASearchedPictureCutByTheBoundaryIsNeverGiven) {
    const std::string& f = FfmpegRecording().frames[0];
    // Three parts without lengths: the first half of a picture, its second half, and the whole
    // picture. The boundary after the first half comes before the JPEG has ended, so that part
    // counts as incomplete; joining the halves would hide the loss.
    const std::string cut = "--camb\r\n\r\n" + f.substr(0, f.size() / 2) + "\r\n--camb\r\n\r\n" + f.substr(f.size() / 2) +
                            "\r\n--camb\r\n\r\n" + f + "\r\n--camb\r\n";
    for (size_t piece : {cut.size(), size_t(1), size_t(777)}) {
        TMJPEGStreamParser parser("--camb", Payload);
        EXPECT_EQ(parse(cut, {piece}, &parser), std::vector<std::string>{f}) << piece;
        EXPECT_EQ(parser.Stats().Incomplete, 1u) << piece;
        EXPECT_EQ(parser.Stats().NotJpeg, 1u) << piece;  // the second half
    }
}

TEST(MJPEGStreamTest, OversizePartsAreDroppedAndMemoryStaysBounded) {
    const std::string& f = FfmpegRecording().frames[0];
    // What a parser may hold at most: the picture limit, 4 bytes, and 1 MiB of slack, 5242872
    // bytes in all.
    const size_t bound = Payload + 4 + (1 << 20);
    // A body of 6291460 bytes between the JPEG start and end markers, so that size is the only
    // reason to drop it.
    const std::string big = "\xFF\xD8" + std::string(6 << 20, 'x') + "\xFF\xD9";
    const std::string tail = "\r\n--camb\r\nContent-Length: " + std::to_string(f.size()) + "\r\n\r\n" + f + "\r\n--camb\r\n";
    for (bool announced : {true, false}) {
        TMJPEGStreamParser parser("--camb", Payload);
        std::string head = "--camb\r\n";
        if (announced) head += "Content-Length: " + std::to_string(big.size()) + "\r\n";
        const std::string stream = head + "\r\n" + big + tail;
        EXPECT_EQ(parse(stream, {16384}, &parser), std::vector<std::string>{f}) << announced;
        // The part arrives in some 384 reads but counts as one drop.
        EXPECT_EQ(parser.Stats().Oversize, 1u);
        EXPECT_LE(parser.Held(), bound);
        EXPECT_LT(parser.Held(), size_t(1) << 20) << "what a dropped part took goes back";
        // The bytes that came while the part was dropped, counted by the pieces they came in: the
        // part from where its size showed (its head when announced, the limit when searched for
        // its end) up to the next part.
        const double dropped = double(parser.Stats().OversizeBytes);
        // An announced part is dropped from its start, so all 6291460 bytes count. A searched one
        // is noticed only once the limit is passed, which leaves 6291460 - 4194292 = 2097168. Two
        // reads of slack cover the pieces at either end.
        const double expected = double(big.size()) - (announced ? 0.0 : double(Payload));
        EXPECT_NEAR(dropped, expected, 2 * 16384.0) << announced;
    }
}

TEST(MJPEGStreamTest, EndlessBytesWithoutABoundaryHoldLittle) {
    const std::string& f = FfmpegRecording().frames[0];
    const size_t bound = Payload + 4 + (1 << 20);
    TMJPEGStreamParser parser("--camb", Payload);
    TCollected out;
    // The part has no length and opens with the JPEG start marker, so the parser has to search for
    // an end that does not come.
    parser.Feed("--camb\r\n\r\n\xFF\xD8", out.sink());
    std::string block(1 << 20, 'x');
    for (size_t i = 0; i < block.size(); i += 64) block[i] = '\n';  // line breaks that each get a look
    // Feeds 100 MiB against a bound of about 5 MiB and checks after each block, so growth shows
    // early.
    for (int i = 0; i < 100; ++i) {
        parser.Feed(block, out.sink());
        ASSERT_LE(parser.Held(), bound);
    }
    EXPECT_LT(parser.Held(), size_t(1) << 20) << "skipping holds only what is not looked at yet";
    // The first boundary after the flood must bring the parser back to normal reading.
    parser.Feed("\r\n--camb\r\n\r\n" + f + "\r\n--camb\r\n", out.sink());
    EXPECT_EQ(out.pictures, std::vector<std::string>{f});
    EXPECT_EQ(parser.Stats().Oversize, 1u);

    // Header lines over the limit, in reads of a few bytes each.
    std::string lines = "--camb\r\n";
    while (lines.size() < TMJPEGStreamParser::MaxHeaderBytes + 100) lines += "X-Filler: 0123456789\r\n";
    TMJPEGStreamParser few("--camb", Payload);
    // The frame appears twice, but the first copy belongs to the part whose headers ran over the
    // limit and is lost with it. Only the second is expected.
    EXPECT_TRUE(parse(lines + "\r\n" + f + "\r\n--camb\r\n\r\n" + f + "\r\n--camb\r\n", {7}, &few) ==
                std::vector<std::string>{f});
    EXPECT_EQ(few.Stats().BadHeaders, 1u);

    TMJPEGStreamParser headers("--camb", Payload);
    // One header line that never ends: the limit has to work without any line break, and the 100
    // MiB that follow count as a single bad header.
    headers.Feed("--camb\r\nX: ", out.sink());
    for (int i = 0; i < 100; ++i) headers.Feed(std::string(1 << 20, 'h'), out.sink());
    EXPECT_LE(headers.Held(), bound);
    EXPECT_EQ(headers.Stats().BadHeaders, 1u);
}

}  // namespace
}  // namespace nc
