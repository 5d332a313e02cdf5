// Front end for programs written in the GUI syntax: windows, screens of
// labels, push buttons and entry fields, and the statements that use them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OppProcessor.h"

namespace opp {

class OppGuiControl {
public:
    virtual ~OppGuiControl() = default;
    // Writes the control's moves and call at `indent`, its arguments two further in.
    virtual void Generate(OppLineList& out, const std::string& screenHandle, int indent) const = 0;

    const std::string& Name() const { return declaredName.empty() ? generatedName : declaredName; }

    int sequenceNumber = 0;
    std::string generatedName;
    std::string declaredName;
    std::string kind;
    std::string value;
    std::string literalText;
    std::string line;
    std::string lineOperation;
    std::string lines;
    std::string column;
    std::string size;
    std::string exceptionValue;

protected:
    OppGuiControl();
    void LineMove(OppLineList& out, int indent) const;
    void LinesMove(OppLineList& out, int indent) const;
    void SizeMove(OppLineList& out, int indent) const;
    // The text passed to the bridge: the first of `a` and `b` that is set,
    // else a blank literal; writes its length move.
    static std::string TextArgument(OppLineList& out, const std::string& a, const std::string& b, int indent);
};

// Creates the control of `kind` ("label", "push-button", "entry-field");
// throws "Could not create component" for any other kind.
std::unique_ptr<OppGuiControl> CreateGuiControl(const std::string& kind, std::string generatedName,
                                                std::string declaredName);

struct OppGuiScreen {
    std::string name;
    int level = 0;
    std::string definitionFile;
    std::vector<std::unique_ptr<OppGuiControl>> controls;

    std::string HandleName() const { return "oa-scr-" + name; }
};

struct OppGuiWindow {
    std::string handleItem;
    std::string windowType = "OG-WINTYPE-STANDARD";
    std::string title;
    std::string size;
    std::string lines;
    std::string position = "0000";
    std::string colour = "OG-COLOR-WHITE";
};

class OppGuiProcessor : public OppProcessor {
public:
    OppGuiProcessor() = default;

protected:
    std::unique_ptr<OppProcessor> MakeEmpty() const override { return std::make_unique<OppGuiProcessor>(); }
    void OnScreenEntry(int level) override;
    void OnDisplay() override;
    void OnAccept() override;
    void OnProcedureDivision() override;
    void EmitStartSection() override;
    bool OnStatement() override;
    void EmitProgramEnd() override;

private:
    OppGuiScreen* FindScreen(const std::string& name);
    OppGuiWindow* FindWindow(const std::string& handleItem);
    // The screen holding the control called `name`, with the control.
    std::pair<OppGuiScreen*, OppGuiControl*> FindControl(const std::string& name);
    std::string NextGeneratedHandle();
    void AddControl(OppGuiScreen& screen);
    void OpenWindow();
    void DisplayScreen(const OppGuiScreen& screen, const std::string& window, OppLineList& out, int indent);
    void Modify();
    void Inquire();
    void EmitPrepSection(const OppGuiScreen& screen);

    std::vector<std::unique_ptr<OppGuiScreen>> screens_;
    std::vector<OppGuiWindow> windows_;
    OppGuiScreen* currentScreen_ = nullptr;
    int handleCounter_ = 0;
};

}  // namespace opp
