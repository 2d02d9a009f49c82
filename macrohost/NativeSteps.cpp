/*
 * Carries out the everyday steps of a macro through the object model. RunStep turns the stored
 * type number into an enumeration value and calls one function for it, which finds its target by
 * the ID in P1 where it has one and passes the other parameters on unchanged. P1 to P3 stand for
 * ParamInt1 to ParamInt3, S1 and S2 for the text parameters. Where the model's answer decides the
 * outcome, it goes to CheckStep with the step's message; the other steps fail only when a call
 * raises.
 */
#include "macrohost/NativeSteps.h"

#include "macrohost/MacroStepTypes.h"
#include "macrohost/StepHelpers.h"

namespace nc {

namespace {

void NativeStepActivateScene(const DB_MacroStep& Step, INidoraCore& NC) {
    CheckStep(NC.Get_Scenes()->ItemBySceneID(Step.ParamInt1)->Execute(), "Could not activate the specified scene");
}

void NativeStepRunScript(const DB_MacroStep& Step, INidoraCore& NC) {
    ComPtr<ISystem> system = NC.Get_System();
    const WideString file = WideString::FromUtf8(Step.ParamStr1);
    // P1 is the wait flag here, as the script is named by S1: 0 takes ExecuteScript, any other
    // value ExecuteScriptWait.
    CheckStep(Step.ParamInt1 != 0 ? system->ExecuteScriptWait(file) : system->ExecuteScript(file),
              "Could not run the specified script");
}

// The wait flag is P2, because P1 already holds the macro's ID.
void NativeStepRunMacro(const DB_MacroStep& Step, INidoraCore& NC) {
    ComPtr<IMacro> macro = NC.Get_Macros()->ItemByMacroID(Step.ParamInt1);
    CheckStep(Step.ParamInt2 != 0 ? macro->ExecuteWait() : macro->Execute(), "Could not run the specified macro");
}

// The object model waits nothing for a negative count.
void NativeStepDelay(const DB_MacroStep& Step, INidoraCore& NC) { NC.Get_System()->Sleep(Step.ParamInt1); }

// With P2 > 0 only when the endpoint is not in that state already.
void NativeStepSwitch(const DB_MacroStep& Step, INidoraCore& NC, bool on) {
    ComPtr<IOnOffEndpoint> endpoint = EndpointAs<IOnOffEndpoint>(NC, Step.ParamInt1);
    // Returning here counts as a step done. With P2 at 0 or below the state is not read and the
    // command is sent even to an endpoint already in it.
    if (Step.ParamInt2 > 0 && endpoint->Get_IsOn() == on) return;
    CheckStep(endpoint->Switch(on), on ? "The specified endpoint could not be switched on"
                                       : "The specified endpoint could not be switched off");
}

// Sends the toggle without reading the state first, so the result depends on what the endpoint is
// doing at that moment.
void NativeStepToggle(const DB_MacroStep& Step, INidoraCore& NC) {
    CheckStep(EndpointAs<IOnOffEndpoint>(NC, Step.ParamInt1)->Toggle(), "The specified endpoint could not be toggled");
}

void NativeStepDim(const DB_MacroStep& Step, INidoraCore& NC) {
    // P2 is the level and is not limited here; whatever number the step stores reaches Dim.
    CheckStep(EndpointAs<IDimmerEndpoint>(NC, Step.ParamInt1)->Dim(Step.ParamInt2),
              "The specified endpoint could not be dimmed");
}

void NativeStepSetColor(const DB_MacroStep& Step, INidoraCore& NC) {
    // P2 and P3 go to SetColor in this order and unchecked; their meaning is set by that call, not
    // by this step.
    CheckStep(EndpointAs<IColorDimmerEndpoint>(NC, Step.ParamInt1)->SetColor(Step.ParamInt2, Step.ParamInt3),
              "The specified endpoint could not be set to the selected color");
}

void NativeStepSetColorDelay(const DB_MacroStep& Step, INidoraCore& NC) {
    CheckStep(EndpointAs<IColorDimmerEndpoint>(NC, Step.ParamInt1)->SetColorDelay(Step.ParamInt2, Step.ParamInt3),
              "The specified endpoint could not be set to the specified rotation speed");
}

// Serves the six curtain types, which differ only in the call made and its message. Moving up and
// moving up with a stop share one message, as do the two downward moves, so an error text does not
// tell which of the pair was stored.
void NativeStepCurtain(const DB_MacroStep& Step, INidoraCore& NC, NativeMacroStepType type) {
    ComPtr<ICurtainControllerEndpoint> closure = EndpointAs<ICurtainControllerEndpoint>(NC, Step.ParamInt1);
    switch (type) {
        case NativeMacroStepType::nsCurtainUp:
            return CheckStep(closure->MoveUp(), "The specified closure could not be moved up");
        case NativeMacroStepType::nsCurtainUpStop:
            return CheckStep(closure->MoveUpStop(), "The specified closure could not be moved up");
        case NativeMacroStepType::nsCurtainStop:
            return CheckStep(closure->Stop(), "The specified closure could not be stopped");
        case NativeMacroStepType::nsCurtainDown:
            return CheckStep(closure->MoveDown(), "The specified closure could not be moved down");
        case NativeMacroStepType::nsCurtainDownStop:
            return CheckStep(closure->MoveDownStop(), "The specified closure could not be moved down");
        // Stands for nsCurtainPosition, the one type RunStep sends here without a case of its own.
        // A further curtain type routed here without a case would move the closure to position P2.
        default:
            return CheckStep(closure->MoveToPosition(Step.ParamInt2), "The specified closure could not be positioned");
    }
}

void NativeStepPlayIRCode(const DB_MacroStep& Step, INidoraCore& NC) {
    ComPtr<IIRCodes> codes = EndpointAs<IIRTransceiverEndpoint>(NC, Step.ParamInt1)->Get_IRCodes();
    // P2 is handed to AtPosition, unlike scenes and macros, which are looked up by ID. A step
    // therefore depends on the place of the code in the endpoint's collection.
    CheckStep(codes->AtPosition(Step.ParamInt2)->Play(), "The specified IR code could not be played");
}

// Whether the macro was running does not matter to the step.
void NativeStepStopMacro(const DB_MacroStep& Step, INidoraCore& NC) {
    // The result of Stop is not looked at, but an error raised while finding the macro still fails
    // the step.
    NC.Get_Macros()->ItemByMacroID(Step.ParamInt1)->Stop();
}

// One function for both enabling and disabling. There is no result to check, so only a raised
// error fails the step.
void NativeStepEnableMacro(const DB_MacroStep& Step, INidoraCore& NC, bool enabled) {
    NC.Get_Macros()->ItemByMacroID(Step.ParamInt1)->Set_Enabled(enabled);
}

// S1 is the label's ID, which the labels collection takes as its text key.
void NativeStepSetPlanLabelText(const DB_MacroStep& Step, INidoraCore& NC) {
    // P1 finds the plan, S1 the label within it, and S2 becomes the new text. An empty S2 is
    // passed on like any other text.
    ComPtr<IPlanLabels> labels = NC.Get_Plans()->ItemByPlanID(Step.ParamInt1)->Get_Labels();
    labels->Get_Item(Variant(WideString::FromUtf8(Step.ParamStr1)))->Set_Text(WideString::FromUtf8(Step.ParamStr2));
}

void NativeStepWriteLog(const DB_MacroStep& Step, INidoraCore& NC) {
    NC.Get_System()->Get_Log()->Write(WideString::FromUtf8(Step.ParamStr1));
}

// Switching on an endpoint that is on starts its automatic switch-off timer again; one that is off
// stays off.
void NativeStepPostponeOffTimer(const DB_MacroStep& Step, INidoraCore& NC) {
    // An endpoint that is off ends the step here as done; going on would switch it on.
    if (!EndpointAs<IOnOffEndpoint>(NC, Step.ParamInt1)->Get_IsOn()) return;
    CheckStep(EndpointAs<IOnOffEndpoint>(NC, Step.ParamInt1)->Switch(true),
              "The specified off timer could not be postponed");
}

}  // namespace

// The type is converted before any call on the model, so an unknown number raises with nothing
// changed. A new type needs its enumeration value, its entry in NativeMacroStepTypeValues and a
// case below: without the table entry the conversion raises, and without the case the step would
// do nothing and still count as done.
void TServerMacroExtension_Corvalis::RunStep(const DB_MacroStep& Step) {
    INidoraCore& NC = *FNC;
    const NativeMacroStepType type = NativeMacroStepTypeFromValue(Step.StepType);
    switch (type) {
        case NativeMacroStepType::nsActivateScene: return NativeStepActivateScene(Step, NC);
        case NativeMacroStepType::nsRunScript: return NativeStepRunScript(Step, NC);
        case NativeMacroStepType::nsRunMacro: return NativeStepRunMacro(Step, NC);
        case NativeMacroStepType::nsDelay: return NativeStepDelay(Step, NC);
        case NativeMacroStepType::nsSwitchOn: return NativeStepSwitch(Step, NC, true);
        case NativeMacroStepType::nsSwitchOff: return NativeStepSwitch(Step, NC, false);
        case NativeMacroStepType::nsToggle: return NativeStepToggle(Step, NC);
        case NativeMacroStepType::nsDim: return NativeStepDim(Step, NC);
        case NativeMacroStepType::nsSetColor: return NativeStepSetColor(Step, NC);
        case NativeMacroStepType::nsSetColorDelay: return NativeStepSetColorDelay(Step, NC);
        // These six share one function and pass the type on, since the choice between them is made
        // there after the endpoint has been found.
        case NativeMacroStepType::nsCurtainUp:
        case NativeMacroStepType::nsCurtainUpStop:
        case NativeMacroStepType::nsCurtainStop:
        case NativeMacroStepType::nsCurtainDown:
        case NativeMacroStepType::nsCurtainDownStop:
        case NativeMacroStepType::nsCurtainPosition: return NativeStepCurtain(Step, NC, type);
        case NativeMacroStepType::nsPlayIRCode: return NativeStepPlayIRCode(Step, NC);
        case NativeMacroStepType::nsStopMacro: return NativeStepStopMacro(Step, NC);
        case NativeMacroStepType::nsEnableMacro: return NativeStepEnableMacro(Step, NC, true);
        case NativeMacroStepType::nsDisableMacro: return NativeStepEnableMacro(Step, NC, false);
        case NativeMacroStepType::nsSetPlanLabelText: return NativeStepSetPlanLabelText(Step, NC);
        case NativeMacroStepType::nsWriteLog: return NativeStepWriteLog(Step, NC);
        case NativeMacroStepType::nsPostponeOffTimer: return NativeStepPostponeOffTimer(Step, NC);
    }
}

}  // namespace nc
