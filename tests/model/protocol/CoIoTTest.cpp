// CoIoT announcements: the header and option rules, and the framing against libcoap's client
// (coap-client-notls) and the device simulator's own encoder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "model/protocol/CoIoT.h"
#include "platform/Process.h"
#include "tests/model/protocol/WireTestUtil.h"

namespace nc {
namespace {

using test::Bytes;
using test::Hex;

// Fifteen characters, and the option bytes in this test (ED 0B F7 02, where length nibble 13 plus
// extension 02 gives 15) are written for that length. An ID of another length needs new header
// bytes in the cases too. It must stay above Options, which is built from it during static
// initialisation, in order of definition.
const std::string ID = "SHSW-1#A1B2C3#1";
// 50: version 1, non-confirmable, no token; 1E: code 30; message id; option 3332 (delta 14 + 3063,
// length 13 + 2); option 3420 (delta 13 + 75, length 2) with serial 0x0102 low byte first.
const std::string Options = "ED 0B F7 02 " + Hex(std::span(reinterpret_cast<const uint8_t*>(ID.data()), ID.size())) +
                            " D2 4B 02 01";

// Each case is a hand-written datagram, so the reader is checked without help from our encoder.
// Most refused cases alter one thing in the accepted one: the first byte (40 confirmable, 60
// acknowledgement, 90 version 2), the code, an option's length or the place of the marker FF,
// behind which bytes are payload and no longer options.
TEST(CoIoT, AnnouncementsAreReadOnlyWhenTheyAreNonConfirmableStatusesWithIdAndTwoByteSerial) {
    struct {
        const char* name;
        std::string hex;
        bool taken;
    } cases[] = {
        {"plain", "50 1E 12 34 " + Options, true},
        {"with payload", "50 1E 12 34 " + Options + " FF 7B 7D", true},
        {"with a token of three bytes", "53 1E 12 34 AA BB CC " + Options, true},
        {"confirmable", "40 1E 12 34 " + Options, false},
        {"acknowledgement", "60 1E 12 34 " + Options, false},
        {"version 2", "90 1E 12 34 " + Options, false},
        {"code 1 (GET)", "50 01 12 34 " + Options, false},
        {"serial of three bytes", "50 1E 12 34 ED 0B F7 02 " +
                                      Hex(std::span(reinterpret_cast<const uint8_t*>(ID.data()), ID.size())) +
                                      " D3 4B 02 01 00",
         false},
        {"serial of one byte", "50 1E 12 34 ED 0B F7 02 " +
                                   Hex(std::span(reinterpret_cast<const uint8_t*>(ID.data()), ID.size())) + " D1 4B 02",
         false},
        {"no serial", "50 1E 12 34 ED 0B F7 02 " + Hex(std::span(reinterpret_cast<const uint8_t*>(ID.data()), ID.size())),
         false},
        {"serial without id", "50 1E 12 34 ED 0C 4F 02 02 01", false},
        {"id cut by the end", "50 1E 12 34 ED 0B F7 02 53 48", false},
        {"options behind the payload marker", "50 1E 12 34 FF " + Options, false},
        {"reserved delta 15", "50 1E 12 34 F0 " + Options, false},
        {"token longer than the datagram", "58 1E 12 34 AA", false},
        {"header only", "50 1E 12", false},
        {"empty id", "50 1E 12 34 E0 0B F7 D2 4B 02 01", false},
        {"id with a blank", "50 1E 12 34 E3 0B F7 41 20 42 D2 4B 02 01", false},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that values read from an earlier datagram cannot satisfy the
        // checks below.
        TCoIoTAnnouncement a;
        const auto bytes = Bytes(c.hex);
        ASSERT_EQ(ParseCoIoTAnnouncement(bytes, a), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(a.ShellyID, ID) << c.name;
            // The wire has 02 01, so the value is 0x02 + 0x01 * 256 = 258. The two bytes differ,
            // so reading them in the wrong order would give 0x0201 and fail.
            EXPECT_EQ(a.Serial, 0x0102) << c.name;
        }
    }
}

// 64 is the last accepted length and 65 the first refused. In CoAP's framing 1 fits the length
// nibble, 64 and 65 take the one-byte extension and 300 the two-byte one (269 + 31).
TEST(CoIoT, GlobalIdsLongerThanSixtyFourCharactersAreRefused) {
    for (size_t length : {size_t(1), size_t(64), size_t(65), size_t(300)}) {
        const std::string id(length, 'X');
        TCoIoTAnnouncement a;
        EXPECT_EQ(ParseCoIoTAnnouncement(MakeCoIoTAnnouncement(7, id, 9), a), length <= 64) << length;
    }
}

// 30 is delta 3 without a value; DD 00 01 adds 13 + 0 and announces 13 + 1 bytes; E1 00 1F adds
// 269 + 31 = 300 and announces one byte, 7A. The numbers are thus 3, 3 + 13 = 16 and 16 + 300 =
// 316.
TEST(CoIoT, OptionNumbersAreRunningSumsOfOneTwoAndThreeByteDeltas) {
    // Options 3 (delta 3), 16 (delta 13 + 0), 316 (delta 269 + 0x001F), with lengths 0, 13 + 1 and 1.
    const auto parsed = ReadCoAPOptions(Bytes("50 1E 00 00 30 DD 00 01 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
                                              "E1 00 1F 7A"));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], (TCoAPOption{3, ""}));
    EXPECT_EQ(parsed[1], (TCoAPOption{16, std::string(14, 'A')}));
    EXPECT_EQ(parsed[2], (TCoAPOption{316, "z"}));
}

// What libcoap's client sends with two options of ours decodes to exactly them; the option bytes
// of our encoder and of the device simulator's equal its own. Port 5683 on an address of its own,
// so that the client adds no Uri-Port option.
TEST(CoIoT, FramingAgreesWithLibcoapAndTheSimulator) {
    // The socket is bound before the client starts, because a datagram sent to a port nobody holds
    // is lost.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(CoIoTPort);
    a.sin_addr.s_addr = inet_addr("127.0.0.77");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "127.0.0.77:5683 is taken";
    // Without this limit recv would block forever if the client sent nothing. With it recv returns
    // -1 after ten seconds and the check on n reports the client's output.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    TCaptureResult client;
    // The client runs beside the receiving thread, which is waiting in recv meanwhile. The lambda
    // writes client by reference, so it may be read only after the join.
    std::thread run([&] {
        // The value 0x0201 goes out as the bytes 02 01, which is serial 0x0102 with its low byte
        // first.
        client = RunCapture({"/usr/bin/coap-client-notls", "-N", "-B", "1", "-O", "3332," + ID, "-O", "3420,0x0201",
                             "coap://127.0.0.77"},
                            10000);
    });
    uint8_t buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Joined before the first ASSERT that follows: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    run.join();
    close(fd);
    ASSERT_TRUE(client.started) << client.error;
    ASSERT_GT(n, 4) << "coap-client sent nothing: " << client.output;
    const std::span<const uint8_t> sent(buffer, size_t(n));

    const auto options = ReadCoAPOptions(sent);
    ASSERT_EQ(options.size(), 2u) << Hex(sent);
    EXPECT_EQ(options[0], (TCoAPOption{CoIoTGlobalIDOption, ID}));
    EXPECT_EQ(options[1], (TCoAPOption{CoIoTSerialOption, std::string("\x02\x01", 2)}));

    // The low four bits of the first byte are the token length. The client may choose a token
    // while our encoder writes none, so both sides are compared from the first option byte on.
    const size_t afterToken = 4 + (sent[0] & 0x0F);
    const std::vector<uint8_t> theirs(sent.begin() + ptrdiff_t(afterToken), sent.end());
    const auto ours = MakeCoIoTAnnouncement(0, ID, 0x0102);
    EXPECT_EQ(Hex(std::span(ours).subspan(4)), Hex(theirs));

    const TCaptureResult sim =
        RunCapture({"/usr/bin/python3", NC_SOURCE_DIR "/tests/system/shellysim.py", "--coiot", ID, "258"}, 30000);
    ASSERT_EQ(sim.exitCode, 0) << sim.output;
    const auto simBytes = Bytes(sim.output);
    // Here the four header bytes are compared as well, since the simulator's datagram must equal
    // ours made with a first argument of 0. The 258 on its command line is 0x0102.
    EXPECT_EQ(Hex(simBytes), Hex(ours));
}

}  // namespace
}  // namespace nc
