/*
 * Maps a step's type to a command word, posts it to the page on the loopback address and judges
 * the answer by its prefix. RunStep chooses the command, SendCommand builds the address and makes
 * the request, and SonosCommandReply returns the text or raises. The base address and the HTTP
 * client are set up once in the constructor and serve every command of the object.
 */
#include "macrohost/SonosSteps.h"

#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "foundation/WebRequest.h"
#include "macrohost/MacroStepTypes.h"
#include "model/generated/Services.h"
#include "platform/Codepage.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

bool startsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

const char* commandOf(SonosMacroStepType type) {
    switch (type) {
        case SonosMacroStepType::ssPlay: return "play";
        case SonosMacroStepType::ssPause: return "pause";
        case SonosMacroStepType::ssStop: return "stop";
        case SonosMacroStepType::ssNext: return "next";
        case SonosMacroStepType::ssPrevious: return "previous";
        case SonosMacroStepType::ssMute: return "mute";
        case SonosMacroStepType::ssUnmute: return "unmute";
        // Volume, radio and track steps have no entry here because RunStep builds their commands
        // itself.
        default: return "";
    }
}

}  // namespace

std::string SonosCommandReply(std::string_view reply) {
    // The count cut off is the prefix's length. "ok=Playing" returns "Playing", while a bare "OK"
    // is shorter than "Ok=", matches no prefix and is raised as the message.
    if (startsWithText(reply, "Ok=")) return std::string(reply.substr(3));
    if (startsWithText(reply, "Msg=")) return std::string(reply.substr(4));
    if (startsWithText(reply, "Error=")) throw Exception(std::string(reply.substr(6)));
    throw Exception(std::string(reply));
}

TServerMacroExtension_Sonos::TServerMacroExtension_Sonos(ComPtr<INidoraCore> NC, INCDataService& DBServer)
    : TServerMacroExtension(std::move(NC), DBServer),
      FServerURL("http://127.0.0.1:" + std::to_string(DBServer.SetupGetNetwork().WebServerPort) + "/"),
      // The local web server's port is anyone's while that server is not there.
      FClient(std::make_unique<THTTPClient>(SuiteListeners())) {
    FClient->ConnectTimeout = FClient->SendTimeout = FClient->ReceiveTimeout = ReadSonosCommandTimeoutMs();
}

// Defined here because the header only declares THTTPClient, and unique_ptr needs the complete
// type to delete it.
TServerMacroExtension_Sonos::~TServerMacroExtension_Sonos() = default;

void TServerMacroExtension_Sonos::SendCommand(const std::string& UDN, const std::string& Command, std::string& Reply) {
    // Command goes in as it stands, since RunStep passes further parameters inside it, as in
    // "volumeset&volume=25". A caller must therefore encode any free text in it beforehand.
    const std::string url =
        FServerURL + "sonos/sonoscommand.aspx?UDN=" + URLEncodeUTF8(UDN) + "&plugin=yes&command=" + Command;
    // Bytes that are no UTF-8 become U+FFFD, so the step's message is always text.
    Reply = SonosCommandReply(Utf16ToUtf8(Utf8ToUtf16(FClient->Post(url, std::string_view()))));
}

void TServerMacroExtension_Sonos::RunStep(const DB_MacroStep& Step) {
    const SonosMacroStepType type = SonosMacroStepTypeFromValue(Step.StepType);
    std::string reply;
    switch (type) {
        case SonosMacroStepType::ssSetVolume:
            return SendCommand(Step.ParamStr1, "volumeset&volume=" + std::to_string(Step.ParamInt1), reply);
        case SonosMacroStepType::ssTuneRadio:
        case SonosMacroStepType::ssPlayTrack:
            // The URI has to be set before "play". If the first command raises, the second is not
            // sent; otherwise its reply replaces the first.
            SendCommand(Step.ParamStr1, "trackuriset&uri=" + URLEncodeUTF8(Step.ParamStr3), reply);
            return SendCommand(Step.ParamStr1, "play", reply);
        default:
            return SendCommand(Step.ParamStr1, commandOf(type), reply);
    }
}

}  // namespace nc
