// The items of a decoded screen: static texts (labels), entry fields, and the
// image and choice items that the program shows through the item entries.
#pragma once

#include <cstdint>
#include <string>

// What an accept marks: only the items of the screen being accepted take input.
class TAaActiveItem {
public:
    virtual void SetActive(bool active) = 0;

protected:
    ~TAaActiveItem() = default;
};

class TAaLabel {
public:
    // `ownText`: the item's text inside the screen code (static text), else null.
    TAaLabel(int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string text, const char* ownText,
             int32_t dataOffset);
    TAaLabel(const TAaLabel&) = delete;
    TAaLabel& operator=(const TAaLabel&) = delete;
    virtual ~TAaLabel();

    virtual bool IsActive() const { return true; }
    virtual bool IsSecure() const { return true; }
    bool GetSecondFlag() const { return m_secondFlag != 0; }
    void SetSecondFlag(bool on) { m_secondFlag = on ? 1 : 0; }
    bool GetFirstFlag() const { return m_firstFlag != 0; }
    std::string GetText() const { return m_text; }
    virtual std::string GetPattern() const { return {}; }
    virtual std::string GetThirdText() const { return {}; }
    void SetText(std::string text) { m_text = std::move(text); }
    // Writes the text, cut or padded with blanks to the length, into the data block.
    void StoreValue(char* dataBlock) const;
    // The text becomes the length's characters from the own text or the data
    // block, without trailing NUL bytes.
    void LoadValue(const char* dataBlock);
    std::string Describe() const;
    virtual std::string Dump() const;
    // True when (line, column) lies before the item's start.
    bool IsAfter(int32_t line, int32_t column) const;

    int32_t Line() const { return m_line; }
    int32_t Column() const { return m_column; }
    int32_t Length() const { return m_length; }
    uint16_t Attribute() const { return m_attribute; }
    int32_t DataOffset() const { return m_dataOffset; }
    bool HasOwnText() const { return m_dataBuffer != nullptr; }
    uint32_t Handle() const { return m_handle; }

protected:
    struct TNoHandle {};
    TAaLabel(TNoHandle, int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string text,
             const char* ownText, int32_t dataOffset);
    // The text as the log may show it.
    virtual std::string LoggedText() const { return m_text; }

    uint32_t m_handle = 0;

private:
    int32_t m_line;
    int32_t m_column;
    int32_t m_length;
    uint16_t m_attribute;
    std::string m_text;
    const char* m_dataBuffer;
    int32_t m_dataOffset;
    uint8_t m_firstFlag = 1;
    uint8_t m_secondFlag = 1;
};

class TAaField : public TAaLabel, public TAaActiveItem {
public:
    TAaField(int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string picture, bool editable,
             std::string text, int32_t dataOffset);

    bool IsActive() const override { return m_active != 0; }
    bool IsSecure() const override { return m_secure != 0; }
    std::string GetPattern() const override;
    std::string GetThirdText() const override { return "0.0000000"; }
    std::string Dump() const override;
    void SetActive(bool active) override { m_active = active ? 1 : 0; }
    // Applies the builder's accept attribute flags (numbers 0 to 21).
    void ApplyAcceptAttributes(const uint8_t (&flags)[22]);

    const std::string& Picture() const { return m_picture; }
    bool IsEditable() const { return m_editable != 0; }

protected:
    std::string LoggedText() const override;

private:
    std::string m_picture;
    uint8_t m_editable;
    uint8_t m_active = 1;
    uint8_t m_secure = 0;
};

class TAaImageField {
public:
    TAaImageField(std::string name, int32_t a, int32_t b, int32_t c, int32_t d);
    TAaImageField(const TAaImageField&) = delete;
    TAaImageField& operator=(const TAaImageField&) = delete;
    ~TAaImageField();

    void Update(std::string name, int32_t a, int32_t b, int32_t c, int32_t d);
    const std::string& Name() const { return m_name; }
    const int32_t (&Values() const)[4] { return m_values; }
    uint32_t Handle() const { return m_handle; }

private:
    std::string m_name;
    int32_t m_values[4];
    uint32_t m_handle;
};

class TAaChoiceField : public TAaActiveItem {
public:
    TAaChoiceField(std::string items, std::string value, int32_t a, int32_t b, int32_t c);
    TAaChoiceField(const TAaChoiceField&) = delete;
    TAaChoiceField& operator=(const TAaChoiceField&) = delete;
    ~TAaChoiceField();

    void SetActive(bool active) override { m_active = active ? 1 : 0; }
    void SetValue(std::string value) { m_value = std::move(value); }
    bool IsActive() const { return m_active != 0; }
    const std::string& Items() const { return m_items; }
    const std::string& Value() const { return m_value; }
    const int32_t (&Values() const)[3] { return m_values; }
    // The value, " (", the items text and ")".
    std::string Describe() const;
    uint32_t Handle() const { return m_handle; }

private:
    std::string m_items;
    std::string m_value;
    int32_t m_values[3];
    uint8_t m_active = 0;
    uint32_t m_handle;
};
