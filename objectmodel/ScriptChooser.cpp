/*
 * Lets a person pick, name and delete scripts and folders on the database server.
 * TOpenSaveScriptForm holds the dialog's state and rules without drawing anything; a user
 * interface calls its event methods and reads the state back. Questions and errors go the other
 * way, through IScriptChooserUI, which TTerminalChooserUI implements with typed lines. Initialize
 * has to come before the other calls, since it sets the server, builds the folder tree and selects
 * the root. The dialog runs until the form has a modal result, and only then does OpenScriptDialog
 * take the chosen path.
 */
#include "objectmodel/ScriptChooser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "model/generated/ServiceClients.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The file's type by extension, without regard to case: 0 .vbs, 1 .js, 2 .pas, else -1.
int fileType(const std::string& name) {
    // The last dot counts, so "a.b.js" is 1. The numbers are one less than the matching
    // FOpenTypeIndex, which listFiles relies on.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (SameText(ext, "vbs")) return 0;
    if (SameText(ext, "js")) return 1;
    if (SameText(ext, "pas")) return 2;
    return -1;
}

// The extension of a name: from its last "." on, empty without one.
std::string extensionOf(const std::string& name) {
    // A dot before the last separator belongs to a folder: "v1.2\run" has no extension, while
    // "run.js" gives ".js" with its dot.
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

// Needed because FolderPath ends in a backslash for every folder but the root, while the folder
// calls here use the path without one.
std::string withoutFinalBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// A name that stands for one folder below another: no separators, no "." or "..", nothing the
// server's path check would refuse.
bool validFolderName(const std::string& name) {
    // The explicit length 10 keeps the closing NUL in the set; a view made from the bare literal
    // would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("\\/:*?\"<>|\0", 10)) == std::string::npos;
}

}  // namespace

TOpenSaveScriptForm::TOpenSaveScriptForm(IScriptChooserUI& UI) : FUI(UI) { FRoot.Text = "Scripts"; }

// Mode, server and type filter must be in place before the selection at the end, because selecting
// a folder lists its files with them.
bool TOpenSaveScriptForm::Initialize(INCDataService& Server, TOpenSaveMode Mode, const std::string& Extension) {
    FMode = Mode;
    DBServer = &Server;
    FOpenTypeIndex = 0;
    if (FMode == TOpenSaveMode::osSave) {
        // Takes the extension with or without its dot and in any case: ".JS" gives 2. Whatever is
        // neither vbs nor js, an empty text included, gives 3, which is .pas.
        std::string ext = Extension;
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        FOpenTypeIndex = SameText(ext, "vbs") ? 1 : SameText(ext, "js") ? 2 : 3;
    }
    buildTree();
    FRoot.Expanded = true;
    SelectNode(&FRoot);
    return true;
}

// Climbs to the root and puts each name in front, so B below A gives "A\B\". The root has no
// parent and is left out, giving "", so a file name can be appended directly in either case.
std::string TOpenSaveScriptForm::FolderPath(const TFolderNode& Node) {
    std::string path;
    for (const TFolderNode* n = &Node; n->Parent; n = n->Parent) path = n->Text + "\\" + path;
    return path;
}

// Clearing destroys the old nodes; Initialize then moves the selection to the root, which is a
// member and stays.
void TOpenSaveScriptForm::buildTree() {
    FRoot.Children.clear();
    for (const std::string& folder : DBServer->EnumerateScriptFolders()) findOrAddFolder(folder);
}

// Makes missing parents by recursion, so for "A\B" the folder A need not have been listed before.
// Names match without regard to case, and the first spelling stays. The returned pointer survives
// later additions, since the children are held by unique_ptr and only the pointers move.
TOpenSaveScriptForm::TFolderNode* TOpenSaveScriptForm::findOrAddFolder(const std::string& path) {
    std::string wanted = withoutFinalBackslash(path);
    if (wanted.empty()) return &FRoot;
    size_t last = wanted.rfind('\\');
    TFolderNode* parent = last == std::string::npos ? &FRoot : findOrAddFolder(wanted.substr(0, last));
    std::string name = last == std::string::npos ? wanted : wanted.substr(last + 1);
    for (auto& child : parent->Children)
        if (SameText(child->Text, name)) return child.get();
    auto node = std::make_unique<TFolderNode>();
    node->Text = name;
    node->Parent = parent;
    parent->Children.push_back(std::move(node));
    return parent->Children.back().get();
}

// Also lists the folder's files, which drops the file selection.
void TOpenSaveScriptForm::SelectNode(TFolderNode* Node) {
    FSelected = Node;
    tvPathChange();
}

void TOpenSaveScriptForm::SelectFile(int Index) {
    // An index outside the list clears the selection instead of failing.
    FSelectedFile = Index >= 0 && size_t(Index) < FFiles.size() ? Index : -1;
    lvFilesChange();
}

void TOpenSaveScriptForm::SetOpenTypeIndex(int Index) {
    if (Index < 0 || Index > 3) return;
    FOpenTypeIndex = Index;
    cbOpenTypeClick();
}

void TOpenSaveScriptForm::SetSaveFileName(const std::string& Text) {
    FSaveFileName = Text;
    txtSaveFilenameChange();
}

// When saving, the typed name decides and the selected file plays no part. When opening, the
// result is empty until a file is selected.
std::string TOpenSaveScriptForm::ChosenPath() const {
    std::string folder = FSelected ? FolderPath(*FSelected) : std::string();
    if (FMode == TOpenSaveMode::osSave) return folder + Trim(FSaveFileName);
    return FSelectedFile >= 0 ? folder + FFiles[size_t(FSelectedFile)].Caption : std::string();
}

void TOpenSaveScriptForm::listFiles() {
    FFiles.clear();
    FSelectedFile = -1;
    if (FSelected) {
        for (const std::string& name : DBServer->EnumerateScriptFiles(FolderPath(*FSelected))) {
            int type = fileType(name);
            // A .js file has type 1 and passes under index 2. An unknown type is -1, which gives
            // 0, so such files appear only under index 0, where nothing is filtered.
            if (FOpenTypeIndex != 0 && type + 1 != FOpenTypeIndex) continue;
            FFiles.push_back({name, type});
        }
    }
    updateOk();
}

void TOpenSaveScriptForm::updateOk() {
    // Must be brought up to date after each change of the file selection or the typed name, as
    // btnOkClick relies on it.
    FOkEnabled = FMode == TOpenSaveMode::osOpen ? FSelectedFile >= 0 : !Trim(FSaveFileName).empty();
}

void TOpenSaveScriptForm::tvPathChange() { listFiles(); }
void TOpenSaveScriptForm::cbOpenTypeClick() { listFiles(); }
void TOpenSaveScriptForm::txtSaveFilenameChange() { updateOk(); }
void TOpenSaveScriptForm::lvFilesChange() { updateOk(); }

void TOpenSaveScriptForm::lvFilesClick() {
    // When saving, a click on a file takes over its name, to overwrite it or to edit the name.
    if (FMode == TOpenSaveMode::osSave && FSelectedFile >= 0) SetSaveFileName(FFiles[size_t(FSelectedFile)].Caption);
}

void TOpenSaveScriptForm::lvFilesDblClick() {
    // When saving, a filled name is not enough: without a selected file the double click hit no
    // file and must not save.
    bool press = FMode == TOpenSaveMode::osOpen ? FOkEnabled : FSelectedFile >= 0;
    if (press) btnOkClick();
}

void TOpenSaveScriptForm::lvFilesKeyDown(uint16_t Key) {
    if (Key == VK_DELETE && FSelectedFile >= 0) deleteFile(FSelectedFile);
}

void TOpenSaveScriptForm::tvPathKeyDown(uint16_t Key) {
    // The root is kept out here and in popFolderPopup, because deleteFolder needs a parent.
    if (Key == VK_DELETE && FSelected && FSelected != &FRoot) deleteFolder(FSelected);
}

void TOpenSaveScriptForm::popFolderPopup(TFolderNode* NodeUnderMouse) {
    // The menu commands act on the node remembered here, not on the selected one, and do nothing
    // unless their item was made visible.
    FPopupNode = NodeUnderMouse;
    FNewFolderVisible = NodeUnderMouse != nullptr;
    FDeleteFolderVisible = NodeUnderMouse != nullptr && NodeUnderMouse != &FRoot;
}

void TOpenSaveScriptForm::popFilePopup(int ItemUnderMouse) {
    FPopupItem = ItemUnderMouse >= 0 && size_t(ItemUnderMouse) < FFiles.size() ? ItemUnderMouse : -1;
    FDeleteFileVisible = FPopupItem >= 0;
}

void TOpenSaveScriptForm::mnuNewFolderClick() {
    if (FNewFolderVisible && FPopupNode) newFolder(FPopupNode);
}

void TOpenSaveScriptForm::mnuDeleteFolderClick() {
    if (FDeleteFolderVisible && FPopupNode) deleteFolder(FPopupNode);
}

void TOpenSaveScriptForm::mnuDeleteFileClick() {
    if (FDeleteFileVisible && FPopupItem >= 0) deleteFile(FPopupItem);
}

// Index must be valid and a folder selected; neither is checked here. FFiles lists the selected
// folder, so that folder and the caption make the full path.
void TOpenSaveScriptForm::deleteFile(int Index) {
    const std::string path = FolderPath(*FSelected) + FFiles[size_t(Index)].Caption;
    if (!FUI.AskYesNo("Are you sure you want to delete script file \"" + path + "\"?", "Delete script file")) return;
    try {
        DBServer->DeleteScript(path);
    } catch (const std::exception& e) {
        // A refused delete is the person's to read; the dialog stays.
        FUI.ShowError(e.what(), "Delete script file");
        return;
    }
    // Done only after the server has deleted the file. Later entries move down by one, so
    // remembered indexes would point to the wrong file and are cleared.
    FFiles.erase(FFiles.begin() + Index);
    FSelectedFile = -1;
    FPopupItem = -1;
    updateOk();
}

void TOpenSaveScriptForm::deleteFolder(TFolderNode* Node) {
    const std::string path = withoutFinalBackslash(FolderPath(*Node));
    // The server refuses a folder with subfolders too, and that error would end the script.
    if (!Node->Children.empty() || !DBServer->EnumerateScriptFiles(path).empty()) {
        FUI.ShowError("The specified foder cannot be removed because it is not empty", "Delete folder");
        return;
    }
    if (!FUI.AskYesNo("Are you sure you want to delete folder \"" + path + "\"?", "Delete folder")) return;
    try {
        DBServer->DeleteScriptFolder(path);
    } catch (const std::exception& e) {
        FUI.ShowError(e.what(), "Delete folder");
        return;
    }
    // Taken now, because the erase below destroys Node.
    TFolderNode* parent = Node->Parent;
    bool wasSelected = false;
    // Climbs from the selected node to learn whether Node is it or lies above it. This has to
    // happen before the erase, while the nodes on the way still exist.
    for (TFolderNode* n = FSelected; n; n = n->Parent) wasSelected = wasSelected || n == Node;
    if (FPopupNode == Node) FPopupNode = nullptr;
    auto& siblings = parent->Children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == Node; }));
    // Until this call FSelected still points to the destroyed node; selecting the parent also
    // lists that folder's files.
    if (wasSelected) SelectNode(parent);
}

void TOpenSaveScriptForm::newFolder(TFolderNode* Parent) {
    std::string name;
    if (!FUI.InputQuery("New folder", "New folder name:", name)) return;
    name = Trim(name);
    // Compared without regard to case, as in findOrAddFolder, so "Test" is refused beside "test".
    for (const auto& child : Parent->Children)
        if (SameText(child->Text, name)) {
            FUI.ShowError("A folder with the specified name already exists", "New folder");
            return;
        }
    // The folder is made by storing an empty script in it and deleting that script again: B below
    // A uses "A\B\__Tmp.js".
    const std::string probe = FolderPath(*Parent) + name + "\\__Tmp.js";
    bool made = false;
    try {
        // The name is tested before any server call, as a separator or ".." in it would aim the
        // probe at another folder.
        if (validFolderName(name)) {
            // A script of that name would be overwritten and deleted by the probe.
            if (DBServer->ScriptExists(probe)) {
                FUI.ShowError("A folder with the specified name already exists", "New folder");
                return;
            }
            DBServer->StoreScriptFile(probe, {}, {});
            DBServer->DeleteScript(probe);
            made = true;
        }
    } catch (const std::exception&) {
        // An exception from any of the three server calls ends here, so no node is added and the
        // person sees the message below.
        made = false;
    }
    if (!made) {
        FUI.ShowError("The specified folder name is incorrect", "New folder");
        return;
    }
    auto node = std::make_unique<TFolderNode>();
    node->Text = name;
    node->Parent = Parent;
    Parent->Children.push_back(std::move(node));
    Parent->Expanded = true;
}

// A refusal leaves the modal result alone, so the dialog stays open for another try.
void TOpenSaveScriptForm::btnOkClick() {
    if (FMode == TOpenSaveMode::osOpen) {
        if (FOkEnabled) FModalResult = TModalResult::mrOk;
        return;
    }
    if (!FOkEnabled) return;
    // The type filter decides the extension, and index 0, which shows every type, counts as .pas.
    const std::string defaultExt = FOpenTypeIndex == 1 ? ".vbs" : FOpenTypeIndex == 2 ? ".js" : ".pas";
    std::string ext = extensionOf(Trim(FSaveFileName));
    // With the filter on .pas, "run.js" is refused, "run.PAS" passes and "run" gets ".pas" added.
    if (!ext.empty() && !SameText(ext, defaultExt)) {
        FUI.ShowError("The extension for the script file name is incorrect", Caption);
        return;
    }
    // Has to come before ChosenPath, so that the overwrite question is about the name that will
    // really be used.
    if (ext.empty()) SetSaveFileName(FSaveFileName + defaultExt);
    if (DBServer->ScriptExists(ChosenPath()) &&
        !FUI.AskYesNo("A script with the specified file name already exists. Would you like to overwrite the "
                      "existing script?",
                      Caption))
        return;
    FModalResult = TModalResult::mrOk;
}

bool OpenScriptDialog(INCDataService& DBServer, std::string& FileName, IScriptChooserUI& UI) {
    // Emptied first, so a cancelled dialog leaves no old name with the caller.
    FileName.clear();
    TOpenSaveScriptForm form(UI);
    form.Caption = "Open script";
    form.Initialize(DBServer, TOpenSaveMode::osOpen, "");
    UI.RunModal(form);
    if (form.ModalResult() != TModalResult::mrOk) return false;
    FileName = form.ChosenPath();
    return true;
}

// TTerminalChooserUI

bool TTerminalChooserUI::readLine(std::string& line) {
    // Prompts end without a line break and could otherwise stay in the buffer while the person is
    // expected to answer.
    std::fflush(out_);
    line.clear();
    for (;;) {
        int c = std::fgetc(in_);
        // Text cut off by the end of input still counts as a line; False means that nothing came
        // at all.
        if (c == EOF) return !line.empty();
        if (c == '\n') break;
        // Characters beyond 4096 are read and dropped, so the rest of a long line is not taken for
        // the next command.
        if (line.size() < 4096) line += char(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void TTerminalChooserUI::ShowError(const std::string& Text, const std::string& Title) {
    std::fprintf(out_, "%s: %s\n", Title.c_str(), Text.c_str());
}

bool TTerminalChooserUI::AskYesNo(const std::string& Text, const std::string& Title) {
    std::fprintf(out_, "%s: %s [y/N] ", Title.c_str(), Text.c_str());
    std::string answer;
    // End of input means No, as does any answer but "y" or "yes", so nothing is deleted or
    // overwritten without a clear yes.
    if (!readLine(answer)) return false;
    answer = Trim(answer);
    return SameText(answer, "y") || SameText(answer, "yes");
}

bool TTerminalChooserUI::InputQuery(const std::string& Title, const std::string& Prompt, std::string& Value) {
    // The name given with "mkdir NAME" answers the form's question without a prompt, and is used
    // up by it.
    if (hasPendingInput_) {
        hasPendingInput_ = false;
        Value = pendingInput_;
        return true;
    }
    std::fprintf(out_, "%s: %s ", Title.c_str(), Prompt.c_str());
    std::string answer;
    if (!readLine(answer)) return false;
    Value = answer;
    return true;
}

// Folders and files are numbered from 1 here, and command takes the 1 off again. The star marks
// the selected file.
void TTerminalChooserUI::show(TOpenSaveScriptForm& Form) {
    auto* node = Form.Selected();
    std::fprintf(out_, "\n%s\nFolder: Scripts\\%s\n", Form.Caption.c_str(),
                 node ? TOpenSaveScriptForm::FolderPath(*node).c_str() : "");
    if (node && !node->Children.empty()) {
        std::fprintf(out_, "Folders:");
        for (size_t i = 0; i < node->Children.size(); ++i)
            std::fprintf(out_, "  [%zu] %s", i + 1, node->Children[i]->Text.c_str());
        std::fprintf(out_, "\n");
    }
    std::fprintf(out_, "Files (%s):\n", TOpenSaveScriptForm::OpenTypes[Form.OpenTypeIndex()]);
    const auto& files = Form.Files();
    for (size_t i = 0; i < files.size(); ++i)
        std::fprintf(out_, " %c%zu %s\n", int(i) == Form.SelectedFile() ? '*' : ' ', i + 1, files[i].Caption.c_str());
    if (Form.SaveFileNameVisible()) std::fprintf(out_, "Name: %s\n", Form.SaveFileName().c_str());
    std::fprintf(out_,
                 "N: choose file N, cd N: open folder N, ..: up, type 0-3: filter, mkdir [NAME], rm N, rmdir, "
                 "Enter: OK, q: cancel\n> ");
}

void TTerminalChooserUI::command(TOpenSaveScriptForm& Form, const std::string& line) {
    std::string text = Trim(line);
    // "cd 3" splits into "cd" and "3". Without a blank, find gives npos, so the verb is the whole
    // text and the argument is empty.
    std::string verb = text.substr(0, text.find(' '));
    std::string argument = verb.size() < text.size() ? Trim(text.substr(verb.size())) : std::string();
    int number = 0;
    const bool numbered = TryStrToInt(argument, number);
    auto* node = Form.Selected();
    if (text.empty()) {
        Form.btnOkClick();
        // Speaks up only when OK was disabled; the other refusals in btnOkClick have already told
        // the person why.
        if (Form.ModalResult() == TModalResult::mrNone && !Form.OkEnabled()) std::fprintf(out_, "Choose a file first\n");
    } else if (SameText(text, "q")) {
        Form.CancelClick();
    } else if (TryStrToInt(text, number) && number >= 1 && size_t(number) <= Form.Files().size()) {
        // Select, then click, as a mouse would: the click is what copies the name when saving.
        Form.SelectFile(number - 1);
        Form.lvFilesClick();
    } else if (text == "..") {
        if (node && node->Parent) Form.SelectNode(node->Parent);
    } else if (SameText(verb, "cd") && numbered && node && number >= 1 && size_t(number) <= node->Children.size()) {
        Form.SelectNode(node->Children[size_t(number - 1)].get());
    } else if (SameText(verb, "type") && numbered && number >= 0 && number <= 3) {
        Form.SetOpenTypeIndex(number);
    } else if (SameText(verb, "mkdir")) {
        // Set before the menu call, which asks for the name through InputQuery.
        hasPendingInput_ = !argument.empty();
        pendingInput_ = argument;
        // The menu command works on the popup's node, so the popup has to be opened on the current
        // folder first.
        Form.popFolderPopup(node);
        Form.mnuNewFolderClick();
        // Cleared in case no question was asked, or the name would answer a later one.
        hasPendingInput_ = false;
    } else if (SameText(verb, "rm") && numbered && number >= 1 && size_t(number) <= Form.Files().size()) {
        Form.popFilePopup(number - 1);
        Form.mnuDeleteFileClick();
    } else if (SameText(text, "rmdir")) {
        // Goes the way of the Delete key, so it acts on the selected folder and does nothing at
        // the root.
        Form.tvPathKeyDown(VK_DELETE);
    } else if (SameText(verb, "name") && Form.SaveFileNameVisible()) {
        Form.SetSaveFileName(argument);
    } else {
        std::fprintf(out_, "Unknown command: %s\n", text.c_str());
    }
}

void TTerminalChooserUI::RunModal(TOpenSaveScriptForm& Form) {
    while (Form.ModalResult() == TModalResult::mrNone) {
        show(Form);
        std::string line;
        // End of input cancels; without the way out, the loop would go on printing the dialog with
        // nobody to answer.
        if (!readLine(line)) {
            Form.CancelClick();
            break;
        }
        command(Form, line);
    }
    std::fprintf(out_, "\n");
    std::fflush(out_);
}

TScriptChooser DefaultScriptChooser() {
    // Decided once, when the chooser is made, not at each use. Without a terminal on standard
    // input, the chooser refuses at once instead of waiting for a person.
    if (!isatty(STDIN_FILENO))
        return [](NCDataService_ClientProxy&, std::string& FileName) {
            FileName.clear();
            return false;
        };
    return [](NCDataService_ClientProxy& DBServer, std::string& FileName) {
        FileName.clear();
        // Two streams on the terminal: one stream may not switch between reading and writing.
        int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        // Each stream needs a descriptor of its own, because fclose closes the one it was given.
        int outFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        std::FILE* in = fdopen(fd, "r");
        std::FILE* out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
        // Cleans up on every return below. A stream closes its descriptor itself, so close is
        // called only where fdopen gave no stream; doing both would close the number twice.
        struct TClose {
            std::FILE* f;
            int fd;
            ~TClose() {
                if (f) std::fclose(f);
                else if (fd >= 0) close(fd);
            }
        } closeIn{in, fd}, closeOut{out, outFd};
        if (!in || !out) return false;
        // Declared after the two closers and so destroyed before them, while its streams are still
        // open.
        TTerminalChooserUI ui(in, out);
        return OpenScriptDialog(DBServer, FileName, ui);
    };
}

}  // namespace nc
