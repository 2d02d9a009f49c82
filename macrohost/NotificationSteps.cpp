/*
 * Turns one notification step into one mail. The step's first text is searched for named lines
 * that give the addresses and the subject, its second text is the body, and the sender object
 * hands them to the object model's e-mail member as wide strings.
 */
#include "macrohost/NotificationSteps.h"

#include "foundation/StringUtil.h"
#include "macrohost/MacroStepTypes.h"

namespace nc {

void TObjectModelMailSender::SendMail(INidoraCore& NC, const TMailRecipients& Recipients, const std::string& Subject,
                                      const std::string& Body, int32_t CameraEndpointID) {
    ComPtr<IEmail> mail = NC.Get_Network()->Get_EMail();
    const WideString to = WideString::FromUtf8(Recipients.To), cc = WideString::FromUtf8(Recipients.CC),
                     bcc = WideString::FromUtf8(Recipients.BCC), subject = WideString::FromUtf8(Subject),
                     body = WideString::FromUtf8(Body);
    // Only 0 means no picture; any other number, a negative one included, takes the snapshot
    // member and is passed on unchecked as the camera's endpoint.
    if (CameraEndpointID != 0)
        mail->SendMessageWithSnapshot(to, cc, bcc, subject, body, CameraEndpointID);
    else
        mail->SendMessage(to, cc, bcc, subject, body);
}

void TServerMacroExtension_Notifications::RunStep(const DB_MacroStep& Step) {
    // Both types send alike: 2 is only the upgrade's name for the same step.
    NotificationMacroStepTypeFromValue(Step.StepType);
    TMailRecipients recipients{GetNameValue(Step.ParamStr1, "To", ""), GetNameValue(Step.ParamStr1, "CC", ""),
                               GetNameValue(Step.ParamStr1, "BCC", "")};
    sender_->SendMail(*FNC, recipients, GetNameValue(Step.ParamStr1, "Subject", ""), Step.ParamStr2, Step.ParamInt1);
}

}  // namespace nc
