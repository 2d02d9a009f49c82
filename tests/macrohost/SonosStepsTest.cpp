// Sonos steps against a stand-in command page served by Python's http.server
// (tests/macrohost/peers/sonos_page.py) on the port the network settings name: the requests they
// send, what they make of the page's answers, and the command time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/HTTPClient.h"
#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "macrohost/MacroHost.h"
#include "macrohost/SonosSteps.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/macrohost/MacroRecords.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// The page's path without host or query. post() builds the expected request lines from it, so they
// hold only what the page itself sees, never the port.
const std::string Page = "/sonos/sonoscommand.aspx";
const std::vector<std::string> PageProgram = {"/usr/bin/python3",
                                              std::string(NC_SOURCE_DIR) + "/tests/macrohost/peers/sonos_page.py"};

// Each test gets its own page process and macro host. A test stores steps as the reply to
// GetMacro, runs the macro, then compares the output text and the requests the page logged.
// Members are built in declaration order, so the page is already up when the constructor body asks
// for its port.
class SonosStepsTest : public test::ModelFakes {
protected:
    SonosStepsTest() { webServerPort(page_.Port()); }

    // Sets the reply from which a later run learns the port. Tests call it again to send the steps
    // elsewhere, and it must come before the run it is meant for.
    void webServerPort(int port) {
        Setup_Network network{};
        network.WebServerPort = port;
        data().SetReply("SetupGetNetwork", result(Write_Setup_Network(network)));
    }
    // The volume travels in ParamInt1, the UDN in ParamStr1 and the track URI in ParamStr3.
    // ParamStr2 stays empty.
    static DB_MacroStep sonos(int32_t type, std::string udn, int32_t volume = 0, std::string uri = "") {
        return test::MacroStep("SonosPlayer.1", type, volume, 0, 0, 0, std::move(udn), "", std::move(uri));
    }
    static DB_Macro macro(std::vector<DB_MacroStep> steps, bool runForever = false) {
        return test::MacroOf(std::move(steps), true, runForever);
    }
    // The run's output: one line per failed step.
    std::string run(std::vector<DB_MacroStep> steps) {
        // The reply is set anew on each call, so one test can run many different macros under the
        // same ID.
        data().SetReply("GetMacro", result(Write_DB_Macro(macro(std::move(steps)))));
        std::string output;
        host_.RunMacro(test::TestMacroID, output);
        return output;
    }
    // The requests the page received since the last look: "POST <path and query> <body length>".
    std::vector<std::string> requests() {
        std::string text = HTTPGet(page_.Url("/calls"), TListeners::OwnAccount());
        std::vector<std::string> lines;
        // Only lines closed by a newline count. An unfinished last piece is dropped.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        // The page answers with its whole log, so the lines handed out before are skipped: with
        // seen_ at 1 and two lines in the log, only the second is returned. The min keeps the
        // start iterator within the vector if the log is shorter than seen_.
        std::vector<std::string> fresh(lines.begin() + std::min(seen_, lines.size()), lines.end());
        seen_ = lines.size();
        return fresh;
    }
    // The closing 0 is the body length, so comparing these strings also checks that the POST
    // carries no body.
    static std::string post(const std::string& query) { return "POST " + Page + "?" + query + " 0"; }

    test::TTempDataDir dataDir_;
    test::TPeerProcess page_{PageProgram, "PORT "};
    TMacroHost host_{nullptr, std::make_shared<test::TStepClock>()};
    size_t seen_ = 0;
};

TEST_F(SonosStepsTest, EachStepTypeSendsItsCommandAsAnEmptyPost) {
    struct {
        DB_MacroStep step;
        std::vector<std::string> sent;
    } cases[] = {
        {sonos(6, "player1", 30), {post("UDN=player1&plugin=yes&command=volumeset&volume=30")}},
        {sonos(1, "player1"), {post("UDN=player1&plugin=yes&command=play")}},
        {sonos(2, "player1"), {post("UDN=player1&plugin=yes&command=pause")}},
        {sonos(3, "player1"), {post("UDN=player1&plugin=yes&command=stop")}},
        {sonos(4, "player1"), {post("UDN=player1&plugin=yes&command=next")}},
        {sonos(5, "player1"), {post("UDN=player1&plugin=yes&command=previous")}},
        {sonos(7, "player1"), {post("UDN=player1&plugin=yes&command=mute")}},
        {sonos(8, "player1"), {post("UDN=player1&plugin=yes&command=unmute")}},
        {sonos(9, "RINCON_1", 0, "x-rincon-mp3radio://radio.test/a b"),
         {post("UDN=RINCON_1&plugin=yes&command=trackuriset&uri=x-rincon-mp3radio%3A%2F%2Fradio.test%2Fa%20b"),
          post("UDN=RINCON_1&plugin=yes&command=play")}},
        {sonos(10, "RINCON_1", 0, "\u00fc.mp3"),
         {post("UDN=RINCON_1&plugin=yes&command=trackuriset&uri=%C3%BC.mp3"),
          post("UDN=RINCON_1&plugin=yes&command=play")}},
        // A UDN that holds a query of its own stays one value.
        {sonos(1, "x&command=stop"), {post("UDN=x%26command%3Dstop&plugin=yes&command=play")}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(run({c.step}), "") << c.step.StepType;
        // Reading the log in every pass moves seen_ on, so each case is compared with its own
        // requests alone.
        EXPECT_EQ(requests(), c.sent) << c.step.StepType;
    }
}

TEST_F(SonosStepsTest, TheAnswerDecidesWhetherTheStepSucceeded) {
    struct {
        const char* udn;
        const char* output;
    } cases[] = {
        {"player1", ""},
        {"lower", ""},
        {"msg", ""},
        {"unknown", "Error executing step 1: Unknown player\r\n"},
        {"done", "Error executing step 1: Done\r\n"},
        {"empty", "Error executing step 1: \r\n"},
        {"latin", "Error executing step 1: caf\uFFFD\r\n"},
    };
    for (auto& c : cases) EXPECT_EQ(run({sonos(3, c.udn)}), c.output) << c.udn;

    const std::string status = run({sonos(3, "status500")});
    EXPECT_NE(status.find("status code 500"), std::string::npos) << status;
}

TEST_F(SonosStepsTest, AFailedTrackIsNotPlayed) {
    EXPECT_EQ(run({sonos(10, "notrack1", 0, "a.mp3")}), "Error executing step 1: No such track\r\n");
    // The list holds the trackuriset request alone: once that fails, no play command may follow,
    // or the player would start whatever it had before.
    EXPECT_EQ(requests(), std::vector<std::string>{post("UDN=notrack1&plugin=yes&command=trackuriset&uri=a.mp3")});
}

TEST_F(SonosStepsTest, APageThatIsDownOrNeverAnswersFailsTheStep) {
    int closed = page_.Port();
    {
        // A second page lends its port and goes out of scope before the step runs, which leaves a
        // port number that was just in use but has no page behind it.
        test::TPeerProcess other(PageProgram, "PORT ");
        closed = other.Port();
    }
    webServerPort(closed);
    const std::string down = run({sonos(1, "player1")});
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(down.rfind("Error executing step 1: ", 0), 0u) << down;
    EXPECT_NE(down.find("Connection to the server failed."), std::string::npos) << down;

    webServerPort(page_.Port());
    GetSetupIni().WriteInteger("Sonos", "CommandTimeoutMs", 400);
    const auto started = std::chrono::steady_clock::now();
    const std::string output = run({sonos(1, "hang")});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(output.rfind("Error executing step 1: ", 0), 0u) << output;
    EXPECT_NE(output.find("timed out"), std::string::npos) << output;
    // The lower bound shows that the step really waited for its time-out instead of failing early.
    // The upper bound is wide to allow for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// The port is read when the run's first Sonos step makes the extension: a port stored while the
// macro runs is not seen before the next run.
TEST_F(SonosStepsTest, ThePortIsReadOncePerRun) {
    Setup_Network moved{};
    moved.WebServerPort = 1;
    // The lambda is called on the spot, so both replies are fixed before the run. A second read
    // would get port 1, and the pause command would miss the page.
    data().SetReplies("SetupGetNetwork", {[this] {
                                              Setup_Network n{};
                                              n.WebServerPort = page_.Port();
                                              return result(Write_Setup_Network(n));
                                          }(),
                                          result(Write_Setup_Network(moved))});
    // The first macro runs forever, so the host fetches it again within the same run. The second
    // fetch brings one with RunForever false, which ends the run after play and pause.
    data().SetReplies("GetMacro", {result(Write_DB_Macro(macro({sonos(1, "player1")}, true))),
                                   result(Write_DB_Macro(macro({sonos(2, "player1")}, false)))});
    std::string output;
    host_.RunMacro(test::TestMacroID, output);
    EXPECT_EQ(output, "");
    EXPECT_EQ(requests(), (std::vector<std::string>{post("UDN=player1&plugin=yes&command=play"),
                                                    post("UDN=player1&plugin=yes&command=pause")}));
    EXPECT_EQ(callsOf(data(), "SetupGetNetwork").size(), 1u);
}

// Ok= and Msg= mark success and only the first prefix is removed, so "mSG=Msg=x" gives "Msg=x".
// Error= is cut off and the rest thrown. A reply with no exact prefix, such as "Ok" without the
// equals sign or " Ok=x" with a leading space, is thrown whole.
TEST(SonosCommandReply, PrefixesCompareWithoutRegardToCase) {
    EXPECT_EQ(SonosCommandReply("Ok=playing"), "playing");
    EXPECT_EQ(SonosCommandReply("OK="), "");
    EXPECT_EQ(SonosCommandReply("mSG=Msg=x"), "Msg=x");
    for (auto [reply, message] : {std::pair<const char*, const char*>{"error=Unknown player", "Unknown player"},
                                  {"Error=", ""}, {"Ok", "Ok"}, {"Errors=x", "Errors=x"}, {" Ok=x", " Ok=x"}}) {
        try {
            SonosCommandReply(reply);
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE() << reply;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

// The local web server's port is anyone's while that server is not there: another account's
// listener gets nothing of a step, and the step's error says whose the port is.
TEST_F(SonosStepsTest, AnotherAccountsListenerOnThePagesPortGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    test::TOtherAccountListener guest(54321);
    webServerPort(guest.Port());
    GetSetupIni().WriteInteger("Sonos", "CommandTimeoutMs", 5000);  // a listener that took it never answers
    const std::string output = run({sonos(10, "RINCON_1", 0, "x-rincon-mp3radio://radio.test/a")});
    const std::string port = std::to_string(guest.Port());
    // The whole text is compared: the step number, the URL of the first of the step's two
    // requests, and the cause with the port and the uid holding it.
    EXPECT_EQ(output, "Error executing step 1: Error sending GET request for URL \"http://127.0.0.1:" + port +
                          "/sonos/sonoscommand.aspx?UDN=RINCON_1&plugin=yes&command=trackuriset&uri=x-rincon-"
                          "mp3radio%3A%2F%2Fradio.test%2Fa\": WinHTTPSendRequest failed with message \"Request not "
                          "sent: 127.0.0.1:" + port + " is held by uid 54321, not by an account of the suite\".\r\n");
    // The error text alone would not prove that nothing was sent, so the listener's own byte count
    // is checked as well.
    EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
}

}  // namespace
}  // namespace nc
