// One decoded opcode of compiled screen code: its log name, kind, place on the
// screen, where its text comes from, and the builder event it raises. Decoding
// moves the walk's running line and column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TAaCodeWrapper;

enum class EAaEvent : int8_t {
    None = -1,
    Unimplemented,
    ScreenPointer,
    Display,
    Bell,
    BlankLine,
    BlankScreen,
    BlankEndOfScreen,
    SimpleField,
    ComplexField,
    AcceptAttributes,
};

// 0 none, 1 display only, 2 accept only, 3 accept and display.
enum EAaOpcodeKind : int32_t { kKindNone = 0, kKindDisplay = 1, kKindAccept = 2, kKindAcceptDisplay = 3 };

// An x"AF" request to enable or disable a range of keys of one section.
struct TAaKeySetting {
    char Section;    // '1' user-function keys, '2' ADIS keys, '3' data keys; others name no key
    uint8_t First;   // number of the first key
    uint8_t Count;
    uint8_t Enable;  // 1 enables, 0 disables
};

struct TAaAcceptAttribute {
    uint16_t Number;
    uint8_t On;
};

class TAaOpcodeWrapper;

// The builder's handlers, one per event.
class TAaOpcodeHandlers {
public:
    virtual void OnUnimplemented(const TAaOpcodeWrapper& op) = 0;
    virtual void OnScreenPointer(const TAaOpcodeWrapper& op) = 0;
    virtual void OnDisplay(const TAaOpcodeWrapper& op) = 0;
    virtual void OnBell(const TAaOpcodeWrapper& op) = 0;
    virtual void OnBlankLine(const TAaOpcodeWrapper& op) = 0;
    virtual void OnBlankScreen(const TAaOpcodeWrapper& op) = 0;
    virtual void OnBlankEndOfScreen(const TAaOpcodeWrapper& op) = 0;
    virtual void OnSimpleField(const TAaOpcodeWrapper& op) = 0;
    virtual void OnComplexField(const TAaOpcodeWrapper& op) = 0;
    virtual void OnAcceptAttributes(const TAaOpcodeWrapper& op) = 0;

protected:
    ~TAaOpcodeHandlers() = default;
};

// The big-endian numbers of the code, read byte by byte.
inline uint32_t AaReadWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t AaReadHalf(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Bytes an opcode occupies in a stream (static texts carry their text).
std::size_t AaOpcodeSize(uint32_t word);

class TAaOpcodeWrapper {
public:
    // Decodes `word` found at `code`; `data` is the item's place in the data
    // block (null without one). With `handlers` the record carries its event's
    // handler; without (the dump pass) none.
    TAaOpcodeWrapper(uint32_t word, TAaCodeWrapper& owner, const char* data, const uint8_t* code, int32_t dataOffset,
                     int32_t& line, int32_t& column, TAaOpcodeHandlers* handlers);

    // A key-setting request: no name, no text, no place.
    TAaOpcodeWrapper(TAaCodeWrapper& owner, const TAaKeySetting& setting);

    // The first length characters of the item, ending at a NUL; empty without data.
    std::string ItemText() const;
    // Runs the bound handler, if any.
    void CallHandler() const;

    uint32_t Word() const { return m_word; }
    const std::string& Name() const { return m_name; }
    int32_t Kind() const { return m_kind; }
    uint16_t Attribute() const { return m_attribute; }
    uint16_t Length() const { return m_length; }
    const char* DataPointer() const { return m_dataPointer; }
    const uint8_t* CodePointer() const { return m_codePointer; }
    int32_t DataOffset() const { return m_dataOffset; }
    const std::string& Picture() const { return m_picture; }
    int32_t Line() const { return m_line; }
    int32_t Column() const { return m_column; }
    bool ConsumesData() const { return m_consumesData != 0; }
    EAaEvent Event() const { return m_event; }
    bool IsFieldDefinition() const { return m_event == EAaEvent::SimpleField || m_event == EAaEvent::ComplexField; }
    const std::vector<TAaAcceptAttribute>& AcceptAttributes() const { return m_attributes; }
    // Made while accept attribute 6 was on: its text is never logged.
    bool IsSecure() const { return m_secure; }
    bool IsKeySetting() const { return m_requestMark != 0; }
    const TAaKeySetting& KeySetting() const { return m_keySetting; }
    void MarkSecure() { m_secure = true; }

private:
    void DecodeControl(int32_t& line, int32_t& column);
    void DecodeDisplay(int32_t& line, int32_t& column);
    void DecodeField(int32_t& line, int32_t& column);
    void Advance(int32_t& line, int32_t& column) const;
    void Set(const char* name, int32_t kind, EAaEvent event);

    uint32_t m_word;
    TAaCodeWrapper& m_owner;
    std::string m_name = "Unparsed";
    int32_t m_kind = kKindNone;
    uint16_t m_attribute = 0;
    uint16_t m_length = 0;
    const char* m_dataPointer;
    const uint8_t* m_codePointer;
    int32_t m_dataOffset;
    std::string m_picture;
    int32_t m_line;
    int32_t m_column;
    uint8_t m_consumesData = 1;
    EAaEvent m_event = EAaEvent::None;
    TAaOpcodeHandlers* m_handlers;
    std::vector<TAaAcceptAttribute> m_attributes;
    bool m_secure = false;
    uint8_t m_requestMark = 0;
    TAaKeySetting m_keySetting{};
};
