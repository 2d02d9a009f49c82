#pragma once
// Unit frmOpenSaveScript: the dialog that lets a person choose a script of the database server's
// scripts folder (System.OpenScript), browsing it through the data service: a tree of folders, the
// script files of the selected folder, a type filter, and commands to make and delete folders and
// delete files. It also has a save mode, in which the person types a file name.
//
// TOpenSaveScriptForm is the form without widgets: its state (tree, file list, filter, name, OK
// button) and its handlers. A person reaches it through an IScriptChooserUI, which shows its
// messages and runs it until it closes: a terminal on /dev/tty (TTerminalChooserUI), or what a test
// scripts. Runs on the calling (script) thread; every handler may block on the data service.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/ModelCore.h"

namespace nc {

class INCDataService;
class TOpenSaveScriptForm;

enum class TOpenSaveMode : uint8_t { osOpen, osSave };
enum class TModalResult : uint8_t { mrNone, mrOk, mrCancel };

// The Delete key's code in the key handlers.
inline constexpr uint16_t VK_DELETE = 46;

// The person the dialog talks to.
class IScriptChooserUI {
public:
    virtual ~IScriptChooserUI() = default;
    // An error message under a title.
    virtual void ShowError(const std::string& Text, const std::string& Title) = 0;
    // A question answered Yes or No, No unless the person says otherwise; True for Yes.
    virtual bool AskYesNo(const std::string& Text, const std::string& Title) = 0;
    // Asks for a text; Value holds the proposal and then the answer. False when cancelled.
    virtual bool InputQuery(const std::string& Title, const std::string& Prompt, std::string& Value) = 0;
    // Lets the person work the form until its ModalResult is set (or sets it to mrCancel when the
    // person goes away).
    virtual void RunModal(TOpenSaveScriptForm& Form) = 0;
};

class TOpenSaveScriptForm {
public:
    struct TFolderNode {
        std::string Text;
        TFolderNode* Parent = nullptr;
        std::vector<std::unique_ptr<TFolderNode>> Children;
        bool Expanded = false;
    };
    struct TFileItem {
        std::string Caption;
        int ImageIndex = -1;  // 0 .vbs, 1 .js, 2 .pas, -1 anything else
    };
    static constexpr const char* OpenTypes[4] = {"All script files", "VBScript files (*.vbs)",
                                                 "JScript files (*.js)", "Pascal files (*.pas)"};

    explicit TOpenSaveScriptForm(IScriptChooserUI& UI);
    TOpenSaveScriptForm(const TOpenSaveScriptForm&) = delete;
    TOpenSaveScriptForm& operator=(const TOpenSaveScriptForm&) = delete;

    std::string Caption;

    // Always True. Save mode shows the name panel and takes the type from Extension ("vbs" 1, "js"
    // 2, anything else 3, without dot or regard to case); open mode shows the type panel. Then
    // builds the folder tree, expands the root and selects it, which lists its files.
    bool Initialize(INCDataService& DBServer, TOpenSaveMode Mode, const std::string& Extension);

    TOpenSaveMode Mode() const { return FMode; }
    bool OpenTypeVisible() const { return FMode == TOpenSaveMode::osOpen; }
    bool SaveFileNameVisible() const { return FMode == TOpenSaveMode::osSave; }
    TModalResult ModalResult() const { return FModalResult; }
    bool OkEnabled() const { return FOkEnabled; }

    // tvPath: the root node "Scripts" and the selected node.
    TFolderNode& Root() { return FRoot; }
    TFolderNode* Selected() const { return FSelected; }
    // Selects the node (tvPath's OnChange: lists its files).
    void SelectNode(TFolderNode* Node);
    // The node's path below the scripts folder: each name below the root followed by "\".
    static std::string FolderPath(const TFolderNode& Node);

    // lvFiles: the listed files and the selected one (-1: none).
    const std::vector<TFileItem>& Files() const { return FFiles; }
    int SelectedFile() const { return FSelectedFile; }
    // Selects a file (lvFiles' OnChange), -1 for none.
    void SelectFile(int Index);

    // cbOpenType: the filter, 0 to 3.
    int OpenTypeIndex() const { return FOpenTypeIndex; }
    // Chooses a filter (cbOpenType's OnClick).
    void SetOpenTypeIndex(int Index);

    // txtSaveFilename.
    const std::string& SaveFileName() const { return FSaveFileName; }
    void SetSaveFileName(const std::string& Text);

    // What the dialog chose: open mode the selected file's path, save mode the selected folder's
    // path and the trimmed name.
    std::string ChosenPath() const;

    // ---- handlers ----
    void tvPathChange();
    void cbOpenTypeClick();
    void txtSaveFilenameChange();
    void lvFilesChange();
    void lvFilesClick();
    void lvFilesDblClick();
    void lvFilesKeyDown(uint16_t Key);
    void tvPathKeyDown(uint16_t Key);
    // The pop-up menus for the node or item under the mouse (nullptr, -1: none).
    void popFolderPopup(TFolderNode* NodeUnderMouse);
    void popFilePopup(int ItemUnderMouse);
    bool mnuNewFolderVisible() const { return FNewFolderVisible; }
    bool mnuDeleteFolderVisible() const { return FDeleteFolderVisible; }
    bool mnuDeleteFileVisible() const { return FDeleteFileVisible; }
    void mnuNewFolderClick();
    void mnuDeleteFolderClick();
    void mnuDeleteFileClick();
    void btnOkClick();
    // The Cancel button.
    void CancelClick() { FModalResult = TModalResult::mrCancel; }

private:
    void buildTree();
    TFolderNode* findOrAddFolder(const std::string& path);
    void listFiles();
    void updateOk();
    void deleteFile(int Index);
    void deleteFolder(TFolderNode* Node);
    void newFolder(TFolderNode* Parent);

    IScriptChooserUI& FUI;
    INCDataService* DBServer = nullptr;
    TOpenSaveMode FMode = TOpenSaveMode::osOpen;
    TModalResult FModalResult = TModalResult::mrNone;
    TFolderNode FRoot;
    TFolderNode* FSelected = nullptr;
    std::vector<TFileItem> FFiles;
    int FSelectedFile = -1;
    int FOpenTypeIndex = 0;
    std::string FSaveFileName;
    bool FOkEnabled = false;
    bool FNewFolderVisible = false, FDeleteFolderVisible = false, FDeleteFileVisible = false;
    TFolderNode* FPopupNode = nullptr;
    int FPopupItem = -1;
};

// Shows the dialog in open mode, captioned "Open script"; True with the chosen script's path below
// the scripts folder when it closed with OK, else False and an empty name.
bool OpenScriptDialog(INCDataService& DBServer, std::string& FileName, IScriptChooserUI& UI);

// The dialog on a terminal: the folder, its subfolders and files numbered, and commands typed as
// lines: a number selects a file, "cd N" opens subfolder N, ".." goes up, "type 0-3" filters,
// "mkdir [NAME]" makes a subfolder, "rm N" deletes file N, "rmdir" deletes the folder shown, an
// empty line is OK and "q" (or the end of the input) cancels.
class TTerminalChooserUI final : public IScriptChooserUI {
public:
    // Reads from in and writes to out, which stay the caller's.
    TTerminalChooserUI(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}
    void ShowError(const std::string& Text, const std::string& Title) override;
    bool AskYesNo(const std::string& Text, const std::string& Title) override;
    bool InputQuery(const std::string& Title, const std::string& Prompt, std::string& Value) override;
    void RunModal(TOpenSaveScriptForm& Form) override;

private:
    bool readLine(std::string& line);
    void show(TOpenSaveScriptForm& Form);
    void command(TOpenSaveScriptForm& Form, const std::string& line);

    std::FILE* in_;
    std::FILE* out_;
    std::string pendingInput_;  // the name given with "mkdir NAME"
    bool hasPendingInput_ = false;
};

// The chooser a host gives the root: on the controlling terminal (/dev/tty) when the standard
// input is one, else a chooser that cancels at once, as there is nobody to ask (a host the
// database server started).
TScriptChooser DefaultScriptChooser();

}  // namespace nc
