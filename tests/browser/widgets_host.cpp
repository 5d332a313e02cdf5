// The application "BrowserWidgets" of the browser tests: a table, a tree and
// a menu bar of the C++ framework, placed by pixels, each filled through its
// "items" attribute, and a pop-up menu for the table and one for the tree
// (each names its component in its text). What the client picks comes back
// as an index, which the application answers in its label, so two equal rows
// can be told apart. A list, a choice and a button that says what the table, the list and the
// choice hold show what the client chose without a click.
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr char AppName[] = "BrowserWidgets";

// A panel of the window: the components added after it are its children.
class TPanel final : public TOmApplicationComponent {
public:
    using TOmApplicationComponent::TOmApplicationComponent;
    bool IsContainer() const override { return true; }
};

class TWidgetsWindow final : public TOmTypedWindow {
public:
    TWidgetsWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle("Widgets");
        Locate(20, 20, 460, 300);
        FMenu = Add("menu", "MB", "", 0, 0, 460, 24);
        FTable = Add("orders", "Table", "Orders", 10, 34, 260, 150);
        FTree = Add("places", "Tree", "Places", 280, 34, 170, 150);
        FMessage = Add("message", "Label", "Pick something", 10, 200, 440, 20);
        FRows = Add("rows", "PopupMenu", "orders", 0, 0, 0, 0);
        FNodes = Add("nodes", "PopupMenu", "places", 0, 0, 0, 0);
        FList = Add("colours", "List", "", 320, 230, 60, 60);
        FChoice = Add("sizes", "Choice", "", 385, 230, 65, 24);
        Add("which", "Button", "Which?", 385, 262, 65, 24)
            ->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnWhich));
        // Last: a panel and the label inside it, placed within the panel.
        auto* panel = new TPanel("box", "G", 10, 230, 300, 50, "MainPanel", this);
        AddComponent(panel);
        Add("inside", "Label", "Inside the panel", 20, 10, 200, 20);
        FMenu->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnMenu));
        FTable->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnTable));
        FTree->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnTree));
        FRows->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnRows));
        FNodes->SetActionListener(OmMakeDelegate(this, &TWidgetsWindow::OnNodes));
    }

    std::string GenerateTypeString() override { return "WidgetsWindow"; }

    // Items go once the window is on the client.
    void Fill()
    {
        FTable->SetAttribute("header", "", "1");
        // Past its view: the rows a page key moves over are drawn anew.
        std::vector<std::string> orders{"Id\tName\tSum", "1\tPen\t2.50", "2\tInk\t4.00", "2\tInk\t4.00", "3\tPad\t1.75"};
        for (int id = 4; id < 40; ++id)
            orders.push_back(std::to_string(id) + "\tItem\t1.00");
        SetItems(FTable, orders);
        SetItems(FList, {"Red", "Green", "Blue"});
        FList->SetValue("Red", 1);
        SetItems(FChoice, {"Small", "Large"});
        FChoice->SetValue("Small", 1);
        SetItems(FTree, {"Europe", "\tParis", "\tRome", "Asia", "\tTokyo"});
        SetItems(FMenu, {"File/Open", "File/-", "File/Quit", "Help/About", "File/Export/CSV", "File/Export/PDF"});
        SetItems(FRows, {"Open", "Delete"});
        SetItems(FNodes, {"Visit"});
        Flush();
    }

private:
    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    void SetItems(TOmApplicationComponent* component, const std::vector<std::string>& lines)
    {
        TOmItemList items;
        for (const std::string& each : lines)
            items.Append(each.c_str());
        IOmSharedText* text = GetSessionAdapter()->FormatItemList(&items);
        component->SetAttribute("items", "", text->GetText());
        text->Release();
    }

    void Say(const std::string& text)
    {
        FMessage->SetValue(text, 1);
        Flush();
    }

    void OnMenu(const char* action, const char* value) { Say(std::string("menu ") + action + " " + value); }
    void OnTable(const char* action, const char* value) { Say(std::string("table ") + action + " " + value); }
    void OnTree(const char* action, const char* value) { Say(std::string("tree ") + action + " " + value); }
    void OnRows(const char* action, const char* value) { Say(std::string("rows ") + action + " " + value); }
    void OnNodes(const char* action, const char* value) { Say(std::string("nodes ") + action + " " + value); }
    void OnWhich(const char*, const char*)
    {
        Say("orders " + FTable->GetValue() + ", colours " + FList->GetValue() + ", sizes " + FChoice->GetValue());
    }

    TOmApplicationComponent* FMenu;
    TOmApplicationComponent* FTable;
    TOmApplicationComponent* FTree;
    TOmApplicationComponent* FMessage;
    TOmApplicationComponent* FRows;
    TOmApplicationComponent* FNodes;
    TOmApplicationComponent* FList;
    TOmApplicationComponent* FChoice;
};

class TWidgetsApp final : public TOmApplicationClass {
public:
    TWidgetsApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
        : TOmApplicationClass(session, context)
    {
        auto* window = new TWidgetsWindow(GetSessionAdapter(), this);
        AddWindow(window);
        window->Fill();
        window->Release();
    }
};

}  // namespace

OM_HOST_APPLICATIONS({AppName, false, &OmMakeHostApp<TWidgetsApp>});

OM_HOST_EXPORT void OmAppInitialize()
{
    OmStartLogging("browser_widgets", true);
}
OM_HOST_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}
