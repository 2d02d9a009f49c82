// Groups, scenes, macros, plans, labels and access-control users against the recording fakes: the
// operations each member calls, with which arguments, in which order, and what it makes of the
// answers and failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/FileUtil.h"
#include "foundation/JsonIO.h"
#include "model/RecordHelpers.h"
#include "platform/Base64.h"
#include "objectmodel/HomeItems.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/platform/automation/ShowVariant.h"

namespace nc {
namespace {

using test::get;
using test::put;
namespace fs = std::filesystem;

// Fixture for the tests below. Each test puts canned replies or failures into the data() and
// control() recorders, works the objects by member name through get and put as a late-bound script
// would, then compares both the answers and the recorded calls. Every test gets a fixture of its
// own, so recorders, clock and temporary folder are not shared between tests.
class HomeItems : public test::ModelFakes {
protected:
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable local array and not a pointer to a literal.
    HomeItems() {
        char pattern[] = "/tmp/nc_homeitems_XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    // Deletes the folder with everything in it. A test that takes rights away from a subfolder has
    // to give them back first, or its content cannot be removed here.
    ~HomeItems() override { fs::remove_all(dir_); }

    // Has to stand before core_: members are initialised in the order of their declaration, and
    // core_ receives this clock. The tests read the pauses a wait asked for from its Sleeps().
    std::shared_ptr<test::TStepClock> clock_ = std::make_shared<test::TStepClock>();
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr, clock_);
    std::string dir_;

    // Makes an unloaded collection and hands out a bare pointer to it. The reference stays with
    // holder, so the caller's holder must live as long as the pointer is used.
    template <class T>
    IDispatch* collection(ComPtr<T>& holder) {
        holder = MakeCom<T>(core_);
        return holder->AsDispatch();
    }
    // The first item of a collection of T loaded from the fake.
    template <class T, class... A>
    ComPtr<IDispatch> first(A... args) {
        // Extra arguments follow the core into the constructor, as the plan number in
        // first<TPlanLabels>(4). The collection itself ends with this call; the item lives on by
        // the reference returned. Positions count from 1.
        ComPtr<T> c = MakeCom<T>(core_, args...);
        return test::dispatchOf(get(c->AsDispatch(), u"Item", {Variant::Int32(1)}));
    }
    // The recorded arguments of one call as JSON text. A call that never happened gives a readable
    // text instead of an access past the end, so the comparison fails with a clear message.
    static std::string inputs(const test::TRecorder& r, const std::string& operation, size_t index = 0) {
        auto calls = callsOf(r, operation);
        return index < calls.size() ? JsonWrite(calls[index].Inputs) : "(not called)";
    }
    // Folds success and failure into one text: the typed value, such as "I4:9", or the error
    // message. One comparison therefore also catches a call that failed where a value was
    // expected, and the reverse.
    static std::string show(const test::TLateCall& c) {
        return c.Code == S_OK ? ShowVariant(c.Result) : c.Message;
    }
    // The stream is a temporary, closed at the end of its statement, so the content is on disk
    // before the path is returned. Binary mode keeps the bytes as given.
    std::string file(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // An unreadable file gives "(missing)" and an empty one the empty text, so the two cannot be
    // confused in a comparison.
    static std::string read(const std::string& path) {
        std::string data;
        return ReadFileAnsi(path, data) ? data : "(missing)";
    }

    static DB_Group group(int32_t id, std::string name) {
        DB_Group g{};
        g.GroupID = id;
        g.Description = std::move(name);
        return g;
    }
    // scriptId is the text the ID member answers and Item searches by; id is the MacroID sent to
    // the service. The description follows from the number: 5 gives "Macro 5".
    static DB_Macro macro(int32_t id, std::string scriptId, bool enabled = true) {
        DB_Macro m{};
        m.MacroID = id;
        m.ScriptObjectID = std::move(scriptId);
        m.Description = "Macro " + std::to_string(id);
        m.TriggersEnabled = enabled;
        return m;
    }
    // PlanID 4 agrees with the plan made by planWithPicture and with the argument in labelObject.
    // The script ID follows from the number, 2 giving "label2", and the position 10, 20 is what
    // the Left and Top checks start from.
    static DB_PlanObject label(int32_t id, PlanObjectType type, std::string text = "Hello") {
        DB_PlanObject o{};
        o.PlanObjectID = id;
        o.PlanID = 4;
        o.ScriptObjectID = "label" + std::to_string(id);
        o.ObjectType = type;
        o.Text = std::move(text);
        o.X = 10;
        o.Y = 20;
        return o;
    }
    // Changes only what the next GetMacros answers. Macros already loaded keep their records until
    // their collection is refreshed.
    void macros(const std::vector<DB_Macro>& records) {
        data().SetReply("GetMacros", result(Write_DB_MacroArray(records)));
    }
    void labels(const std::vector<DB_PlanObject>& records) {
        data().SetReply("GetPlanObjects", result(Write_DB_PlanObjectArray(records)));
    }
    // The label of the first plan object given; GetPlanObject answers the same object.
    ComPtr<IDispatch> labelObject(const DB_PlanObject& o) {
        // Two replies from one record: the list creates the label, while its setters read the
        // single object again before they store.
        labels({o});
        data().SetReply("GetPlanObject", result(Write_DB_PlanObject(o)));
        return first<TPlanLabels>(4);
    }
    // A plan whose stored picture is content in the format extension.
    ComPtr<IDispatch> planWithPicture(const std::string& extension, const std::string& content) {
        // The picture reply stays in the fake after the return, so a later call of this helper
        // also changes what the service answers for a plan made earlier.
        DB_Plan p{};
        p.PlanID = 4;
        p.ScriptObjectID = "ground";
        data().SetReply("GetPlans", result(Write_DB_PlanArray({p})));
        // The bytes are the result proper, in Base64; the extension stands beside the result in
        // the same reply.
        TJsonNode reply = result(JsonBytes(content));
        reply["Extension"] = extension;
        data().SetReply("GetPlanImage", reply);
        return first<TPlans>();
    }
    static std::string JsonBytes(const std::string& bytes) { return Base64Encode(bytes); }
};

// Two lights and a sensor: the lights are switched in the group's order, the sensor is left out.
TEST_F(HomeItems, GroupSwitchSwitchesEveryOnOffMemberAndTellsWhetherAllAccepted) {
    // "Living room" is the second group, so the search cannot succeed by taking the first. Blanks
    // around the name and letter case do not count: " living ROOM " finds group 7.
    data().SetReply("GetGroups", result(Write_DB_GroupArray({group(3, "Hall"), group(7, "Living room")})));
    data().SetReply("GetEndpointsInGroup",
                    result(Write_DB_EndpointArray({endpoint(21, "lamp1"), endpoint(22, "sensor1", 14, 0),
                                                   endpoint(23, "lamp2", 2, 3)})));
    ComPtr<TEndpointGroups> groups;
    IDispatch* all = collection(groups);
    ComPtr<IDispatch> living = test::dispatchOf(get(all, u"Item", {Variant(u" living ROOM ")}));
    ASSERT_TRUE(living);
    EXPECT_EQ(show(get(living, u"Name")), "BSTR:Living room");

    struct Case {
        std::vector<bool> Answers;  // of the control service, in turn
        const char* Result;
    };
    // With {true} the one answer serves both calls. In {false, true} lamp 21 refuses and 23
    // accepts, in {true, false} the reverse; both give False, so neither the first nor the last
    // answer alone decides.
    for (const Case& c : {Case{{true}, "BOOL:True"}, Case{{false, true}, "BOOL:False"}, Case{{true, false}, "BOOL:False"}}) {
        // Empties the call list, so that the count of two below belongs to this case alone.
        control().Clear();
        data().SetReply("GetGroups", result(Write_DB_GroupArray({group(3, "Hall"), group(7, "Living room")})));
        data().SetReply("GetEndpointsInGroup",
                        result(Write_DB_EndpointArray({endpoint(21, "lamp1"), endpoint(22, "sensor1", 14, 0),
                                                       endpoint(23, "lamp2", 2, 3)})));
        std::vector<TJsonNode> answers;
        for (bool a : c.Answers) answers.push_back(result(a));
        control().SetReplies("SwitchEndpoint", answers);
        EXPECT_EQ(show(get(living, u"Switch", {true})), c.Result);
        auto calls = callsOf(control(), "SwitchEndpoint");
        ASSERT_EQ(calls.size(), 2u) << "a refusal stops nothing";
        EXPECT_EQ(JsonWrite(calls[0].Inputs), R"({"EndpointID":21,"TurnOn":true})");
        EXPECT_EQ(JsonWrite(calls[1].Inputs), R"({"EndpointID":23,"TurnOn":true})");
        // The members are asked for by the group's number, 7, although the group was found by its
        // name.
        EXPECT_EQ(inputs(data(), "GetEndpointsInGroup"), R"({"GroupID":7})");
    }

    // A group with only a sensor, and then an empty one: no member can refuse, so the result is
    // True without a single call to the control service.
    data().SetReply("GetEndpointsInGroup", result(Write_DB_EndpointArray({endpoint(22, "sensor1", 14, 0)})));
    control().Clear();
    EXPECT_EQ(show(get(living, u"Switch", {false})), "BOOL:True") << "nothing to switch";
    data().SetReply("GetEndpointsInGroup", result(Write_DB_EndpointArray({})));
    EXPECT_EQ(show(get(living, u"Switch", {false})), "BOOL:True");
    EXPECT_TRUE(callsOf(control(), "SwitchEndpoint").empty());
}

// Each read of Endpoints asks for the groups anew and returns a new collection, unlike the Labels
// of a plan, which stay the same object.
TEST_F(HomeItems, GroupEndpointsFindTheGroupAgainOnEveryRead) {
    data().SetReply("GetGroups", result(Write_DB_GroupArray({group(3, "Hall")})));
    data().SetReply("GetEndpointsInGroup", result(Write_DB_EndpointArray({endpoint(21, "lamp1")})));
    ComPtr<IDispatch> hall = first<TEndpointGroups>();
    ComPtr<IDispatch> a = test::dispatchOf(get(hall, u"Endpoints"));
    ComPtr<IDispatch> b = test::dispatchOf(get(hall, u"Endpoints"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // One GetGroups for the collection behind first, plus one for each of the two reads, makes
    // three.
    EXPECT_EQ(callsOf(data(), "GetGroups").size(), 3u) << "the list, then once per read";
    // A group renamed on the server since: its old name is found no more.
    data().SetReply("GetGroups", result(Write_DB_GroupArray({group(3, "Entrance")})));
    // The group still has number 3; the lookup goes by the name the object was loaded with, so the
    // number does not help and the message quotes "Hall".
    EXPECT_EQ(show(get(hall, u"Endpoints")), "Could not find a group named \"Hall\"");
}

// Runs the four numbered searches through one table, then the searches by text. In each row a
// number that exists is found and one that does not gives the collection's own message.
TEST_F(HomeItems, TheSearchesByNumberAndTheirMessages) {
    macros({macro(5, "wake"), macro(9, "sleep")});
    DB_Scene scene{};
    // 300 does not fit into one byte: its low eight bits are 44, the missing number in the table
    // below. A search that compared only that byte would wrongly find this scene.
    scene.SceneID = 300;
    scene.ScriptObjectID = "movie";
    scene.Description = "Movie";
    data().SetReply("GetScenes", result(Write_DB_SceneArray({scene})));
    DB_Plan plan{};
    plan.PlanID = 2;
    plan.ScriptObjectID = "ground";
    data().SetReply("GetPlans", result(Write_DB_PlanArray({plan})));
    DB_AccessControlUser user{};
    user.UserID = 17;
    user.UserName = "Ann";
    data().SetReply("GetAccessControlUsers", result(Write_DB_AccessControlUserArray({user})));

    ComPtr<TMacros> m;
    ComPtr<TScenes> s;
    ComPtr<TPlans> p;
    ComPtr<TAccessControlUsers> u;
    struct Case {
        // Borrowed from the holders declared above, which have to outlive the table.
        IDispatch* Collection;
        const char16_t* Search;
        int32_t Found, Missing;
        const char16_t* IdMember;
        const char* Message;
    };
    // Building the table also fills m, s, p and u, which the checks after the loop use. For plans
    // and users the missing number is 1, a valid position in these one-item lists, so a search
    // that mixed up position and number would show.
    const Case cases[] = {
        {collection(m), u"ItemByMacroID", 9, 6, u"MacroID", "No such MacroID"},
        {collection(s), u"ItemBySceneID", 300, 44, u"SceneID", "No such SceneID"},
        {collection(p), u"ItemByPlanID", 2, 1, u"PlanID", "No such PlanID"},
        {collection(u), u"ItemByAccessControlUserID", 17, 1, u"AccessControlUserID", "No such access control user ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideString(c.Search).ToUtf8());
        ComPtr<IDispatch> item = test::dispatchOf(get(c.Collection, c.Search, {Variant::Int32(c.Found)}));
        ASSERT_TRUE(item);
        EXPECT_EQ(get(item, c.IdMember).Result.VInteger, c.Found);
        EXPECT_EQ(show(get(c.Collection, c.Search, {Variant::Int32(c.Missing)})), c.Message);
    }
    // The text is matched against the script ID with blanks trimmed and case ignored: " SLEEP "
    // finds "sleep", which is macro 9.
    EXPECT_EQ(show(get(test::dispatchOf(get(m->AsDispatch(), u"Item", {Variant(u" SLEEP ")})), u"MacroID")), "I4:9");
    EXPECT_EQ(show(get(test::dispatchOf(get(s->AsDispatch(), u"Item", {Variant(u"movie")})), u"Name")), "BSTR:Movie");
    // Users have positions only: a text of digits is a position, other text no number.
    EXPECT_EQ(show(get(test::dispatchOf(get(u->AsDispatch(), u"Item", {Variant(u"1")})), u"Name")), "BSTR:Ann");
    // The name of an existing user is no key here: the text goes through the conversion to a
    // number, and the conversion's error reaches the caller.
    EXPECT_EQ(show(get(u->AsDispatch(), u"Item", {Variant(u"Ann")})), "Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(show(get(u->AsDispatch(), u"Item", {Variant::Int32(2)})), "Index out of bounds");
    // Every collection was asked several times, with hits and misses, yet loaded its list once.
    for (const char* operation : {"GetMacros", "GetScenes", "GetPlans", "GetAccessControlUsers"})
        EXPECT_EQ(callsOf(data(), operation).size(), 1u) << operation;
}

// A macro object keeps the record it was loaded with; only Refresh on the collection brings in the
// server's new list.
TEST_F(HomeItems, RefreshingMacrosLoadsThemAgainWithTheirNextExecution) {
    DB_Macro scheduled = macro(5, "wake");
    scheduled.NextExecution = DateTimeToDBDateTime(EncodeDateTime({2024, 3, 5, 7, 8, 9, 0}));
    macros({scheduled, macro(9, "sleep")});
    ComPtr<TMacros> m;
    IDispatch* all = collection(m);
    ComPtr<IDispatch> wake = test::dispatchOf(get(all, u"Item", {Variant::Int32(1)}));
    EXPECT_EQ(show(get(wake, u"NextExecution")), "DATE:" + ShortestText(EncodeDateTime({2024, 3, 5, 7, 8, 9, 0}).Value));
    // A macro without a next execution answers Null, not a zero date. The bare VDispatch is usable
    // here because the inner call's result lives until the end of the whole expression.
    EXPECT_EQ(show(get(get(all, u"Item", {Variant::Int32(2)}).Result.VDispatch, u"NextExecution")), "NULL");
    EXPECT_EQ(show(get(wake, u"ID")), "BSTR:wake");
    EXPECT_EQ(show(get(wake, u"Name")), "BSTR:Macro 5");

    // The server now has one macro instead of two, and no next execution for it. The object
    // fetched before must not notice this.
    macros({macro(5, "wake")});
    EXPECT_EQ(show(get(wake, u"NextExecution")).substr(0, 5), "DATE:") << "kept as loaded";
    get(all, u"Refresh");
    EXPECT_EQ(show(get(all, u"Count")), "I4:1");
    EXPECT_EQ(show(get(get(all, u"Item", {Variant::Int32(1)}).Result.VDispatch, u"NextExecution")), "NULL");
    // The first load and the Refresh; the reads between and after them caused no further request.
    EXPECT_EQ(callsOf(data(), "GetMacros").size(), 2u);
}

TEST_F(HomeItems, MacroExecuteAndExecuteWait) {
    macros({macro(5, "wake")});
    ComPtr<IDispatch> wake = first<TMacros>();
    struct StartCase {
        int32_t Handle;
        const char* Result;
    };
    // The handle decides the result: 12 counts as started, 0 and -1 do not, and neither of them
    // raises an error.
    for (auto [handle, expected] : {StartCase{12, "BOOL:True"}, StartCase{0, "BOOL:False"}, StartCase{-1, "BOOL:False"}}) {
        data().SetReply("StartMacro", result(handle));
        EXPECT_EQ(show(get(wake, u"Execute")), expected) << handle;
    }
    EXPECT_EQ(inputs(data(), "StartMacro"), R"({"MacroID":5})");

    // Not started: no question, no pause.
    data().Clear();
    // Handle 0 means no run to wait for, so ExecuteWait has to return False at once.
    data().SetReply("StartMacro", result(0));
    EXPECT_EQ(show(get(wake, u"ExecuteWait")), "BOOL:False");
    EXPECT_TRUE(callsOf(data(), "MacroFinished").empty());
    EXPECT_TRUE(clock_->Sleeps().empty());

    // Twice "not finished", then the run's outcome: three questions, each after a pause of 100 ms.
    for (bool success : {true, false}) {
        data().Clear();
        data().SetReply("StartMacro", result(41));
        TJsonNode running = result(false), ended = result(true);
        // The unfinished answers already say Success. In the second round the run ends with False,
        // so a wait that took Success from an earlier answer would return the wrong result.
        running["Success"] = true;
        running["ErrorMessage"] = "";
        ended["Success"] = success;
        // The text is there in both rounds. A run that failed is reported as False, and its
        // message is not raised as an error.
        ended["ErrorMessage"] = "step 2 failed";
        data().SetReplies("MacroFinished", {running, running, ended});
        // The clock is not cleared between the rounds: the first starts at 0 recorded pauses, the
        // second at 3. Only those added after this point are compared.
        const size_t before = clock_->Sleeps().size();
        EXPECT_EQ(show(get(wake, u"ExecuteWait")), success ? "BOOL:True" : "BOOL:False");
        auto polls = callsOf(data(), "MacroFinished");
        ASSERT_EQ(polls.size(), 3u);
        for (auto& p : polls) EXPECT_EQ(JsonWrite(p.Inputs), R"({"MacroHandle":41})");
        const auto& sleeps = clock_->Sleeps();
        EXPECT_EQ(std::vector<int64_t>(sleeps.begin() + long(before), sleeps.end()), (std::vector<int64_t>{100, 100, 100}));
    }

    // A failed question ends the wait with the service's message, as an OLE error.
    data().Clear();
    // The macro starts, so the error can only come from the first question. Here the failure is
    // raised, whereas a run that ended badly just gives False.
    data().SetReply("StartMacro", result(41));
    data().SetFailure("MacroFinished", "Service gone");
    test::TLateCall failed = get(wake, u"ExecuteWait");
    EXPECT_EQ(failed.Message, remote("MacroFinished", "Service gone"));
    EXPECT_EQ(failed.ErrorCode, OleErrorCode);
}

// Stop turns both kinds of failure into False: an error answered by the service and a connection
// that cannot be made.
TEST_F(HomeItems, MacroStopNeverRaises) {
    macros({macro(5, "wake")});
    ComPtr<IDispatch> wake = first<TMacros>();
    EXPECT_EQ(show(get(wake, u"Stop")), "BOOL:True");
    EXPECT_EQ(inputs(data(), "StopMacro"), R"({"MacroID":5})");
    data().SetFailure("StopMacro", "The specified macro is not running");
    EXPECT_EQ(show(get(wake, u"Stop")), "BOOL:False");

    // A server that does not answer at all: a port nobody listens on.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so bind lets the system pick a free one and getsockname tells
    // which. The socket never listens and is closed, so a connection to that port finds no
    // listener.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    close(s);
    TDBServerAddress closed;
    closed.Port = ntohs(a.sin_port);
    SetDBServerAddress(closed);
    // Built straight from a record, because loading a collection would itself need the server that
    // does not answer.
    ComPtr<TMacro> offline = MakeCom<TMacro>(std::make_shared<TModelCore>(nullptr, nullptr), macro(5, "wake"));
    test::TLateCall stop = get(offline->AsDispatch(), u"Stop");
    EXPECT_EQ(stop.Code, S_OK);
    EXPECT_EQ(show(stop), "BOOL:False");
}

// Enabled is read from the server through GetMacro, and a write compares with that record before
// it stores.
TEST_F(HomeItems, MacroEnabledStoresOnlyAChange) {
    macros({macro(5, "wake")});
    ComPtr<IDispatch> wake = first<TMacros>();
    // Differs from the loaded macro by its two steps. If the loaded copy were stored instead of
    // the record just read, the steps would be lost and the comparison at the end would fail.
    DB_Macro stored = macro(5, "wake", true);
    stored.Steps.resize(2);
    stored.Steps[1].ParamStr1 = "kept";
    data().SetReply("GetMacro", result(Write_DB_Macro(stored)));
    EXPECT_EQ(show(get(wake, u"Enabled")), "BOOL:True");
    EXPECT_EQ(inputs(data(), "GetMacro"), R"({"MacroID":5})");
    EXPECT_EQ(put(wake, u"Enabled", true).Code, S_OK);
    EXPECT_TRUE(callsOf(data(), "StoreMacro").empty()) << "unchanged: nothing stored";
    EXPECT_EQ(put(wake, u"Enabled", false).Code, S_OK);
    auto stores = callsOf(data(), "StoreMacro");
    ASSERT_EQ(stores.size(), 1u);
    // The expected record is the one read with a single field changed, compared as whole JSON, so
    // any other field altered or dropped on the way shows.
    TJsonNode expected = Write_DB_Macro(stored);
    expected["TriggersEnabled"] = false;
    EXPECT_EQ(JsonWrite(stores[0].Inputs["Macro"]), JsonWrite(expected)) << "the whole record, steps and all";
}

// Execute passes on the control service's answer. A failure is raised as an OLE error, unlike Stop
// of a macro, which swallows it.
TEST_F(HomeItems, SceneExecuteStartsTheSceneOnEveryTechnology) {
    DB_Scene scene{};
    scene.SceneID = 300;
    scene.ScriptObjectID = "movie";
    scene.Description = "Movie";
    data().SetReply("GetScenes", result(Write_DB_SceneArray({scene})));
    ComPtr<IDispatch> movie = first<TScenes>();
    EXPECT_EQ(show(get(movie, u"ID")), "BSTR:movie");
    EXPECT_EQ(show(get(movie, u"SceneID")), "I4:300");
    control().SetReply("StartScene", result(true));
    EXPECT_EQ(show(get(movie, u"Execute")), "BOOL:True");
    EXPECT_EQ(inputs(control(), "StartScene"), R"({"SceneID":300,"ExceptTechnology":0})");
    control().SetFailure("StartScene", "Could not find a scene with the specified ID");
    test::TLateCall failed = get(movie, u"Execute");
    EXPECT_EQ(failed.Message, remote("StartScene", "Could not find a scene with the specified ID"));
    EXPECT_EQ(failed.ErrorCode, OleErrorCode);
}

// The server's extension is added only to a name that has none. Whatever fails, the target keeps
// its old content and the error names the path that was to be written.
TEST_F(HomeItems, SaveBackgroundNamesTheFileAndReplacesItWhole) {
    ComPtr<IDispatch> plan = planWithPicture("jpg", "JPEGDATA");
    EXPECT_EQ(show(get(plan, u"BackgroundType")), "BSTR:jpg");
    struct Case {
        const char* Given;
        const char* Written;
    };
    // "ground" becomes "ground.jpg". The other two already have an extension and stay as given,
    // even though the picture is a jpg; for "a.b.c" the last part counts.
    for (const Case& c : {Case{"ground", "ground.jpg"}, Case{"ground.png", "ground.png"}, Case{"a.b.c", "a.b.c"}}) {
        std::string given = dir_ + "/" + c.Given;
        EXPECT_EQ(get(plan, u"SaveBackground", {Variant::FromUtf8(given)}).Code, S_OK) << c.Given;
        EXPECT_EQ(read(dir_ + "/" + c.Written), "JPEGDATA") << c.Given;
    }
    EXPECT_FALSE(fs::exists(dir_ + "/ground.png.jpg"));

    // The server's extension becomes part of the path only when it is a plain one.
    std::string old = file("old", "OLD");
    // Separators, an empty text, eleven letters and a blank are all refused. The call fails before
    // a byte is written, and the message shows the path without any extension.
    for (const char* extension : {"png/../x", "", "../../etc", "abcdefghijk", "p g"}) {
        ComPtr<IDispatch> p = planWithPicture(extension, "BAD");
        test::TLateCall r = get(p, u"SaveBackground", {Variant::FromUtf8(dir_ + "/old")});
        EXPECT_EQ(r.Message, "Could not create file " + dir_ + "/old") << extension;
        EXPECT_EQ(r.ErrorCode, OleErrorCode);
    }
    EXPECT_EQ(read(old), "OLD");
    // The four are ground.jpg, ground.png, a.b.c and old. A file written under one of the refused
    // extensions would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4) << "nothing else was written";

    // A file that cannot be written keeps its old content; the message names the target.
    fs::create_directory(dir_ + "/ro");
    std::string kept = file("ro/kept.jpg", "KEPT");
    // Takes the write right from the folder, not from the file. Creating a new file beside
    // kept.jpg is now refused, though the old file itself could still be opened and overwritten;
    // the expected error thus rules out writing in place.
    fs::permissions(dir_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
    test::TLateCall denied = get(planWithPicture("jpg", "NEW"), u"SaveBackground", {Variant::FromUtf8(dir_ + "/ro/kept")});
    // Restored before the checks, so that the folder can be removed at the end even when one of
    // them fails.
    fs::permissions(dir_ + "/ro", fs::perms::owner_all);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_EQ(denied.Message, "Could not create file " + dir_ + "/ro/kept.jpg");
        EXPECT_EQ(read(kept), "KEPT");
    }
    // The picture reply in force is again a jpg one, set by the call for the read-only folder,
    // hence "x.jpg" in the message.
    test::TLateCall missing = get(plan, u"SaveBackground", {Variant::FromUtf8(dir_ + "/no/such/folder/x")});
    EXPECT_EQ(missing.Message, "Could not create file " + dir_ + "/no/such/folder/x.jpg");
}

// The extension is taken from the file name and sent with its dot, ".png", while the extension in
// the server's picture replies has none.
TEST_F(HomeItems, LoadBackgroundSendsTheFileWithItsExtension) {
    ComPtr<IDispatch> plan = planWithPicture("jpg", "X");
    std::string png = file("floor.png", "PNGDATA");
    EXPECT_EQ(get(plan, u"LoadBackground", {Variant::FromUtf8(png)}).Code, S_OK);
    EXPECT_EQ(inputs(data(), "SetPlanImage"),
              R"({"PlanID":4,"Extension":".png","Content":")" + JsonBytes("PNGDATA") + R"("})");
    // An empty file is treated like a missing one: the same message, and nothing is sent. The
    // single SetPlanImage counted at the end is the successful load.
    std::string empty = file("empty.png", "");
    for (const std::string& name : {empty, dir_ + "/missing.png"}) {
        test::TLateCall r = get(plan, u"LoadBackground", {Variant::FromUtf8(name)});
        EXPECT_EQ(r.Message, "Cannot load image file " + name);
        EXPECT_EQ(r.ErrorCode, OleErrorCode);
    }
    EXPECT_EQ(callsOf(data(), "SetPlanImage").size(), 1u);
}

// Endpoints are dropped before positions are given out: of four objects three remain, label2 is
// item 1 and label3 item 2. The endpoint cannot be found by its script ID either.
TEST_F(HomeItems, PlanLabelsLeaveEndpointsOutAndStoreTheirChanges) {
    labels({label(1, PlanObjectType::otEndpoint), label(2, PlanObjectType::otTextLabel),
            label(3, PlanObjectType::otImage), label(4, PlanObjectType::otWeatherLabel)});
    DB_Plan p{};
    p.PlanID = 4;
    data().SetReply("GetPlans", result(Write_DB_PlanArray({p})));
    ComPtr<IDispatch> plan = first<TPlans>();
    ComPtr<IDispatch> all = test::dispatchOf(get(plan, u"Labels"));
    // Both reads give the same object, so changes made through one reference are seen through the
    // other.
    EXPECT_EQ(all, test::dispatchOf(get(plan, u"Labels"))) << "kept";
    EXPECT_EQ(show(get(all, u"Count")), "I4:3");
    EXPECT_EQ(inputs(data(), "GetPlanObjects"), R"({"PlanID":4})");
    ComPtr<IDispatch> text = test::dispatchOf(get(all, u"Item", {Variant(u"LABEL2")}));
    EXPECT_EQ(show(get(text, u"IsText")), "BOOL:True");
    EXPECT_EQ(show(get(get(all, u"Item", {Variant::Int32(2)}).Result.VDispatch, u"IsText")), "BOOL:False");
    EXPECT_EQ(show(get(all, u"Item", {Variant(u"label1")})), "No such ID");

    // This reply stays as it is however often the label is stored. When Text later answers "HELLO"
    // and Top 33, the values therefore come from the label's own copy, updated after the store.
    data().SetReply("GetPlanObject", result(Write_DB_PlanObject(label(2, PlanObjectType::otTextLabel))));
    // Text: stored when it differs, letter case counting; the same text stores nothing.
    EXPECT_EQ(put(text, u"Text", u"Hello").Code, S_OK);
    EXPECT_TRUE(callsOf(data(), "StorePlanObject").empty());
    EXPECT_EQ(put(text, u"Text", u"HELLO").Code, S_OK);
    ASSERT_EQ(callsOf(data(), "StorePlanObject").size(), 1u);
    EXPECT_EQ(callsOf(data(), "StorePlanObject")[0].Inputs["PlanObject"]["Text"], "HELLO");
    EXPECT_EQ(inputs(data(), "GetPlanObject"), R"({"PlanObjectID":2})");
    EXPECT_EQ(show(get(text, u"Text")), "BSTR:HELLO");
    // Left and Top: stored every time, the value unchanged too.
    EXPECT_EQ(put(text, u"Left", Variant::Int32(10)).Code, S_OK);
    EXPECT_EQ(put(text, u"Top", Variant::Int32(33)).Code, S_OK);
    auto stores = callsOf(data(), "StorePlanObject");
    ASSERT_EQ(stores.size(), 3u);
    EXPECT_EQ(stores[1].Inputs["PlanObject"]["X"], 10);
    EXPECT_EQ(stores[2].Inputs["PlanObject"]["Y"], 33);
    EXPECT_EQ(stores[2].Inputs["PlanObject"]["X"], 10) << "the rest of the record as read";
    EXPECT_EQ(show(get(text, u"Top")), "I4:33");

    // A failed store leaves the label's copy as it was.
    data().SetFailure("StorePlanObject", "Plan object not found");
    EXPECT_EQ(put(text, u"Text", u"bye").Message, remote("StorePlanObject", "Plan object not found"));
    EXPECT_EQ(show(get(text, u"Text")), "BSTR:HELLO");
}

// The type of the label is checked before anything is sent. The image file exists, so the error on
// the text label can only come from its type.
TEST_F(HomeItems, LabelImagesOnlyOnImageLabels) {
    std::string gif = file("hot.gif", "GIF89a");
    ComPtr<IDispatch> text = labelObject(label(2, PlanObjectType::otTextLabel));
    for (const char16_t* member : {u"LoadImage", u"LoadHotImage"}) {
        test::TLateCall r = get(text, member, {Variant::FromUtf8(gif)});
        EXPECT_EQ(r.Message, "Images can only be loaded on labels of type image");
        EXPECT_EQ(r.ErrorCode, OleErrorCode);
    }
    EXPECT_EQ(get(text, u"RemoveHotImage").Message, "Images can only be loaded on labels of type image");
    EXPECT_TRUE(callsOf(data(), "SetPlanObjectImage").empty());

    ComPtr<IDispatch> image = labelObject(label(3, PlanObjectType::otImage));
    EXPECT_EQ(get(image, u"LoadImage", {Variant::FromUtf8(gif)}).Code, S_OK);
    EXPECT_EQ(get(image, u"LoadHotImage", {Variant::FromUtf8(gif)}).Code, S_OK);
    EXPECT_EQ(get(image, u"RemoveHotImage").Code, S_OK);
    const std::string content = JsonBytes("GIF89a");
    // The three calls in turn: LoadImage sets the oitMouseOut picture, LoadHotImage the
    // oitMouseOver one, and RemoveHotImage uses the same operation with empty extension and
    // content.
    EXPECT_EQ(inputs(data(), "SetPlanObjectImage", 0),
              R"({"PlanObjectID":3,"ImageType":"oitMouseOut","Extension":".gif","Content":")" + content + R"("})");
    EXPECT_EQ(inputs(data(), "SetPlanObjectImage", 1),
              R"({"PlanObjectID":3,"ImageType":"oitMouseOver","Extension":".gif","Content":")" + content + R"("})");
    EXPECT_EQ(inputs(data(), "SetPlanObjectImage", 2),
              R"({"PlanObjectID":3,"ImageType":"oitMouseOver","Extension":"","Content":""})");
    EXPECT_EQ(get(image, u"LoadImage", {Variant::FromUtf8(dir_ + "/none.gif")}).Message,
              "Cannot load image file " + dir_ + "/none.gif");
}

// Reading Enabled answers from the loaded record, but writing it compares with a record freshly
// read from the server.
TEST_F(HomeItems, AccessControlEnabledIsReadStoredOnChangeAndReadAgain) {
    DB_AccessControlUser ann{};
    ann.UserID = 17;
    ann.UserName = "Ann";
    ann.PINCode = "4711";
    ann.Enabled = true;
    data().SetReply("GetAccessControlUsers", result(Write_DB_AccessControlUserArray({ann})));
    ComPtr<IDispatch> user = first<TAccessControlUsers>();
    EXPECT_EQ(show(get(user, u"Name")), "BSTR:Ann");
    EXPECT_EQ(show(get(user, u"AccessControlUserID")), "I4:17");
    EXPECT_EQ(show(get(user, u"Enabled")), "BOOL:True");
    EXPECT_EQ(GetDispIdOfName(user.Get(), u"PINCode"), DISPID_UNKNOWN) << "no member answers the PIN";
    EXPECT_TRUE(callsOf(data(), "GetAccessControlUser").empty()) << "read as loaded";

    // Disabled meanwhile on the server: writing False stores nothing, but the object learns it.
    DB_AccessControlUser disabled = ann;
    disabled.Enabled = false;
    data().SetReply("GetAccessControlUser", result(Write_DB_AccessControlUser(disabled)));
    EXPECT_EQ(put(user, u"Enabled", false).Code, S_OK);
    EXPECT_TRUE(callsOf(data(), "StoreAccessControlUser").empty());
    EXPECT_EQ(show(get(user, u"Enabled")), "BOOL:False");

    // Enabling: read, store the changed record, read again.
    data().Clear();
    // The first answer is what the change is applied to, the second what the object keeps
    // afterwards. Were the second read left out, the order checked below would have two entries
    // instead of three.
    data().SetReplies("GetAccessControlUser", {result(Write_DB_AccessControlUser(disabled)),
                                               result(Write_DB_AccessControlUser(ann))});
    EXPECT_EQ(put(user, u"Enabled", true).Code, S_OK);
    std::vector<std::string> order;
    for (auto& c : data().Calls()) order.push_back(c.Operation);
    EXPECT_EQ(order, (std::vector<std::string>{"GetAccessControlUser", "StoreAccessControlUser", "GetAccessControlUser"}));
    // The whole record goes back to the server, PIN included, with only Enabled changed; it equals
    // ann because disabled differed from her in that field alone.
    EXPECT_EQ(inputs(data(), "StoreAccessControlUser"), "{\"User\":" + JsonWrite(Write_DB_AccessControlUser(ann)) + "}");
    EXPECT_EQ(show(get(user, u"Enabled")), "BOOL:True");

    data().SetFailure("GetAccessControlUser", "No such user");
    test::TLateCall failed = put(user, u"Enabled", false);
    EXPECT_EQ(failed.Message, remote("GetAccessControlUser", "No such user"));
    EXPECT_EQ(failed.ErrorCode, OleErrorCode);
    // The record holds the PIN, so the error text passed to the caller must not contain it.
    EXPECT_EQ(failed.Message.find("4711"), std::string::npos);
}

}  // namespace
}  // namespace nc
