#pragma once
// The step extension "Notifications": a mail to the addresses and with the subject named in the
// step's first text, optionally with a camera's latest picture. The mail leaves through a
// TMacroMailSender; the program's sender is the object model's e-mail member
// (NC.Network.EMail), which hands it to the cloud's mail relay. Runs on the host's thread and waits
// for the relay.
#include <memory>
#include <string>

#include "macrohost/MacroExtensions.h"

namespace nc {

struct TMailRecipients {
    std::string To, CC, BCC;  // as the step names them; several addresses separated by "," or ";"
};

class TMacroMailSender {
public:
    virtual ~TMacroMailSender() = default;
    // Sends the mail through the run's root; CameraEndpointID other than 0 attaches that camera's
    // latest picture. Raises when the mail cannot be handed over.
    virtual void SendMail(INidoraCore& NC, const TMailRecipients& Recipients, const std::string& Subject,
                          const std::string& Body, int32_t CameraEndpointID) = 0;
};

// NC.Network.EMail.SendMessage, or SendMessageWithSnapshot for a camera.
class TObjectModelMailSender final : public TMacroMailSender {
public:
    void SendMail(INidoraCore& NC, const TMailRecipients& Recipients, const std::string& Subject,
                  const std::string& Body, int32_t CameraEndpointID) override;
};

class TServerMacroExtension_Notifications final : public TServerMacroExtension {
public:
    static constexpr const char* Name = "Notifications";
    TServerMacroExtension_Notifications(ComPtr<INidoraCore> NC, INCDataService& DBServer,
                                        std::shared_ptr<TMacroMailSender> sender)
        : TServerMacroExtension(std::move(NC), DBServer), sender_(std::move(sender)) {}
    std::string ExtensionName() const override { return Name; }
    // S1: lines "To=", "CC=", "BCC=" and "Subject=" (names without regard to case, a missing one
    // empty); S2: the text; P1: the camera or 0.
    void RunStep(const DB_MacroStep& Step) override;

private:
    std::shared_ptr<TMacroMailSender> sender_;
};

}  // namespace nc
