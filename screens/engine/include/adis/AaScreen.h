// A decoded character screen: its labels, fields, image and choice items and
// panels, what it clears, and its display and accept through its COBOL screen.
// Composites combine the screen on show with a newly shown one.
#pragma once

#include <cobrt/cobrt.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TAaApplication;
class TAaLabel;
class TAaField;
class TAaImageField;
class TAaChoiceField;

// Held, each time for its own work only and never across a call into the
// COBOL side, by everything that reads or changes an item's text or flags,
// so that the session thread's page never reads a screen while it changes.
std::mutex& AaScreenLock();

class TAaScreen {
public:
    // `borrowsItems`: the screen shows items that other screens own.
    explicit TAaScreen(bool borrowsItems);
    TAaScreen(const TAaScreen&) = delete;
    TAaScreen& operator=(const TAaScreen&) = delete;
    virtual ~TAaScreen();

    virtual bool ClearsItemsOf(const TAaScreen& other) const;
    virtual bool IsClearedBy(const TAaScreen& other) const;
    virtual int32_t GetCountLabels() const { return static_cast<int32_t>(m_labels.size()); }
    virtual int32_t GetCountFields() const { return static_cast<int32_t>(m_fields.size()); }
    virtual int32_t GetCountImages() const { return static_cast<int32_t>(m_imageFields.size()); }
    virtual int32_t GetCountChoices() const { return static_cast<int32_t>(m_choiceFields.size()); }
    virtual int32_t GetCountPanels() const { return static_cast<int32_t>(m_panels.size()); }
    // Out of range: std::out_of_range.
    virtual TAaLabel* GetLabel(int32_t index) const;
    virtual TAaField* GetField(int32_t index) const;
    virtual TAaImageField* GetImageField(int32_t index) const;
    virtual TAaChoiceField* GetChoiceField(int32_t index) const;
    virtual uint32_t GetPanel(int32_t index) const;
    // The label or field becomes the anchor; owned unless the screen borrows.
    virtual void AddLabel(TAaLabel* label);
    virtual void AddField(TAaField* field);
    virtual void AddImageField(TAaImageField* image);
    virtual void AddChoiceField(TAaChoiceField* choice);
    virtual void AddPanel(uint32_t panel);
    virtual std::string Dump() const;
    // Every label and field reloads its text (takes the screen lock).
    virtual void LoadValues(const char* dataBlock);
    // Every field writes its text into the data block (takes the screen lock).
    virtual void StoreValues(char* dataBlock);
    virtual void CheckChoiceTag(const TAaChoiceField* tag) const;
    virtual void CheckImageTag(const TAaImageField* tag) const;
    virtual bool HasName(const std::string& name) const { return name == m_name; }
    virtual void CollectScreens(std::vector<const TAaScreen*>& screens) const { screens.push_back(this); }

    void AddLabel(std::unique_ptr<TAaLabel> label);
    void AddField(std::unique_ptr<TAaField> field);

    std::string GetName() const { return m_name; }
    uint32_t Handle() const { return m_handle; }
    void SetClearsScreen() { m_clearsScreen = 1; }
    void SetClearFrom(int32_t row, int32_t column);
    bool ClearsScreen() const { return m_clearsScreen != 0; }
    bool ClearsToEnd() const { return m_clearToEnd != 0; }
    int32_t ClearRow() const { return m_clearRow; }
    int32_t ClearColumn() const { return m_clearColumn; }
    // True when a label starts or a field reaches after (row, column).
    bool HasItemsAfter(int32_t row, int32_t column) const;

    cobrt::Ref GetCobScreen();
    // Hands the screen over for showing and returns at once.
    void Display();
    // Accepts until an exit key; its type, code and 0 go to `keyBytes`
    // (0, 0, 0 when the accept ended without a key). 0xFFFF: the application's time-out.
    void WaitForExitKey(TAaApplication& app, int32_t timeOut, char* keyBytes);
    void AcceptIntoControl(char* control, TAaApplication& app, uint16_t timeOut);
    // Accept of one choice: its value, cut or padded with blanks, goes to
    // `destination` (no NUL).
    void Accept(TAaChoiceField* choice, char* destination, int32_t length, TAaApplication& app, char* keyBytes);
    void SetActiveAll(bool active);
    // Only the items of `accepted` take input.
    void PrepareAccept(TAaScreen& accepted);
    void PrepareChoiceAccept(TAaChoiceField* choice);
    // The composite of this screen on show and a later one.
    TAaScreen* Merge(TAaScreen* later);

private:
    void SetActiveAllLocked(bool active);

    std::vector<TAaLabel*> m_labels;
    std::vector<TAaField*> m_fields;
    std::vector<TAaImageField*> m_imageFields;
    std::vector<TAaChoiceField*> m_choiceFields;
    std::vector<uint32_t> m_panels;
    cobrt::Ref m_cobScreen;
    TAaLabel* m_anchor = nullptr;
    std::string m_name;
    uint8_t m_clearsScreen = 0;
    uint8_t m_clearToEnd = 0;
    uint8_t m_borrowsItems;
    int32_t m_clearRow = -1;
    int32_t m_clearColumn = -1;
    uint32_t m_handle;
};

// The screen that was on show (first) and the one shown after it (second);
// it owns neither.
class TAaCompoundScreen : public TAaScreen {
public:
    TAaCompoundScreen(TAaScreen* first, TAaScreen* second);

    bool ClearsItemsOf(const TAaScreen& other) const override;
    bool IsClearedBy(const TAaScreen& other) const override;
    int32_t GetCountLabels() const override;
    int32_t GetCountFields() const override;
    int32_t GetCountImages() const override;
    int32_t GetCountChoices() const override;
    int32_t GetCountPanels() const override;
    TAaLabel* GetLabel(int32_t index) const override;
    TAaField* GetField(int32_t index) const override;
    TAaImageField* GetImageField(int32_t index) const override;
    TAaChoiceField* GetChoiceField(int32_t index) const override;
    uint32_t GetPanel(int32_t index) const override;
    void AddLabel(TAaLabel* label) override;
    void AddField(TAaField* field) override;
    void AddImageField(TAaImageField* image) override;
    void AddChoiceField(TAaChoiceField* choice) override;
    void AddPanel(uint32_t panel) override;
    std::string Dump() const override;
    void LoadValues(const char* dataBlock) override;
    void StoreValues(char* dataBlock) override;
    void CheckChoiceTag(const TAaChoiceField* tag) const override;
    void CheckImageTag(const TAaImageField* tag) const override;
    bool HasName(const std::string& name) const override;
    void CollectScreens(std::vector<const TAaScreen*>& screens) const override;

    TAaScreen* First() const { return m_first; }
    TAaScreen* Second() const { return m_second; }

protected:
    TAaScreen* m_first;
    TAaScreen* m_second;
};

// A compound whose second part clears from a position to the end of the
// screen: it shows the items of both parts that survive the clear.
class TAaPartialClearScreen : public TAaCompoundScreen {
public:
    TAaPartialClearScreen(TAaScreen* first, TAaScreen* second);

    int32_t GetCountLabels() const override { return m_inner->GetCountLabels(); }
    int32_t GetCountFields() const override { return m_inner->GetCountFields(); }
    int32_t GetCountImages() const override { return m_inner->GetCountImages(); }
    int32_t GetCountChoices() const override { return m_inner->GetCountChoices(); }
    int32_t GetCountPanels() const override { return m_inner->GetCountPanels(); }
    TAaLabel* GetLabel(int32_t index) const override { return m_inner->GetLabel(index); }
    TAaField* GetField(int32_t index) const override { return m_inner->GetField(index); }
    TAaImageField* GetImageField(int32_t index) const override { return m_inner->GetImageField(index); }
    TAaChoiceField* GetChoiceField(int32_t index) const override { return m_inner->GetChoiceField(index); }
    uint32_t GetPanel(int32_t index) const override { return m_inner->GetPanel(index); }
    std::string Dump() const override;

private:
    std::unique_ptr<TAaScreen> m_inner;
};
