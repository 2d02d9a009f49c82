// Endpoint objects against the recording fakes: the class an endpoint record becomes, and for each
// member the operation it calls, with which arguments, and what it makes of the answer.
#include <gtest/gtest.h>

#include "foundation/JsonIO.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/platform/automation/ShowVariant.h"

namespace nc {
namespace {

using test::get;
using test::put;

// The fixture puts every endpoint on one record shape, so that a test varies only type,
// capabilities and technology. The fakes behind data() and control() are given a reply, the object
// is driven through late-bound calls, and the recorded calls are then read back.
class EndpointObjects : public test::ModelFakes {
protected:
    // gtest builds a new fixture for each test, so objects made within one test share this core
    // and objects of different tests do not.
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr);

    // The record carries endpoint number 5, which is why the expected inputs below say
    // "EndpointID":5 and, for calls about its device, "DeviceID":105. Technology matters only to
    // the temperature test, where 7 gives a read-only sensor and 100 a writable one.
    ComPtr<IEndpoint> make(int32_t type, uint32_t caps, int32_t technology = 7) {
        return CreateEndpointObject(core_, endpoint(5, "ep5", type, caps, technology));
    }
    // Comparing the inputs as one JSON text checks names, values and their formatting together,
    // and an extra or a missing input fails as well. A double without a fraction is written as 22,
    // not 22.0.
    static std::string inputs(const test::TRecorder::TCall& c) { return JsonWrite(c.Inputs); }
};

// Which class a record becomes, as its interfaces and class questions show.
TEST_F(EndpointObjects, TheClassFollowsColourThenTypeThenCapabilities) {
    // A row gives the record's type and capabilities, the interface the object must offer, and the
    // full list of questions it answers with True.
    struct Case {
        int32_t Type;
        uint32_t Caps;
        GUID Iid;
        const char* TrueQuestions;  // the Is... members that answer True
    };
    // The rows pin the precedence. Type 12 with 64 becomes a colour dimmer and no longer answers
    // IsThermostat. For type 1 the capability bits decide: 3 is 1 + 2 and gives a dimmer, 17 is 16
    // + 1 and gives a curtain controller that does not even answer IsOnOff, and 0 leaves the plain
    // endpoint. Types 4, 8 and 19 keep their own class although on/off or dim bits are set.
    const Case cases[] = {
        {12, 64, IID_IColorDimmerEndpoint, "IsOnOff IsDimmer IsColorDimmer"},  // colour before thermostat
        {1, 3, IID_IDimmerEndpoint, "IsOnOff IsDimmer"},
        {1, 17, IID_ICurtainControllerEndpoint, "IsCurtainController"},
        {1, 1, IID_IOnOffEndpoint, "IsOnOff"},
        {1, 0, IID_IEndpoint, ""},
        {4, 1, IID_ILightSensorEndpoint, "IsLightSensor"},
        {8, 3, IID_IIRTransceiverEndpoint, "IsIRTransceiver"},  // type before dim
        {12, 3, IID_IThermostatEndpoint, "IsThermostat IsTemperatureSensor"},
        {14, 0, IID_ITemperatureSensorEndpoint, "IsTemperatureSensor"},
        {15, 0, IID_IDigitalInputEndpoint, "IsDigitalInput"},
        {16, 0, IID_IAnalogInputEndpoint, "IsAnalogInput"},
        {18, 0, IID_IAlarmControllerEndpoint, "IsAlarmController"},
        {19, 1, IID_IDoorLockEndpoint, "IsDoorLock"},
        {20, 0, IID_IEndpoint, ""},  // no class implements IIASZoneEndpoint
    };
    // The answers are collected in this order, so the names in TrueQuestions have to follow it
    // too: "IsThermostat IsTemperatureSensor" would fail the other way round.
    const char* questions[] = {"IsOnOff",         "IsDimmer",       "IsColorDimmer",   "IsCurtainController",
                               "IsIRTransceiver", "IsThermostat",   "IsLightSensor",   "IsTemperatureSensor",
                               "IsAnalogInput",   "IsDigitalInput", "IsDoorLock",      "IsAlarmController",
                               "IsIASZone"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << ", capabilities " << c.Caps);
        ComPtr<IEndpoint> e = make(c.Type, c.Caps);
        void* p = nullptr;
        // The assertion leaves the test before the next line could call Release through a null
        // pointer.
        ASSERT_EQ(e->QueryInterface(c.Iid, &p), S_OK);
        // A successful QueryInterface hands out a reference of its own. Only the fact that the
        // interface exists is of interest, so the reference is given back at once.
        static_cast<IUnknown*>(p)->Release();
        // This is asked of every row, type 20 included, and since a refusal hands out no reference
        // there is nothing to release.
        EXPECT_EQ(e->QueryInterface(IID_IIASZoneEndpoint, &p), E_NOINTERFACE);
        // One text holds all True answers, so a question wrongly answered True shows up just as a
        // missing one does.
        std::string answered;
        for (const char* q : questions)
            if (get(e.Get(), WideString::FromUtf8(q).ToU16()).Result.VBoolean)
                answered += (answered.empty() ? "" : " ") + std::string(q);
        EXPECT_EQ(answered, c.TrueQuestions);
    }
}

// Each field of the record has a value that differs from the others, so a member that returned the
// wrong field would be noticed.
TEST_F(EndpointObjects, IdentityIsCopiedFromTheRecord) {
    // The last three arguments are type 2, capabilities 3 and technology 4. The capabilities are
    // replaced below, and the technology comes back as DeviceType.
    DB_Endpoint r = endpoint(7, "kitchen1", 2, 3, 4);
    r.Description = "Kitchen ceiling";
    r.Address = "2";
    r.Capabilities = 0x80000003u;  // a bit beyond the library's flags passes through
    // The object is made from this record directly because make() offers no way to set the
    // description or the address.
    ComPtr<IEndpoint> e = CreateEndpointObject(core_, r);
    EXPECT_EQ(ShowVariant(get(e.Get(), u"ID").Result), "BSTR:kitchen1");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"Name").Result), "BSTR:Kitchen ceiling");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"Address").Result), "BSTR:2");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"EndpointID").Result), "I4:7");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"EndpointType").Result), "I4:2");
    // Capabilities are unsigned in the record but a signed 32-bit value for a script: 0x80000003
    // is 2147483651, and less 4294967296 that is -2147483645.
    EXPECT_EQ(ShowVariant(get(e.Get(), u"Capabilities").Result), "I4:-2147483645");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"DeviceType").Result), "I4:4");
    EXPECT_TRUE(data().Calls().empty()) << "identity is no service call";
}

// One member late bound: the operation it calls with its inputs, and its result for the reply.
struct MemberCase {
    // Type and capabilities go to make() and so select the class whose member is called.
    int32_t Type;
    uint32_t Caps;
    const char16_t* Member;
    // The DISPATCH_ flag tells a property read from a write or a method call. Position, for one,
    // occurs as both read and write and leads to different operations.
    uint16_t Flags;
    std::vector<Variant> Args;
    bool Control;  // the control service, else the data service
    const char* Operation;
    // The exact JSON text of the inputs, compared as a whole.
    const char* Inputs;
    // JSON that the fake gives as the answer. The alarm operations answer with an Error number
    // beside Result, the others with Result alone.
    const char* Reply;
    // A property write that succeeds has no result and shows as "EMPTY". A refused curtain
    // Position still gives "EMPTY", whereas a refused thermostat Mode or FanMode raises the
    // message given here.
    const char* Result;  // ShowVariant of the result, or the failure's message
};

// Each row runs on an object of its own and must cause exactly one call, to the expected service
// and with the expected inputs, while the other service hears nothing.
TEST_F(EndpointObjects, EachMemberCallsItsOperationAndReturnsItsAnswer) {
    const uint16_t G = DISPATCH_PROPERTYGET, M = DISPATCH_METHOD, P = DISPATCH_PROPERTYPUT;
    // Dim limits its value to 0..100, so 150 is sent as 100 and -5 as 0, while SetColor passes 300
    // on as it is. IsOff asks for evtOn and inverts the answer. LightValue scales 0..255 to a
    // percentage, 255 giving 100. The detailed status holds three bits each for cooling, heating
    // and fan: 465 is 1 + 2*8 + 7*64, hence stages 1, 2 and 7. PortValue shows -1 as the unsigned
    // 18446744073709551615. Arm succeeds only when Result is true and Error is 0.
    const std::vector<MemberCase> cases = {
        {1, 1, u"Switch", M, {true}, true, "SwitchEndpoint", R"({"EndpointID":5,"TurnOn":true})", R"({"Result":true})", "BOOL:True"},
        {1, 1, u"Switch", M, {false}, true, "SwitchEndpoint", R"({"EndpointID":5,"TurnOn":false})", R"({"Result":false})", "BOOL:False"},
        {1, 1, u"IsOn", G, {}, false, "GetEndpointValueBoolean", R"({"EndpointID":5,"ValueType":"evtOn"})", R"({"Result":true})", "BOOL:True"},
        {1, 1, u"IsOff", G, {}, false, "GetEndpointValueBoolean", R"({"EndpointID":5,"ValueType":"evtOn"})", R"({"Result":true})", "BOOL:False"},
        {1, 1, u"Toggle", M, {}, true, "ToggleEndpoint", R"({"EndpointID":5})", R"({"Result":true})", "BOOL:True"},
        {1, 1, u"Reboot", M, {}, true, "RestartDevice", R"({"DeviceID":105})", R"({"Result":true})", "BOOL:True"},
        {1, 3, u"Dim", M, {Variant::Int32(40)}, true, "DimEndpoint", R"({"EndpointID":5,"DimValue":40})", R"({"Result":true})", "BOOL:True"},
        {1, 3, u"Dim", M, {Variant::Int32(150)}, true, "DimEndpoint", R"({"EndpointID":5,"DimValue":100})", R"({"Result":true})", "BOOL:True"},
        {1, 3, u"Dim", M, {Variant::Int32(-5)}, true, "DimEndpoint", R"({"EndpointID":5,"DimValue":0})", R"({"Result":false})", "BOOL:False"},
        {1, 3, u"DimLevel", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtDim"})", R"({"Result":42})", "I4:42"},
        {7, 64, u"SetColor", M, {Variant::Int32(120), Variant::Int32(300)}, true, "SetEndpointColor", R"({"EndpointID":5,"Hue":120,"Saturation":300})", R"({"Result":true})", "BOOL:True"},
        {7, 64, u"SetColorDelay", M, {Variant::Int32(5), Variant::Int32(2)}, true, "SetEndpointColorDelay", R"({"EndpointID":5,"Delay":5,"MoveMode":2})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"MoveUp", M, {}, true, "MoveCurtain", R"({"EndpointID":5,"MoveUp":true})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"MoveDown", M, {}, true, "MoveCurtain", R"({"EndpointID":5,"MoveUp":false})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"MoveUpStop", M, {}, true, "MoveCurtainStop", R"({"EndpointID":5,"MoveUp":true})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"MoveDownStop", M, {}, true, "MoveCurtainStop", R"({"EndpointID":5,"MoveUp":false})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"Stop", M, {}, true, "StopCurtain", R"({"EndpointID":5})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"Step", M, {Variant::Int32(-3)}, true, "StepCurtain", R"({"EndpointID":5,"Delta":-3})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"MoveToPosition", M, {Variant::Int32(35)}, true, "MoveCurtainToPosition", R"({"EndpointID":5,"Position":35})", R"({"Result":true})", "BOOL:True"},
        {10, 16, u"Position", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtPosition"})", R"({"Result":64})", "I4:64"},
        {10, 16, u"Position", P, {Variant::Int32(70)}, true, "MoveCurtainToPosition", R"({"EndpointID":5,"Position":70})", R"({"Result":false})", "EMPTY"},
        {4, 0, u"LightValue", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtLightLevel"})", R"({"Result":255})", "R8:100"},
        {4, 0, u"LightValue", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtLightLevel"})", R"({"Result":0})", "R8:0"},
        {12, 0, u"Mode", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatMode"})", R"({"Result":2})", "I4:2"},
        {12, 0, u"Mode", P, {Variant::Int32(3)}, true, "ThermostatSetMode", R"({"EndpointID":5,"Mode":3})", R"({"Result":true})", "EMPTY"},
        {12, 0, u"Mode", P, {Variant::Int32(3)}, true, "ThermostatSetMode", R"({"EndpointID":5,"Mode":3})", R"({"Result":false})", "Could not set thermostat mode"},
        {12, 0, u"FanMode", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatFanMode"})", R"({"Result":4})", "I4:4"},
        {12, 0, u"FanMode", P, {Variant::Int32(1)}, true, "ThermostatSetFanMode", R"({"EndpointID":5,"FanMode":1})", R"({"Result":false})", "Could not set thermostat fan mode"},
        {12, 0, u"CoolStage", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":465})", "I4:1"},
        {12, 0, u"HeatStage", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":465})", "I4:2"},
        {12, 0, u"FanStage", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":465})", "I4:7"},
        {12, 0, u"Heating", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":7})", "BOOL:False"},
        {12, 0, u"Cooling", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":7})", "BOOL:True"},
        {12, 0, u"FanOn", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtThermostatDetailedStatus"})", R"({"Result":64})", "BOOL:True"},
        {15, 0, u"PortValue", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtDigitalPortValue"})", R"({"Result":-1})", "UI8:18446744073709551615"},
        {15, 0, u"InputCount", G, {}, false, "GetEndpointValueInteger", R"({"EndpointID":5,"ValueType":"evtDigitalPortInputCount"})", R"({"Result":8})", "I4:8"},
        {16, 0, u"Value", G, {}, false, "GetEndpointValueDouble", R"({"EndpointID":5,"ValueType":"evtAnalogValue"})", R"({"Result":12.5})", "R8:12.5"},
        {16, 0, u"RawValue", G, {}, false, "GetEndpointValueDouble", R"({"EndpointID":5,"ValueType":"evtAnalogRawValue"})", R"({"Result":512})", "R8:512"},
        {18, 0, u"Arm", M, {u"1234", true}, true, "ArmAlarmPartition", R"({"EndpointID":5,"PIN":"1234","Stay":true})", R"({"Result":true,"Error":0})", "BOOL:True"},
        {18, 0, u"Arm", M, {u"1234", false}, true, "ArmAlarmPartition", R"({"EndpointID":5,"PIN":"1234","Stay":false})", R"({"Result":true,"Error":1})", "BOOL:False"},
        {18, 0, u"Disarm", M, {u"0000"}, true, "DisarmAlarmPartition", R"({"EndpointID":5,"PIN":"0000"})", R"({"Result":false,"Error":0})", "BOOL:False"},
        {18, 0, u"Disarm", M, {u"0000"}, true, "DisarmAlarmPartition", R"({"EndpointID":5,"PIN":"0000"})", R"({"Result":true,"Error":0})", "BOOL:True"},
        {19, 0, u"Lock", M, {}, true, "DoorClose", R"({"EndpointID":5})", R"({"Result":true})", "BOOL:True"},
        {19, 0, u"Unlock", M, {}, true, "DoorOpen", R"({"EndpointID":5})", R"({"Result":false})", "BOOL:False"},
    };
    // This has to be in place before the loop, because an alarm controller asks for the value
    // while it is being made, earlier than the row's own reply is set.
    data().SetReply("GetEndpointValueInteger", result(3));  // an alarm controller's partition number
    for (const MemberCase& c : cases) {
        std::string trace = WideString(c.Member).ToUtf8() + " of type " + std::to_string(c.Type);
        SCOPED_TRACE(trace);
        ComPtr<IEndpoint> e = make(c.Type, c.Caps);
        // The cast gives both arms of the conditional the common type test::TRecorder&, so that
        // one reference can stand for either fake.
        test::TRecorder& service = c.Control ? static_cast<test::TRecorder&>(control()) : data();
        // Clearing comes after make(), since making an alarm controller already calls the data
        // service. Done earlier, that read would be counted and the check for a single call would
        // fail for type 18.
        data().Clear();
        control().Clear();
        service.SetReply(c.Operation, test::parse(c.Reply));
        test::TLateCall r = test::lateCall(e.Get(), c.Member, c.Flags, c.Args);
        // A failed call has no useful result, so its message is compared instead. That lets one
        // column hold both "BOOL:True" and "Could not set thermostat mode".
        EXPECT_EQ(r.Code == S_OK ? ShowVariant(r.Result) : r.Message, c.Result);
        auto calls = service.Calls();
        // The assertion also protects the access to calls[0] below.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Operation, c.Operation);
        EXPECT_EQ(inputs(calls[0]), c.Inputs);
        // The arms are the other way round from those above: this is the service the member must
        // leave alone.
        EXPECT_TRUE((c.Control ? static_cast<test::TRecorder&>(data()) : control()).Calls().empty());
    }
}

// PortInput reads the input count and then the port value (both through GetEndpointValueInteger,
// which the fake answers alike).
TEST_F(EndpointObjects, PortInputTakesInputsOneToCountAndNoneBeyondSixtyFour) {
    ComPtr<IEndpoint> e = make(15, 0);
    struct Case {
        // The fake gives one answer for both reads, so a row cannot choose the count and the value
        // separately.
        int64_t Answer;  // the input count and the port value
        int32_t Input;
        const char* Result;
    };
    // Input n is bit n - 1 of the port value and must lie in 1..count. With 2, binary 10, input 1
    // is False and input 2 is True. With 100, input 64 reads bit 63, which is False, while 65 is
    // refused although the count would allow it, since the value has only 64 bits.
    const Case cases[] = {
        {1, 1, "BOOL:True"},  {1, 0, "Invalid input number"}, {1, 2, "Invalid input number"},
        {3, 2, "BOOL:True"},  {2, 1, "BOOL:False"},           {2, 2, "BOOL:True"},
        {100, 65, "Invalid input number"}, {100, 64, "BOOL:False"}, {100, -1, "Invalid input number"},
    };
    // All rows use the same object. The count must therefore be read anew on each call: had the
    // first row's count of 1 been kept, input 2 of the row with answer 3 would be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Answer << " [" << c.Input << "]");
        data().SetReply("GetEndpointValueInteger", result(c.Answer));
        test::TLateCall r = get(e.Get(), u"PortInput", {Variant::Int32(c.Input)});
        EXPECT_EQ(r.Code == S_OK ? ShowVariant(r.Result) : r.Message, c.Result);
    }
}

TEST_F(EndpointObjects, AnAlarmControllerReadsItsPartitionNumberOnceWhenMade) {
    // The reply is set before the object is made because the number is fetched during creation.
    data().SetReply("GetEndpointValueInteger", result(2));
    ComPtr<IEndpoint> e = make(18, 0);
    auto calls = data().Calls();
    // No member has been called yet, so this one call belongs to the creation alone.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(inputs(calls[0]), R"({"EndpointID":5,"ValueType":"evtAlarmPartitionNumber"})");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"PartitionNumber").Result), "I4:2");
    EXPECT_EQ(ShowVariant(get(e.Get(), u"PartitionNumber").Result), "I4:2");
    // Two reads of the property have added no call: the number comes from the object.
    EXPECT_EQ(data().Calls().size(), 1u);
}

TEST_F(EndpointObjects, TemperaturesReadLiveAndOnlyAVirtualSensorTakesAWrite) {
    data().SetReply("GetEndpointValueDouble", result(25.0));
    // Technology 7 makes this the sensor of a device, whose temperature a script may read but not
    // set.
    ComPtr<IEndpoint> sensor = make(14, 0, 7);
    ComPtr<IDispatch> t = test::dispatchOf(get(sensor.Get(), u"MeasuredTemperature"));
    ASSERT_TRUE(t);
    EXPECT_EQ(ShowVariant(get(t, u"Celsius").Result), "R8:25");
    // The service gives Celsius and the object converts: 25 * 9 / 5 + 32 = 77.
    EXPECT_EQ(ShowVariant(get(t, u"Fahrenheit").Result), "R8:77");
    data().SetReply("GetEndpointValueDouble", result(999.0));
    // 999 stands for a missing value and is passed through unconverted; the formula would give
    // 1830.2. As t was fetched before the reply changed, this also shows that each read asks the
    // service again.
    EXPECT_EQ(ShowVariant(get(t, u"Fahrenheit").Result), "R8:999") << "no value stays no value";
    // A sensor of a device: read-only, reported as an OLE error; nothing is stored.
    data().Clear();
    test::TLateCall w = put(t, u"Celsius", 20.0);
    // Code is the result of the late-bound call itself, which only says that an exception was
    // raised. The object's own error number is in ErrorCode, checked two lines below.
    EXPECT_EQ(w.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(w.Message, "Property is read-only");
    // The cast to unsigned lets the number be compared with the hexadecimal constant as written.
    EXPECT_EQ(uint32_t(w.ErrorCode), 0x80001000u);
    EXPECT_TRUE(callsOf(data(), "SetEndpointValueDouble").empty());

    // Technology 100 is the virtual sensor: same type and members, but its temperature can be
    // written.
    ComPtr<IEndpoint> virtualSensor = make(14, 0, 100);
    ComPtr<IDispatch> v = test::dispatchOf(get(virtualSensor.Get(), u"MeasuredTemperature"));
    ASSERT_TRUE(v);
    data().SetReply("SetEndpointValueDouble", result(true));
    EXPECT_EQ(put(v, u"Fahrenheit", 212.0).Code, S_OK);
    auto stored = callsOf(data(), "SetEndpointValueDouble");
    ASSERT_EQ(stored.size(), 1u);
    // The value is stored in Celsius whichever scale was written: (212 - 32) * 5 / 9 = 100.
    EXPECT_EQ(inputs(stored[0]), R"({"EndpointID":5,"ValueType":"evtMeasuredTemperatureC","Value":100})");
    // A failing store reaches the script as an OLE error with the service's message.
    data().SetFailure("SetEndpointValueDouble", "disk full");
    w = put(v, u"Celsius", 1.0);
    EXPECT_EQ(uint32_t(w.ErrorCode), 0x80001000u);
    // The test looks for the service's text within the message and leaves open what may surround
    // it.
    EXPECT_NE(w.Message.find("disk full"), std::string::npos) << w.Message;
    // A new object on every read of MeasuredTemperature.
    ComPtr<IDispatch> again = test::dispatchOf(get(virtualSensor.Get(), u"MeasuredTemperature"));
    // v still holds the first object, so its address cannot have been used again and different
    // pointers mean different objects.
    EXPECT_NE(again, v);
}

TEST_F(EndpointObjects, AThermostatKeepsItsDesiredTemperatureObjectAndRaisesWhenRefused) {
    ComPtr<IEndpoint> e = make(12, 0);
    EXPECT_EQ(ShowVariant(get(e.Get(), u"IsTemperatureSensor").Result), "BOOL:True");
    // Both variants stay alive during the comparison below, so equal pointers prove one kept
    // object. The measured temperature of a sensor, by contrast, is a new object on each read.
    Variant first = get(e.Get(), u"DesiredTemperature").Result;
    Variant second = get(e.Get(), u"DesiredTemperature").Result;
    // VDispatch is only meaningful for VT_DISPATCH, so the type is settled before the pointer is
    // used.
    ASSERT_EQ(first.VType, VT_DISPATCH);
    EXPECT_EQ(first.VDispatch, second.VDispatch);
    data().SetReply("GetEndpointValueDouble", result(21.5));
    EXPECT_EQ(ShowVariant(get(first.VDispatch, u"Celsius").Result), "R8:21.5");
    // The desired temperature has its own value type, evtThermostatDesiredTempC, and back() picks
    // the read made just above.
    EXPECT_EQ(inputs(callsOf(data(), "GetEndpointValueDouble").back()),
              R"({"EndpointID":5,"ValueType":"evtThermostatDesiredTempC"})");
    // Writing goes to the control service, not to the data service's store as for a virtual
    // sensor. The endpoint has technology 7 here, which makes a sensor's temperature read-only but
    // not this one.
    control().SetReply("ThermostatSetDesiredTemp", result(true));
    EXPECT_EQ(put(first.VDispatch, u"Celsius", 22.0).Code, S_OK);
    EXPECT_EQ(inputs(callsOf(control(), "ThermostatSetDesiredTemp").back()), R"({"EndpointID":5,"DesiredTempC":22})");
    control().SetReply("ThermostatSetDesiredTemp", result(false));
    // An answer of false is turned into an error, so that a script notices the refusal although a
    // property write returns nothing.
    EXPECT_EQ(put(first.VDispatch, u"Celsius", 22.0).Message, "Could not set thermostat temperature");
}

TEST_F(EndpointObjects, TheDeviceIsReadOnceOnFirstUse) {
    DB_Device d{};
    // 105 is the device number in the records that make() builds, and the recorded call at the end
    // must ask for it.
    d.DeviceID = 105;
    d.Description = "Hall switch";
    d.Address = "0A1B2C3D4E01";
    d.Technology = 7;
    data().SetReply("GetDevice", result(Write_DB_Device(d)));
    ComPtr<IEndpoint> e = make(1, 1);
    // Making the endpoint does not fetch the device; that waits until the property is read.
    EXPECT_TRUE(data().Calls().empty());
    ComPtr<IDispatch> device = test::dispatchOf(get(e.Get(), u"Device"));
    ASSERT_TRUE(device);
    EXPECT_EQ(ShowVariant(get(device, u"Name").Result), "BSTR:Hall switch");
    EXPECT_EQ(ShowVariant(get(device, u"Address").Result), "BSTR:0A1B2C3D4E01");
    // A device's DeviceType is the Technology of its record.
    EXPECT_EQ(ShowVariant(get(device, u"DeviceType").Result), "I4:7");
    EXPECT_EQ(test::dispatchOf(get(e.Get(), u"Device")), device);
    auto calls = data().Calls();
    // Two reads of Device and three of the device's members have cost a single call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(inputs(calls[0]), R"({"DeviceID":105})");
}

TEST_F(EndpointObjects, InfraRedCodesPlayByTheirPosition) {
    // The positions 1 and 4 have a gap, so a code's place in the list (2 for "tv.off") cannot pass
    // for its position (4).
    DB_IRCode a{1, "tv.on", "TV on"}, b{4, "tv.off", "TV off"};
    data().SetReply("GetEndpointIRCodes", result(Write_DB_IRCodeArray({a, b})));
    ComPtr<IEndpoint> e = make(8, 0);
    ComPtr<IDispatch> codes = test::dispatchOf(get(e.Get(), u"IRCodes"));
    ASSERT_TRUE(codes);
    EXPECT_EQ(test::dispatchOf(get(e.Get(), u"IRCodes")), codes) << "kept";
    EXPECT_EQ(ShowVariant(get(codes, u"Count").Result), "I4:2");
    // Item finds a code by its ID with blanks around it and letter case ignored.
    ComPtr<IDispatch> off = test::dispatchOf(get(codes, u"Item", {u" TV.OFF "}));
    ASSERT_TRUE(off);
    EXPECT_EQ(ShowVariant(get(off, u"Description").Result), "BSTR:TV off");
    EXPECT_EQ(ShowVariant(get(off, u"Position").Result), "I4:4");
    control().SetReply("PlayIRCode", result(true));
    EXPECT_EQ(ShowVariant(get(off, u"Play").Result), "BOOL:True");
    // Play sends the code's position 4 together with the endpoint it belongs to.
    EXPECT_EQ(inputs(control().Calls().back()), R"({"EndpointID":5,"Position":4})");

    // AtPosition reads one code anew; a position without one fails with the service's error.
    data().SetReply("GetEndpointIRCode", result(Write_DB_IRCode({7, "fan", "Fan"})));
    // Position 7 is not among the two codes listed, so the answer can only come from the service.
    ComPtr<IDispatch> fan = test::dispatchOf(get(codes, u"AtPosition", {Variant::Int32(7)}));
    ASSERT_TRUE(fan);
    EXPECT_EQ(ShowVariant(get(fan, u"ID").Result), "BSTR:fan");
    EXPECT_EQ(inputs(callsOf(data(), "GetEndpointIRCode").back()), R"({"EndpointID":5,"Position":7})");
    data().SetFailure("GetEndpointIRCode", "No IR code at position 9");
    test::TLateCall missing = get(codes, u"AtPosition", {Variant::Int32(9)});
    EXPECT_NE(missing.Message.find("No IR code at position 9"), std::string::npos) << missing.Message;
}

}  // namespace
}  // namespace nc
