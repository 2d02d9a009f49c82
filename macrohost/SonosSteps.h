#pragma once
// The step extension "SonosPlayer.1": play, pause, stop, skip, volume, mute and tuning of Sonos
// players through the Sonos command page of the local web server (outside the suite) on the port
// the home's network settings name. Each step is one empty POST (two for playing a URI) that waits
// for the page's answer up to the command time-out ([Sonos] CommandTimeoutMs), on the host's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "macrohost/MacroExtensions.h"

namespace nc {

class THTTPClient;

// The page's answer: the text after "Ok=" or "Msg=" (the prefixes' letters without regard to
// case); an answer beginning "Error=" raises the text after it, any other answer raises itself
// whole. Pure.
std::string SonosCommandReply(std::string_view reply);

class TServerMacroExtension_Sonos final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "SonosPlayer.1";

    // Reads the web server's port (SetupGetNetwork) and the command time-out once, for the run;
    // raises when the port cannot be read.
    TServerMacroExtension_Sonos(ComPtr<INidoraCore> NC, INCDataService& DBServer);
    ~TServerMacroExtension_Sonos() override;
    std::string ExtensionName() const override { return Name; }
    void RunStep(const DB_MacroStep& Step) override;

    // One command to the player UDN; raises when the page cannot be reached, answers with an error
    // status or does not answer with success. The UDN is percent-encoded, so that it is one value.
    void SendCommand(const std::string& UDN, const std::string& Command, std::string& Reply);
    // "http://127.0.0.1:<port>/".
    const std::string& ServerURL() const { return FServerURL; }

private:
    std::string FServerURL;
    std::unique_ptr<THTTPClient> FClient;
};

}  // namespace nc
