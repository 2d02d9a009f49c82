#pragma once
// The step extensions of the macro host. Every macro step names an extension by text and one of its
// operations by number; the extension runs the step on the home through the object model's root (or,
// for Sonos players, through HTTP). The program registers the extension classes once, in a fixed
// order, in a TMacroExtensionRegistry; each run keeps a TServerMacroExtensionList that makes the
// instance for a name on first use and keeps it for the rest of the run.
//
// Everything here runs on the host's one thread; a step blocks it for as long as the object model
// or the Sonos page takes (a delay step for its whole delay).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "objectmodel/generated/NCObjectsLib.h"

namespace nc {

class INCDataService;

class TServerMacroExtension {
public:
    // NC: the run's root, held by the instance; DBServer: the root's data-service proxy, borrowed.
    TServerMacroExtension(ComPtr<INidoraCore> NC, INCDataService& DBServer)
        : FNC(std::move(NC)), FDBServer(DBServer) {}
    virtual ~TServerMacroExtension() = default;
    TServerMacroExtension(const TServerMacroExtension&) = delete;
    TServerMacroExtension& operator=(const TServerMacroExtension&) = delete;

    // The name steps address the extension by.
    virtual std::string ExtensionName() const = 0;
    // Runs one step; raises with the step's message when it fails.
    virtual void RunStep(const DB_MacroStep& Step) = 0;

protected:
    ComPtr<INidoraCore> FNC;
    INCDataService& FDBServer;
};

// Makes an instance for a run; may raise (the instance is then not made).
using TMacroExtensionFactory =
    std::function<std::unique_ptr<TServerMacroExtension>(ComPtr<INidoraCore> NC, INCDataService& DBServer)>;

struct TMacroExtensionClass {
    std::string ExtensionName;
    TMacroExtensionFactory Create;
};

// The extension classes in registration order. Filled once before the first run, read-only after.
class TMacroExtensionRegistry {
public:
    void RegisterMacroExtension(std::string ExtensionName, TMacroExtensionFactory create) {
        classes_.push_back({std::move(ExtensionName), std::move(create)});
    }
    const std::vector<TMacroExtensionClass>& Classes() const { return classes_; }

private:
    std::vector<TMacroExtensionClass> classes_;
};

// The instances of one run, in creation order, owned by the list.
class TServerMacroExtensionList {
public:
    explicit TServerMacroExtensionList(const TMacroExtensionRegistry& registry) : registry_(registry) {}

    // The instance for the name (ASCII letters compared without regard to case): one made before,
    // else a new one of the first registered class of that name, made with NC and DBServer; raises
    // "Extension not found: %s" when no class has the name. A constructor that raises leaves no
    // instance behind, so the next step naming it tries again.
    TServerMacroExtension& GetExtensionInstance(const std::string& ExtensionName, const ComPtr<INidoraCore>& NC,
                                                INCDataService& DBServer);
    size_t Count() const { return FExtensions.size(); }

private:
    const TMacroExtensionRegistry& registry_;
    std::vector<std::unique_ptr<TServerMacroExtension>> FExtensions;
};

// The position of value in a step-type table (the enumeration's ordinal); raises the table's
// message, made from unknownFormat and the value, when the table does not hold it.
size_t StepTypeOrdinal(std::span<const int32_t> values, int32_t value, const char* unknownFormat);

}  // namespace nc
